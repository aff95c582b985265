#include "cli/output.h"

#include <QJsonDocument>
#include <cstdio>

void Output::result(const std::string& text, const QJsonObject& object) const {
    // A reader that went away makes these fail; the command goes on regardless.
    if (m_json) {
        const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    } else {
        std::fputs(text.c_str(), stdout);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void Output::error(const std::string& message) {
    std::fprintf(stderr, "tarvolin-cli: %s\n", message.c_str());
    std::fflush(stderr);
}
