/*
 * Carries out the commands of a session on the module it holds and turns what came of them into
 * the line's answer. Commands on several pins gather their accesses in a Tally, which yields both
 * the text and the JSON. Those that write pins or wait for interrupts first have the session turn
 * the auto mode off. The return value only tells whether the session may go on: failures travel
 * through notDone() and lineDown, and a command cut short by a stop returns without an answer.
 */
#include "cli/session_commands.h"

#include <QJsonArray>
#include <optional>
#include <vector>

#include "cli/access.h"
#include "cli/command_table.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/watch.h"
#include "device/pins.h"

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The worst result among a command's accesses: failed, then refused, then done.
struct Tally {
    // An access that went through adds to values, any other to errors, under the pin's number. A
    // pin named twice keeps its last value here, while the text lists both.
    QJsonObject values;
    QJsonObject errors;
    std::string text;
    Access::Kind worst = Access::Kind::Done;

    void add(uint8_t pin, const Access& access, const std::string& done, std::optional<uint8_t> value) {
        const QString key = QString::number(pin);
        if (!text.empty()) text += "; ";
        text += std::to_string(pin) + " " + (access.ok() ? done : access.text());
        if (access.ok() && value) values.insert(key, *value);
        if (!access.ok()) errors.insert(key, qs(access.text()));
        // Failed replaces whatever came before, Refused only Done: after Done, Failed, Refused the
        // worst is still Failed.
        if (access.kind == Access::Kind::Failed || (access.kind == Access::Kind::Refused && worst == Access::Kind::Done))
            worst = access.kind;
    }
    QJsonObject object() const {
        Access overall;
        overall.kind = worst;
        QJsonObject object{{"pins", values}, {"result", qs(overall.word())}};
        if (!errors.isEmpty()) object.insert(QStringLiteral("errors"), errors);
        return object;
    }
};

}  // namespace

void SessionTurn::answer(const std::string& text, QJsonObject object) {
    object.insert(QStringLiteral("cmd"), QString::fromLatin1(m_command.name.data(), static_cast<qsizetype>(m_command.name.size())));
    context.out.addRequestId(object);
    addModule(object, module);
    context.out.result(text, object);
}

// CheckDiffers followed by ModuleFailed leaves ModuleFailed, and so does the other order.
void SessionTurn::notDone(int exitCode) {
    // A failed access outweighs a pin that read otherwise.
    if (!m_notDone || *m_notDone == exit_code::CheckDiffers) m_notDone = exitCode;
}

QJsonObject SessionTurn::requestKeys() const {
    QJsonObject keys{{"cmd", QString::fromLatin1(m_command.name.data(), static_cast<qsizetype>(m_command.name.size()))}};
    context.out.addRequestId(keys);
    return keys;
}

