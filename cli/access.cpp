/*
 * Sends single pin, port and auto-mode commands to the module and turns each outcome into an
 * Access that callers can print or put into JSON. The command functions wrap their call in a
 * lambda for withRetry, which has afterFailure classify a false return from the reply bytes in
 * control. The call's own return value thus only separates success from failure.
 */
#include "cli/access.h"

#include <functional>

#include "cli/reply_policy.h"
#include "device/pin_commands.h"
#include "device/protocol.h"

namespace {

// One access under the reply policy: `attempt` again while the module did
// not answer it at all.
Access withRetry(ZD6Ax& control, int16_t command, const std::function<bool()>& attempt) {
    Access access;
    for (int n = 0; n < ReplyPolicy::AccessAttempts; ++n) {
        if (attempt()) return Access::done();
        access = Access::afterFailure(control, command);
        if (!access.unanswered()) break;
    }
    // The failure of the last attempt made; earlier ones are overwritten.
    return access;
}

}  // namespace

Access Access::afterFailure(ZD6Ax& control, int16_t command) {
    const int32_t status = control.ReplyByte(protocol::position::Status);
    // A status counts as a refusal only when the reply carries this command's byte. Done after a
    // failed attempt explains nothing, so it also ends as Failed.
    if (control.ReplyByte(protocol::position::Command) != command || status == protocol::status::Done)
        return {Kind::Failed, 0, NoAnswer};
    std::string detail = "status " + std::to_string(status);
    if (const std::string_view words = protocol::statusWords(status); !words.empty())
        ((detail += " (") += words) += ')';
    return {Kind::Refused, status, detail};
}

std::string Access::word() const {
    switch (kind) {
    case Kind::Done: return "done";
    case Kind::Refused: return "refused";
    case Kind::Failed: break;
    }
    return "failed";
}

std::string Access::text() const { return ok() ? word() : word() + ": " + detail; }

void Access::addTo(QJsonObject& object) const {
    object.insert(QStringLiteral("result"), QString::fromStdString(word()));
    // Failed carries a placeholder status of 0, so only a refusal writes the number.
    if (kind == Kind::Refused) object.insert(QStringLiteral("status"), status);
}

std::string checkedText(uint8_t value, uint8_t expected) {
    std::string text = std::to_string(value);
    return value == expected ? text + " ok" : text + " differs: expected " + std::to_string(expected);
}

// Always two digits: 10 splits into 0 and 10 and gives "0x0a".
std::string portByteText(uint8_t value) {
    static constexpr char Digits[] = "0123456789abcdef";
    return std::string("0x") + Digits[value >> 4] + Digits[value & 0xf];
}

// The level check runs after withRetry, so a value of 3 or more becomes Failed without another
// attempt, and `value` keeps it.
Access readPin(ZD6Ax& control, uint8_t pin, uint8_t& value) {
    Access access = withRetry(control, protocol::cmd::PinRead,
                              [&] { return pin_commands::Quorv_DI(control, pin, value); });
    // No pin level: a failed read, as the panel shows it.
    if (access.ok() && value > 2)
        access = {Access::Kind::Failed, 0, "value " + std::to_string(value) + " is no pin level"};
    return access;
}

Access writePin(ZD6Ax& control, uint8_t pin, uint8_t value) {
    return withRetry(control, protocol::cmd::PinWrite,
                     [&] { return pin_commands::Quorv_DO(control, pin, value); });
}

Access switchAutoMode(ZD6Ax& control, bool on) {
    return withRetry(control, protocol::cmd::AutoMode, [&] {
        // Set afresh from `on` for each attempt.
        bool enable = on;
        return pin_commands::zdAutoMode(control, enable);
    });
}

Access readPortByte(ZD6Ax& control, uint8_t& value) {
    return withRetry(control, protocol::cmd::PortRead, [&] { return pin_commands::Quorv_GetPort(control, value); });
}

Access writePortByte(ZD6Ax& control, uint8_t value) {
    return withRetry(control, protocol::cmd::PortWrite, [&] { return pin_commands::Quorv_SetPort(control, value); });
}
