#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace discovery {

// Splits a text at every `separator`; empty entries are kept, and a text
// without the separator is one entry.
inline std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> entries;
    for (;;) {
        const size_t at = text.find(separator);
        entries.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return entries;
        text.remove_prefix(at + 1);
    }
}

// The entries as a list in words: joined by `separator`, the last two by
// `last`, as in "a, b or c".
inline std::string join(const std::vector<std::string>& entries, std::string_view separator,
                        std::string_view last) {
    std::string text;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += i + 1 == entries.size() ? last : separator;
        text += entries[i];
    }
    return text;
}

}  // namespace discovery
