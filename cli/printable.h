#pragma once

#include <string>
#include <string_view>

// `text` with its control characters written as escapes (\n, \t, \r, \e,
// \xHH; C1 controls as \u0080 to \u009f), so that it stays on one line and
// cannot steer a terminal. Everything else, UTF-8 included, is kept.
std::string printable(std::string_view text);

// `text` in double quotes, printable, with '"' and '\' escaped too, so that
// the quotes show exactly where it starts and ends.
std::string quoted(std::string_view text);
