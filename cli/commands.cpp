#include "cli/commands.h"

#include <QJsonArray>
#include <map>
#include <optional>
#include <vector>

#include "cli/access.h"
#include "cli/command_table.h"
#include "cli/exit_code.h"
#include "cli/module_session.h"
#include "cli/printable.h"
#include "cli/scan_all.h"
#include "cli/session.h"
#include "cli/watch.h"
#include "device/pins.h"
#include "device/port_name.h"
#include "discovery/auto_scan.h"
#include "discovery/model_catalogue.h"

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Entries of the port list that the control refused: named on standard error
// by every command, and listed by `ports --json` as results of their own.
bool reportRejected(DeviceAccess& access, Output& out, bool asResults) {
    for (const PortTable::Rejected& rejected : access.rejectedPorts()) {
        out.note("ZD6AX_PORTS entry " + quoted(rejected.entry) + " ignored: " + rejected.reason);
        if (asResults && out.json() &&
            !out.result({}, QJsonObject{{"rejected", qs(rejected.entry)}, {"reason", qs(rejected.reason)}}))
            return false;
    }
    return true;
}

// What the system says a port is, as `ports --json` gives it.
void addFacts(QJsonObject& object, const PortFacts& facts) {
    if (!facts.device.empty()) object.insert(QStringLiteral("device"), qs(facts.device));
    if (!facts.stableNames.empty()) {
        QJsonArray names;
        for (const std::string& name : facts.stableNames) names.append(qs(name));
        object.insert(QStringLiteral("by_id"), names);
    }
    if (!facts.usbId.empty()) object.insert(QStringLiteral("usb"), qs(facts.usbId));
    if (!facts.driver.empty()) object.insert(QStringLiteral("driver"), qs(facts.driver));
    if (facts.latencyTimerMs) object.insert(QStringLiteral("latency_timer_ms"), *facts.latencyTimerMs);
}

// Each port of the table with its state, found by opening it for a moment
// (at no speed in particular, sending nothing) and closing it again, and
// the system's ports that a scan skips, with why; each with what the system
// says it is.
int listPorts(CommandContext& context) {
    Output& out = context.out;
    ZD6Ax& control = context.access.control();
    std::map<int16_t, std::optional<PortTable::Skipped>> ports;
    for (const int16_t number : discovery::listedPorts(control)) ports[number];
    for (const PortTable::Skipped& skipped : context.access.skippedPorts())
        ports[static_cast<int16_t>(skipped.number)] = skipped;
    if (!reportRejected(context.access, out, true)) return exit_code::OutputLost;
    if (ports.empty()) {
        out.failure(noPortText(context.access), exit_code::NotFound);
        return exit_code::NotFound;
    }
    for (const auto& [number, skipped] : ports) {
        if (context.stop.requested()) return exit_code::stoppedBy(context.stop.signalNumber());
        QJsonObject object{{"port", qs(portName(number))}, {"number", number}};
        std::string path;
        std::string state;
        if (skipped) {
            path = skipped->path;
            state = "skipped, " + skipped->reason;
            object.insert(QStringLiteral("state"), QStringLiteral("skipped"));
            object.insert(QStringLiteral("reason"), qs(skipped->reason));
        } else {
            control.setPortNumber(number);
            path = context.access.devicePath();
            control.setPortOpen(true);
            OpenFailure failure;
            if (control.PortOpen())
                control.setPortOpen(false);
            else
                failure = context.access.lastOpenFailure();
            state = failure.ok() ? std::string("free") : failure.text();
            object.insert(QStringLiteral("state"), failure.ok() ? QStringLiteral("free")
                                                                : QString::fromLatin1(openErrorName(failure.error)));
            if (!failure.ok()) object.insert(QStringLiteral("reason"), qs(failure.text()));
        }
        object.insert(QStringLiteral("path"), qs(path));
        const PortFacts facts = context.access.portFacts(number);
        addFacts(object, facts);
        const std::string known = facts.text(path);
        if (!out.result(portName(number) + " " + path + " " + state + (known.empty() ? "" : "; " + known), object))
            return exit_code::OutputLost;
    }
    return exit_code::Done;
}

// The ports whose module answered late behind a slow USB adapter, with the
// likely cause, once each on standard error.
void reportLateAnswers(const std::vector<std::string>& late, Output& out) {
    for (const std::string& note : late) out.note(note);
}

