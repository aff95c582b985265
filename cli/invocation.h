#pragma once

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/pins.h"

// The module's pins are numbered 0 to PinCount - 1.
constexpr uint8_t PinCount = pins::Count;

// One run of tarvolin-cli as its command line asks for it, checked in full
// before anything touches a port.
struct Invocation {
    enum class Command { Ports, Scan, Read, Write, Auto, Watch };

    Command command = Command::Scan;
    std::vector<uint8_t> pins;                         // read: in the order given; empty: all
    std::vector<std::pair<uint8_t, uint8_t>> writes;   // write: pin, value
    bool autoOn = false;                               // auto on|off
    std::optional<int16_t> port;                       // --port COMn
    std::optional<std::string> speed;                  // --speed, one of the scan's speeds
    bool json = false;
    std::optional<double> seconds;                     // watch --seconds
    std::optional<long long> count;                    // watch --count
};

struct ParsedCommandLine {
    enum class Outcome { Run, Help, Version, UsageError };
    Outcome outcome = Outcome::UsageError;
    Invocation invocation;
    // Help or version text for stdout, or the one-line error for stderr.
    std::string text;
};

// `arguments` as QCoreApplication::arguments() gives them, program name first.
ParsedCommandLine parseCommandLine(const QStringList& arguments);