namespace in_session {

bool scan(SessionTurn& turn, const Invocation&) {
    turn.answer(moduleLine(turn.module), moduleObject(turn.module));
    return true;
}

bool read(SessionTurn& turn, const Invocation& run) {
    std::vector<uint8_t> pins = run.pins;
    if (pins.empty())
        for (uint8_t pin = 0; pin < pins::Count; ++pin) pins.push_back(pin);
    Tally tally;
    for (const uint8_t pin : pins) {
        // A stop drops the values read so far and leaves the line unanswered; runSession sees the
        // request and ends the session.
        if (turn.context.stop.requested()) return true;
        uint8_t value = 0;
        const Access access = readPin(turn.context.access.control(), pin, value);
        tally.add(pin, access, std::to_string(value), value);
    }
    if (tally.worst != Access::Kind::Done) turn.notDone(exit_code::ModuleFailed);
    turn.answer(moduleText(turn.module) + ": " + tally.text, tally.object());
    return true;
}

// A pin that reads otherwise is still a good access. Expecting 1 on pin 4 and reading 0 gives pins
// {"4": 0}, expected {"4": 1}, differs [4], match false and the code CheckDiffers.
bool check(SessionTurn& turn, const Invocation& run) {
    Tally tally;
    QJsonObject expected;
    QJsonArray differs;
    for (const auto& [pin, value] : run.expected) {
        if (turn.context.stop.requested()) return true;
        uint8_t read = 0;
        const Access access = readPin(turn.context.access.control(), pin, read);
        tally.add(pin, access, checkedText(read, value), read);
        expected.insert(QString::number(pin), value);
        if (access.ok() && read != value) differs.append(pin);
    }
    // A pin that could not be read is missing from differs, so an empty list alone proves no
    // match; the accesses are judged first.
    if (tally.worst != Access::Kind::Done)
        turn.notDone(exit_code::ModuleFailed);
    else if (!differs.isEmpty())
        turn.notDone(exit_code::CheckDiffers);
    QJsonObject object = tally.object();
    object.insert(QStringLiteral("expected"), expected);
    object.insert(QStringLiteral("differs"), differs);
    object.insert(QStringLiteral("match"), tally.worst == Access::Kind::Done && differs.isEmpty());
    turn.answer(moduleText(turn.module) + ": " + tally.text, object);
    return true;
}

bool write(SessionTurn& turn, const Invocation& run) {
    // Unless the auto mode is off, no pin is written. The request's keys go along to tie an error
    // reported there to this line, so no answer follows here.
    if (turn.session.autoModeOff(turn.requestKeys()) != exit_code::Done) {
        turn.notDone(exit_code::ModuleFailed);
        return true;
    }
    Tally tally;
    QJsonObject written;
    for (const auto& [pin, value] : run.writes) {
        // Pins written before a stop stay written, though no answer names them.
        if (turn.context.stop.requested()) return true;
        const Access access = turn.session.writePin(pin, value);
        tally.add(pin, access, std::to_string(value) + " done", value);
        written.insert(QString::number(pin), value);
    }
    if (tally.worst != Access::Kind::Done) turn.notDone(exit_code::ModuleFailed);
    QJsonObject object = tally.object();
    // Replaces the tally's pins, which hold just the writes that went through: with pin 4 done and
    // pin 5 refused, the answer lists both here and names 5 under errors.
    object.insert(QStringLiteral("pins"), written);
    turn.answer(moduleText(turn.module) + ": " + tally.text, object);
    return true;
}

bool readPort(SessionTurn& turn, const Invocation&) {
    uint8_t value = 0;
    const Access access = readPortByte(turn.context.access.control(), value);
    QJsonObject object;
    access.addTo(object);
    // The byte is left out on a failure, as value then holds nothing that was read.
    if (access.ok())
        object.insert(QStringLiteral("byte"), value);
    else
        turn.notDone(exit_code::ModuleFailed);
    turn.answer(moduleText(turn.module) + ": port " + (access.ok() ? portByteText(value) : access.text()), object);
    return true;
}

bool writePort(SessionTurn& turn, const Invocation& run) {
    if (turn.session.autoModeOff(turn.requestKeys()) != exit_code::Done) {
        turn.notDone(exit_code::ModuleFailed);
        return true;
    }
    // An invocation without a byte writes 0.
    const uint8_t value = run.portByte.value_or(0);
    const Access access = writePortByte(turn.context.access.control(), value);
    if (!access.ok()) turn.notDone(exit_code::ModuleFailed);
    QJsonObject object{{"byte", value}};
    access.addTo(object);
    turn.answer(moduleText(turn.module) + ": port " + portByteText(value) + " " + access.text(), object);
    return true;
}

bool autoMode(SessionTurn& turn, const Invocation& run) {
    const Access access = turn.session.setAutoMode(run.autoOn);
    if (!access.ok()) turn.notDone(exit_code::ModuleFailed);
    // The state asked for, which the answer names even where the access failed.
    const char* const state = run.autoOn ? "on" : "off";
    QJsonObject object{{"auto", QString::fromLatin1(state)}};
    access.addTo(object);
    turn.answer(moduleText(turn.module) + ": auto mode " + state + " " + access.text(), object);
    return true;
}

bool watch(SessionTurn& turn, const Invocation& run) {
    if (turn.session.autoModeOff(turn.requestKeys()) != exit_code::Done) {
        turn.notDone(exit_code::ModuleFailed);
        return true;
    }
    CommandContext& context = turn.context;
    long long seen = 0;
    const int code = watchInterrupts(
        context, turn.module.portText, {run.count, run.seconds},
        [&](const Interrupt& interrupt) {
            // Built anew for each interrupt with the same "cmd" and "id", so that a reader can
            // tell which request the line belongs to.
            QJsonObject object = turn.requestKeys();
            interrupt.addTo(object);
            addModule(object, turn.module);
            return context.out.result(moduleText(turn.module) + ": " + interrupt.text(), object);
        },
        seen);
    // A stop, a line gone (reported) or lost results end the session; no
    // other answer is owed.
    if (code == exit_code::ModuleFailed) turn.lineDown = true;
    // No notDone() is needed: a lost line ends the session through lineDown, even with keepGoing,
    // and runSession tests for a stop or failed output itself.
    if (code != exit_code::Done || context.stop.requested()) return true;
    turn.answer(moduleText(turn.module) + ": watch done, " + std::to_string(seen) +
                    (seen == 1 ? " interrupt" : " interrupts"),
                {{"result", "done"}, {"count", seen}});
    return true;
}

bool quit(SessionTurn& turn, const Invocation&) {
    turn.answer(moduleText(turn.module) + ": quit done", {{"result", "done"}});
    // handle() returns on this before it looks at notDoneCode(), so endCode() keeps its initial
    // value.
    return false;
}

}  // namespace in_session
