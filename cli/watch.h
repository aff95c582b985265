#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/command_context.h"
#include "cli/output.h"

// When a watch ends by itself.
struct WatchLimits {
    std::optional<long long> count;
    std::optional<double> seconds;
};

// One interrupt as it came: its number counting from 1, the pin the module
// named, the time in UTC ("2026-12-16T18:46:03.127Z"). An event that names a
// pin the module does not have is malformed: reported as such, never as a
// pin, and not counted. The report returns false when its line could not be
// written.
struct Interrupt {
    long long count = 0;  // 0 for a malformed one
    std::optional<uint8_t> pin;
    QString time;

    bool malformed() const;
    // "2026-12-16T18:46:03.127Z interrupt 3 pin 9" (no pin where the module
    // named none); "2026-12-16T18:46:03.127Z malformed interrupt: pin 200 is
    // not a pin of the module".
    std::string text() const;
    // "event" ("interrupt"), "count", "time" and "pin"; for a malformed one
    // "event" ("malformed"), "reason" and "time".
    void addTo(QJsonObject& object) const;
};
using InterruptReport = std::function<bool(const Interrupt&)>;

// Reports interrupts as they come, on the event loop, until a limit is
// reached or a stop is requested (both a normal end: Done), the line goes
// down (ModuleFailed, reported), or the results cannot be written or their
// reader has gone (OutputLost). `seen` counts the interrupts reported. The
// seconds are the context's clock's: a watch ends no earlier than they say.
// `port` names the port in errors.
int watchInterrupts(CommandContext& context, const std::string& port, const WatchLimits& limits,
                    const InterruptReport& report, long long& seen);

// A line that went down ends a command: the control has closed the port.
// Reports it (as an error of `port`) and returns true.
bool lineLost(ZD6Ax& control, Output& out, const std::string& port);
