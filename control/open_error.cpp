/*
 * Puts the outcome of opening a port into words, in two forms: a sentence fragment that works in
 * the detail, and a fixed word per kind. The two differ in places, such as "not an absolute path"
 * against "not absolute", so one cannot stand in for the other.
 */
#include "control/open_error.h"

namespace {

// Empty detail leaves no bare brackets: "missing" stays as it is, while "not a terminal" with "a
// FIFO" gives "not a terminal (a FIFO)".
std::string withDetail(const char* words, const std::string& detail) {
    return detail.empty() ? std::string(words) : std::string(words) + " (" + detail + ")";
}

}  // namespace

std::string OpenFailure::text() const {
    switch (error) {
    case OpenError::None:
        return {};
    case OpenError::Missing:
        return withDetail("missing", detail);
    case OpenError::PermissionDenied:
        return withDetail("permission denied", detail);
    case OpenError::Busy:
        return "busy, " + (detail.empty() ? std::string("holder unknown") : detail);
    case OpenError::NotATerminal:
        return withDetail("not a terminal", detail);
    case OpenError::NotAbsolute:
        return "not an absolute path";
    case OpenError::Vanished:
        return withDetail("vanished", detail);
    case OpenError::Other:
        return detail.empty() ? std::string("failed") : detail;
    }
    // Reached only by a value outside the enumerators.
    return detail;
}

const char* openErrorName(OpenError error) {
    switch (error) {
    case OpenError::None:
        return "none";
    case OpenError::Missing:
        return "missing";
    case OpenError::PermissionDenied:
        return "permission denied";
    case OpenError::Busy:
        return "busy";
    case OpenError::NotATerminal:
        return "not a terminal";
    case OpenError::NotAbsolute:
        return "not absolute";
    case OpenError::Vanished:
        return "vanished";
    case OpenError::Other:
        return "other";
    }
    return "other";
}
