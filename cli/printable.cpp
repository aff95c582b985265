/*
 * Rewrites text byte by byte so that control characters become visible escapes and other bytes
 * pass unchanged. Both public functions share escaped(); its quoting flag puts a backslash before
 * quotes and backslashes, which quoted() needs so that its closing quote cannot be mistaken.
 */
#include "cli/printable.h"

#include <cstdio>

namespace {

std::string escaped(std::string_view text, bool quoting) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, as a plain char may be negative and UTF-8 bytes would then count as below
        // 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls arrive as UTF-8: 0xC2 followed by 0x80 to 0x9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", next);
                out += code;
                ++i;
                continue;
            }
        }
        switch (byte) {
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0x1B: out += "\\e"; continue;
        case '"':
        case '\\':
            if (quoting) out += '\\';
            out += static_cast<char>(byte);
            continue;
        default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            char code[6];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace

std::string printable(std::string_view text) { return escaped(text, false); }

std::string quoted(std::string_view text) {
    // Built by appending (see the note on GCC's warnings in CMakeLists.txt).
    std::string out(1, '"');
    out += escaped(text, true);
    out += '"';
    return out;
}
