#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The user's words as the usage errors read and show them.

// A whole decimal number of at most 9 digits, nothing else.
std::optional<long long> wholeNumber(const QString& text);

// The word in double quotes, printable (see quoted()).
std::string quotedArgument(const QString& text);

// --help's lines stay within the terminal's 80 columns.
inline constexpr size_t HelpWidth = 79;

// `text` wrapped at its blanks into lines of at most `width` columns (a word
// longer than that stands alone), the first line after `first`, each later
// one after `indent` blanks; every line ends in a line break.
std::string wrapped(std::string_view text, std::string first = {}, size_t indent = 0, size_t width = HelpWidth);