// Every module on every port, the ports tried at once. Modules on standard
// output; ports that would not open on standard error (and with --json as
// results too), in port order.
int scanAll(const Invocation& run, CommandContext& context) {
    Output& out = context.out;
    if (!reportRejected(context.access, out, false)) return exit_code::OutputLost;
    const std::vector<PortOutcome> outcomes = probeEveryPort(context.access, context.makeAccess, context.stop);
    if (context.stop.requested()) return exit_code::stoppedBy(context.stop.signalNumber());
    int found = 0;
    int unopened = 0;
    for (const PortOutcome& outcome : outcomes) {
        const std::string name = portName(outcome.port);
        for (const std::string& identity : outcome.unknownIdentities) out.note(unknownIdentityText(name, identity));
        if (!outcome.error.empty()) out.note(name + ": scan stopped: " + outcome.error);
        reportLateAnswers(outcome.lateAnswers, out);
        if (outcome.found) {
            ++found;
            const FoundModule module(*outcome.found, name);
            if (!(run.tsv ? out.fields(moduleFields(module)) : out.result(moduleLine(module), moduleObject(module))))
                return exit_code::OutputLost;
        } else if (!outcome.notOpened.ok()) {
            ++unopened;
            const OpenFailure failure = failureAt(outcome.notOpened, outcome.path);
            out.note(notOpenedText(name, failure));
            if (out.json() && !out.result({}, notOpenedObject(name, failure))) return exit_code::OutputLost;
        }
    }
    if (found > 0) return exit_code::Done;
    if (unopened > 0) {
        const std::string ports = unopened == 1 ? "1 port" : std::to_string(unopened) + " ports";
        out.failure("no module found; " + ports + " could not be opened", exit_code::PortNotOpened);
        return exit_code::PortNotOpened;
    }
    out.failure(outcomes.empty() ? noPortText(context.access) : std::string("no module found"), exit_code::NotFound);
    return exit_code::NotFound;
}

// The worse of two outcomes of a command's accesses: a failed access
// outweighs a pin that read otherwise, which outweighs done.
int worse(int code, int other) {
    if (code == exit_code::ModuleFailed || other == exit_code::ModuleFailed) return exit_code::ModuleFailed;
    return code == exit_code::Done ? other : code;
}

// One access per item in turn, each reported by `access` on its own line:
// Done, ModuleFailed or CheckDiffers, or OutputLost, which ends the command
// at once, as do a stop and a line gone down. The worst outcome.
template <typename Items, typename Each>
int eachAccess(const Items& items, const FoundModule& module, CommandContext& context, Each access) {
    int code = exit_code::Done;
    for (const auto& item : items) {
        if (context.stop.requested()) return exit_code::stoppedBy(context.stop.signalNumber());
        if (lineLost(context.access.control(), context.out, module.portText)) return exit_code::ModuleFailed;
        const int outcome = access(item);
        if (outcome == exit_code::OutputLost) return outcome;
        code = worse(code, outcome);
    }
    return code;
}

int readPins(const Invocation& run, const FoundModule& module, CommandContext& context) {
    std::vector<uint8_t> pins = run.pins;
    if (pins.empty())
        for (uint8_t pin = 0; pin < pins::Count; ++pin) pins.push_back(pin);
    const std::vector<std::string> descriptions = model_catalogue::splitSet(module.pinDescriptions);
    return eachAccess(pins, module, context, [&](uint8_t pin) {
        uint8_t value = 0;
        const Access access = readPin(context.access.control(), pin, value);
        QJsonObject object{{"pin", pin}};
        addModule(object, module);
        if (pin < descriptions.size()) object.insert(QStringLiteral("description"), qs(descriptions[pin]));
        access.addTo(object);
        if (access.ok()) object.insert(QStringLiteral("value"), value);
        if (!context.out.result(moduleText(module) + ": " + std::to_string(pin) + " " +
                                    (access.ok() ? std::to_string(value) : access.text()),
                                object))
            return exit_code::OutputLost;
        return access.ok() ? exit_code::Done : exit_code::ModuleFailed;
    });
}

// Each pin read and held against the value it should read: one line per pin.
int checkPins(const Invocation& run, const FoundModule& module, CommandContext& context) {
    return eachAccess(run.expected, module, context, [&](const std::pair<uint8_t, uint8_t>& check) {
        const auto [pin, expected] = check;
        uint8_t value = 0;
        const Access access = readPin(context.access.control(), pin, value);
        QJsonObject object{{"pin", pin}, {"expected", expected}};
        addModule(object, module);
        access.addTo(object);
        std::string text = moduleText(module) + ": " + std::to_string(pin) + " ";
        if (access.ok()) {
            object.insert(QStringLiteral("value"), value);
            object.insert(QStringLiteral("match"), value == expected);
            text += checkedText(value, expected);
        } else {
            text += access.text();
        }
        if (!context.out.result(text, object)) return exit_code::OutputLost;
        if (!access.ok()) return exit_code::ModuleFailed;
        return value == expected ? exit_code::Done : exit_code::CheckDiffers;
    });
}

int writePins(const Invocation& run, ModuleSession& session, CommandContext& context) {
    const FoundModule& module = session.module();
    return eachAccess(run.writes, module, context, [&](const std::pair<uint8_t, uint8_t>& write) {
        const auto [pin, value] = write;
        const Access access = session.writePin(pin, value);
        QJsonObject object{{"pin", pin}, {"value", value}};
        addModule(object, module);
        access.addTo(object);
        if (!context.out.result(moduleText(module) + ": " + std::to_string(pin) + " " + std::to_string(value) +
                                    " " + access.text(),
                                object))
            return exit_code::OutputLost;
        return access.ok() ? exit_code::Done : exit_code::ModuleFailed;
    });
}

