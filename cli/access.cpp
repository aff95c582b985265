/*
 * Carries out single accesses to the module and turns their outcome into an Access for text lines
 * and JSON. The pin and auto-mode functions wrap one pin command in a lambda and hand it to
 * withRetry, which runs it and asks afterFailure to sort a failure into refused or unanswered.
 * That sorting reads the reply still held by the control, so no other request may come between.
 */
#include "cli/access.h"

#include <functional>

#include "control/frame_codec.h"
#include "device/pin_commands.h"

namespace {

// One access under the reply policy: `attempt` once, and once more when the
// module did not answer it at all.
Access withRetry(ZD6Ax& control, int16_t command, const std::function<bool()>& attempt) {
    Access access;
    for (int n = 0; n < AccessAttempts; ++n) {
        if (attempt()) return Access::done();
        // Read right after the failed attempt, while the reply bytes still belong to it. A refusal
        // leaves the loop on the first pass.
        access = Access::afterFailure(control, command);
        if (!access.unanswered()) break;
    }
    return access;
}

}  // namespace

Access Access::afterFailure(ZD6Ax& control, int16_t command) {
    const int32_t status = control.ReplyByte(1);
    // A refusal needs the command echoed in byte 0 and a status other than Done in byte 1.
    if (control.ReplyByte(0) != command || status == codec::status::Done) return {Kind::Failed, 0, NoAnswer};
    std::string detail = "status " + std::to_string(status);
    switch (status) {
    case codec::status::UnknownCommand: detail += " (unknown command)"; break;
    case codec::status::BadArgument: detail += " (bad argument)"; break;
    case codec::status::RefusedInAutoMode: detail += " (auto mode on)"; break;
    default: break;
    }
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
    if (kind == Kind::Refused) object.insert(QStringLiteral("status"), status);
}

Access readPin(ZD6Ax& control, uint8_t pin, uint8_t& value) {
    // The level check follows the retry, so an answer of 7 fails at once and is not asked for
    // again.
    Access access = withRetry(control, pin_commands::PinInputRead,
                              [&] { return pin_commands::Quorv_DI(control, pin, value); });
    // No pin level: a failed read, as the panel shows it.
    if (access.ok() && value > 2)
        access = {Access::Kind::Failed, 0, "value " + std::to_string(value) + " is no pin level"};
    return access;
}

Access writePin(ZD6Ax& control, uint8_t pin, uint8_t value) {
    return withRetry(control, pin_commands::PinOutputWrite,
                     [&] { return pin_commands::Quorv_DO(control, pin, value); });
}

Access switchAutoMode(ZD6Ax& control, bool on) {
    return withRetry(control, codec::cmd::AutoMode, [&] {
        bool enable = on;
        return pin_commands::zdAutoMode(control, enable);
    });
}
