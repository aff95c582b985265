#pragma once

#include <QJsonObject>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct CliCommand;

// One run of tarvolin-cli as its command line asks for it, or one command of
// a session, checked in full before anything touches a port.
struct Invocation {
    const CliCommand* command = nullptr;               // its row of the command table
    std::vector<uint8_t> pins;                         // read: in the order given; empty: all
    std::vector<std::pair<uint8_t, uint8_t>> writes;   // write: pin, value
    std::vector<std::pair<uint8_t, uint8_t>> expected; // check: pin, the value it should read
    std::optional<uint8_t> portByte;                   // write-port: pins 0 to 7, bit k = pin k
    bool autoOn = false;                               // auto on|off
    std::optional<int16_t> port;                       // --port COMn
    std::optional<std::string> portPath;               // --port with a device path, as given
    std::optional<std::string> speed;                  // --speed, one of the scan's speeds
    bool json = false;
    bool all = false;                                  // scan --all
    bool tsv = false;                                  // scan --tsv
    std::optional<double> seconds;                     // watch --seconds
    std::optional<long long> count;                    // watch --count
    bool keepGoing = false;                            // session --keep-going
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

// A session's JSON request as the command it asks for, or the usage error.
// Keys: "cmd" (a session's command), "id" (any), and the command's own (see
// the command table's jsonKeys): read: "pins", a list of pins (all when
// absent); write and check: "pins", an object of pin to value; write-port:
// "byte"; auto: "auto", "on" or "off"; watch: "count" and/or "seconds".
std::optional<std::string> requestFromJson(const QJsonObject& request, Invocation& command);