int readPortCommand(const FoundModule& module, CommandContext& context) {
    uint8_t value = 0;
    const Access access = readPortByte(context.access.control(), value);
    QJsonObject object;
    addModule(object, module);
    access.addTo(object);
    if (access.ok()) object.insert(QStringLiteral("byte"), value);
    if (!context.out.result(moduleText(module) + ": port " + (access.ok() ? portByteText(value) : access.text()), object))
        return exit_code::OutputLost;
    return access.ok() ? exit_code::Done : exit_code::ModuleFailed;
}

int writePortCommand(const Invocation& run, const FoundModule& module, CommandContext& context) {
    const uint8_t value = run.portByte.value_or(0);
    const Access access = writePortByte(context.access.control(), value);
    QJsonObject object{{"byte", value}};
    addModule(object, module);
    access.addTo(object);
    if (!context.out.result(moduleText(module) + ": port " + portByteText(value) + " " + access.text(), object))
        return exit_code::OutputLost;
    return access.ok() ? exit_code::Done : exit_code::ModuleFailed;
}

int autoCommand(const Invocation& run, const FoundModule& module, CommandContext& context) {
    const Access access = switchAutoMode(context.access.control(), run.autoOn);
    const char* const state = run.autoOn ? "on" : "off";
    QJsonObject object{{"auto", QString::fromLatin1(state)}};
    addModule(object, module);
    access.addTo(object);
    if (!context.out.result(moduleText(module) + ": auto mode " + state + " " + access.text(), object))
        return exit_code::OutputLost;
    return access.ok() ? exit_code::Done : exit_code::ModuleFailed;
}

// Interrupts as they come, until the count or the time is up, a signal asks
// to stop (a normal end here) or the line goes down.
int watchPins(const Invocation& run, const FoundModule& module, CommandContext& context) {
    long long seen = 0;
    return watchInterrupts(
        context, module.portText, {run.count, run.seconds},
        [&](const Interrupt& interrupt) {
            QJsonObject object;
            interrupt.addTo(object);
            addModule(object, module);
            return context.out.result(moduleText(module) + ": " + interrupt.text(), object);
        },
        seen);
}

// A command on the module: found (by a scan, or on its --port), `command`
// run on it, and let go again with its auto mode as found, however the
// command ended.
template <typename OnModule>
int onModule(const Invocation& run, CommandContext& context, OnModule command) {
    Output& out = context.out;
    if (!reportRejected(context.access, out, false)) return exit_code::OutputLost;
    ModuleSession session(context.access, context.stop, out);
    const int found = session.find(run);
    const int code = found == exit_code::Done ? command(session, session.module()) : found;
    const int finished = session.finish();
    reportLateAnswers(context.access.lateAnswers(), out);
    // A module not found: the scan's own outcome, already reported.
    if (found != exit_code::Done) return found;
    if (out.failed()) return exit_code::OutputLost;
    return code != exit_code::Done ? code : finished;
}

}  // namespace

int runCommand(const Invocation& run, CommandContext& context) {
    const int code = run.command->alone(run, context);
    // Results that a stop request cut off (a reader that took nothing more
    // until then, most likely): the run was stopped, and says by what.
    if (code == exit_code::OutputLost && context.stop.requested())
        return exit_code::stoppedBy(context.stop.signalNumber());
    return code;
}

namespace run_alone {

int ports(const Invocation&, CommandContext& context) { return listPorts(context); }

int scan(const Invocation& run, CommandContext& context) {
    if (run.all) return scanAll(run, context);
    return onModule(run, context, [&](ModuleSession&, const FoundModule& module) {
        const bool written = run.tsv ? context.out.fields(moduleFields(module))
                                     : context.out.result(moduleLine(module), moduleObject(module));
        return written ? exit_code::Done : exit_code::OutputLost;
    });
}

int read(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession&, const FoundModule& module) {
        return readPins(run, module, context);
    });
}

int check(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession&, const FoundModule& module) {
        return checkPins(run, module, context);
    });
}

int readPort(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession&, const FoundModule& module) {
        return readPortCommand(module, context);
    });
}

int writePort(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession& session, const FoundModule& module) {
        const int code = session.autoModeOff();
        return code == exit_code::Done ? writePortCommand(run, module, context) : code;
    });
}

int write(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession& session, const FoundModule&) {
        const int code = session.autoModeOff();
        return code == exit_code::Done ? writePins(run, session, context) : code;
    });
}

int autoMode(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession&, const FoundModule& module) {
        return autoCommand(run, module, context);
    });
}

int watch(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession& session, const FoundModule& module) {
        const int code = session.autoModeOff();
        return code == exit_code::Done ? watchPins(run, module, context) : code;
    });
}

int session(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession& session, const FoundModule&) {
        return context.input ? runSession(session, context, run.keepGoing) : exit_code::Usage;
    });
}

}  // namespace run_alone
