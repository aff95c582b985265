#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/pins.h"

// The module's pins are numbered 0 to PinCount - 1.
constexpr uint8_t PinCount = pins::Count;

// One run of tarvolin-cli as its command line asks for it, or one command of
// a session, checked in full before anything touches a port.
struct Invocation {
    enum class Command { Ports, Scan, Read, Write, Auto, Watch, Session, Quit };

    Command command = Command::Scan;
    std::vector<uint8_t> pins;                         // read: in the order given; empty: all
    std::vector<std::pair<uint8_t, uint8_t>> writes;   // write: pin, value
    bool autoOn = false;                               // auto on|off
    std::optional<int16_t> port;                       // --port COMn
    std::optional<std::string> speed;                  // --speed, one of the scan's speeds
    bool json = false;
    bool all = false;                                  // scan --all
    std::optional<double> seconds;                     // watch --seconds
    std::optional<long long> count;                    // watch --count
};

struct ParsedCommandLine {
    enum class Outcome { Run, Help, Version, UsageError };
    Outcome outcome = Outcome::UsageError;
    Invocation invocation;
    // Help or version text for stdout, or the one-line error for stderr.
    std::string text;
    // --json was asked for, also on a command line that is wrong otherwise:
    // its usage error is then a JSON object as well.
    bool json = false;
};

// `arguments` as QCoreApplication::arguments() gives them, program name first.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

// One text line of a session ("read 4 5", "watch --count 3"): the commands
// that work on the module the session holds, with the options that belong to
// them; what picks the module (--port, --speed) or the output (--json) is the
// session's own.
ParsedCommandLine parseSessionLine(std::string_view line);

// Checks for a pin, a pin value and a watch limit, shared by the command line
// and a session's JSON requests. Each gives the usage error's text, or nothing.
std::optional<std::string> pinError(long long pin);
std::optional<std::string> valueError(long long value, uint8_t pin);
std::optional<std::string> secondsError(double seconds, const std::string& written);
std::optional<std::string> countError(long long count, const std::string& written);
