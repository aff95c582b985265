#include "control/trace.h"

#include <QTime>
#include <cstdio>
#include <cstdlib>

Trace Trace::fromEnvironment() {
    const char* value = std::getenv("ZD6AX_TRACE");
    return Trace(value && *value && std::string_view(value) != "0");
}

void Trace::line(std::string_view text) const {
    if (!m_enabled) return;
    const QByteArray stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toLatin1();
    std::fprintf(stderr, "zd6ax %s %.*s\n", stamp.constData(), static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

std::string Trace::hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}
