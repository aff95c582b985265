#pragma once

#include <QString>
#include <optional>
#include <string>

// The user's words as the usage errors read and show them.

// A whole decimal number of at most 9 digits, nothing else.
std::optional<long long> wholeNumber(const QString& text);

// The word in double quotes, printable (see quoted()).
std::string quotedArgument(const QString& text);
