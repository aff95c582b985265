#pragma once

#include <optional>
#include <string>
#include <string_view>

// The "id" of a session's JSON request exactly as it was written, so that
// its answer carries it back byte for byte: read as a number, an id like
// 12345678901234567890 would come back changed, as a double holds no more
// than 17 digits of it.
//
// The source text of the value of the top-level key "id" (the last one, as
// the JSON reader takes it) in `request`: a JSON object as written, or the
// head of one (a line too long to be read whole). Nothing where the request
// names no id, or its value cannot be read whole as JSON.
std::optional<std::string> requestIdText(std::string_view request);
