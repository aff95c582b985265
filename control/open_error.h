#pragma once

#include <string>

// Why a port could not be opened: a kind that callers can act on (the CLI
// tells a busy port from a missing one, tests compare kinds, not words) and
// the detail that goes with it. text() gives the words the trace prints.
enum class OpenError {
    None,              // the port is open
    Missing,           // no such device, or no device behind the port number
    PermissionDenied,  // the system refused access
    Busy,              // another program holds the port; detail names it
    NotATerminal,      // detail says what it is instead ("a FIFO")
    NotAbsolute,       // a relative path, which is never looked up
    Vanished,          // the device changed or went while it was being opened
    Other,             // detail carries the system's own words
};

struct OpenFailure {
    OpenError error = OpenError::None;
    // Busy: "held by pid 42 (tarvolin)" or "holder unknown"; NotATerminal:
    // "a regular file"; Missing: where the port was looked for, or empty;
    // PermissionDenied: who may open it and how to join them, or empty.
    std::string detail;

    bool ok() const { return error == OpenError::None; }
    // "missing", "permission denied", "busy, held by pid 42 (tarvolin)",
    // "not a terminal (a FIFO)", "not an absolute path", ...
    std::string text() const;
};

// A short stable word for the kind ("busy", "missing", ...), for JSON output.
const char* openErrorName(OpenError error);
