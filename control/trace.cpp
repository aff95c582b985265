/*
 * Writes optional diagnostic lines to stderr: an environment variable sets the switch once, when
 * fromEnvironment() builds the Trace, and line() tests it before formatting a stamp.
 */
#include "control/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// "14:03:07.245", local time. std::localtime keeps its result in one static
// buffer for the whole program, hence the lock.
std::string timeOfDay() {
    using namespace std::chrono;
    const system_clock::time_point now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    static std::mutex localtimeLock;
    std::tm local{};
    {
        const std::lock_guard<std::mutex> hold(localtimeLock);
        // If the conversion fails, local stays zeroed and the stamp reads 00:00:00 plus the
        // milliseconds.
        if (const std::tm* converted = std::localtime(&seconds)) local = *converted;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace

Trace Trace::fromEnvironment() {
    const char* value = std::getenv("ZD6AX_TRACE");
    // Unset, empty and exactly "0" mean off; anything else, even "00" or "false", means on.
    return Trace(value && *value && std::string_view(value) != "0");
}

void Trace::line(std::string_view text) const {
    if (!m_enabled) return;
    const std::string stamp = timeOfDay();
    // The explicit length is needed because a string_view need not end in a null character.
    std::fprintf(stderr, "zd6ax %s %.*s\n", stamp.c_str(), static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

std::string Trace::hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Two digits and a separator per byte: 7E 05 takes 5 of the 6 reserved.
    text.reserve(bytes.size() * 3);
    for (const uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}
