#pragma once

#include <QJsonObject>
#include <cstdint>
#include <string>

#include "device/ZD6Ax.h"

// How one access to the module ended, in the words of the result lines.
struct Access {
    enum class Kind { Done, Refused, Failed };
    Kind kind = Kind::Done;
    int32_t status = 0;  // the module's STATUS when it refused
    std::string detail;  // why it did not succeed, for the text line

    static Access done() { return {}; }
    // After a failed command the control's last reply tells a refusal (the
    // module answered this command with a status) from no answer at all.
    static Access afterFailure(ZD6Ax& control, int16_t command);

    bool ok() const { return kind == Kind::Done; }
    bool unanswered() const { return kind == Kind::Failed && detail == NoAnswer; }
    // "done", "refused" or "failed".
    std::string word() const;
    // "refused: status 3 (auto mode on)", "failed: no answer", "done".
    std::string text() const;
    // "result", and "status" for a refusal.
    void addTo(QJsonObject& object) const;

    static constexpr const char* NoAnswer = "no answer";
};

// A checked pin's value as the result lines give it: "1 ok", or "1 differs:
// expected 0".
std::string checkedText(uint8_t value, uint8_t expected);
// A port byte as the result lines give it: "0x5a".
std::string portByteText(uint8_t value);

// Each access below is sent again when it got no answer at all, as
// ReplyPolicy::AccessAttempts says.

// Pin `pin`'s level into `value` (0, 1 or 2; anything else fails the read).
Access readPin(ZD6Ax& control, uint8_t pin, uint8_t& value);
Access writePin(ZD6Ax& control, uint8_t pin, uint8_t value);
Access switchAutoMode(ZD6Ax& control, bool on);
// The port byte: pins 0 to 7, bit k = pin k (a pin reads 1 where it is high).
Access readPortByte(ZD6Ax& control, uint8_t& value);
Access writePortByte(ZD6Ax& control, uint8_t value);
