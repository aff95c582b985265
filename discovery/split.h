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

}  // namespace discovery
