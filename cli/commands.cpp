#include "cli/commands.h"

#include <QJsonArray>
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

// Each port of the table with its state, found by opening it for a moment
// (at no speed in particular, sending nothing) and closing it again.
int listPorts(CommandContext& context) {
    Output& out = context.out;
    ZD6Ax& control = context.access.control();
    const std::vector<int16_t> numbers = discovery::listedPorts(control);
    if (!reportRejected(context.access, out, true)) return exit_code::OutputLost;
    for (const int16_t number : numbers) {
        if (context.stop.requested()) return exit_code::stoppedBy(context.stop.signalNumber());
        control.setPortNumber(number);
        const std::string path = context.access.devicePath();
        control.setPortOpen(true);
        OpenFailure failure;
        if (control.PortOpen())
            control.setPortOpen(false);
        else
            failure = context.access.lastOpenFailure();
        QJsonObject object{{"port", qs(portName(number))}, {"number", number}, {"path", qs(path)}};
        object.insert(QStringLiteral("state"), failure.ok() ? QStringLiteral("free")
                                                            : QString::fromLatin1(openErrorName(failure.error)));
        if (!failure.ok()) object.insert(QStringLiteral("reason"), qs(failure.text()));
        if (!out.result(portName(number) + " " + path + " " + (failure.ok() ? std::string("free") : failure.text()),
                        object))
            return exit_code::OutputLost;
    }
    return exit_code::Done;
}

// Every module on every port, the ports tried at once. Modules on standard
// output; ports that would not open on standard error (and with --json as
// results too), in port order.
int scanAll(CommandContext& context) {
    Output& out = context.out;
    if (!reportRejected(context.access, out, false)) return exit_code::OutputLost;
    const std::vector<PortOutcome> outcomes = probeEveryPort(context.access, context.makeAccess, context.stop);
    if (context.stop.requested()) return exit_code::stoppedBy(context.stop.signalNumber());
    int found = 0;
    int unopened = 0;
    for (const PortOutcome& outcome : outcomes) {
        const std::string name = portName(outcome.port);
        for (const std::string& identity : outcome.unknownIdentities)
            out.note(unknownIdentityText(outcome.port, identity));
        if (!outcome.error.empty()) out.note(name + ": scan stopped: " + outcome.error);
        if (outcome.found) {
            ++found;
            if (!out.result(moduleLine(*outcome.found), moduleObject(*outcome.found))) return exit_code::OutputLost;
        } else if (!outcome.notOpened.ok()) {
            ++unopened;
            out.note(notOpenedText(outcome.port, outcome.notOpened));
            if (out.json() && !out.result({}, notOpenedObject(outcome.port, outcome.notOpened)))
                return exit_code::OutputLost;
        }
    }
    if (found > 0) return exit_code::Done;
    if (unopened > 0) {
        const std::string ports = unopened == 1 ? "1 port" : std::to_string(unopened) + " ports";
        out.failure("no module found; " + ports + " could not be opened", exit_code::PortNotOpened);
        return exit_code::PortNotOpened;
    }
    out.failure("no module found", exit_code::NotFound);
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
int eachAccess(const Items& items, const discovery::Finding& module, CommandContext& context, Each access) {
    int code = exit_code::Done;
    for (const auto& item : items) {
        if (context.stop.requested()) return exit_code::stoppedBy(context.stop.signalNumber());
        if (lineLost(context.access.control(), context.out, portName(module.port))) return exit_code::ModuleFailed;
        const int outcome = access(item);
        if (outcome == exit_code::OutputLost) return outcome;
        code = worse(code, outcome);
    }
    return code;
}

int readPins(const Invocation& run, const discovery::Finding& module, CommandContext& context) {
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
int checkPins(const Invocation& run, const discovery::Finding& module, CommandContext& context) {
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

int writePins(const Invocation& run, const discovery::Finding& module, CommandContext& context) {
    return eachAccess(run.writes, module, context, [&](const std::pair<uint8_t, uint8_t>& write) {
        const auto [pin, value] = write;
        const Access access = writePin(context.access.control(), pin, value);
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

int readPortCommand(const discovery::Finding& module, CommandContext& context) {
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

int writePortCommand(const Invocation& run, const discovery::Finding& module, CommandContext& context) {
    const uint8_t value = run.portByte.value_or(0);
    const Access access = writePortByte(context.access.control(), value);
    QJsonObject object{{"byte", value}};
    addModule(object, module);
    access.addTo(object);
    if (!context.out.result(moduleText(module) + ": port " + portByteText(value) + " " + access.text(), object))
        return exit_code::OutputLost;
    return access.ok() ? exit_code::Done : exit_code::ModuleFailed;
}

int autoCommand(const Invocation& run, const discovery::Finding& module, CommandContext& context) {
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
int watchPins(const Invocation& run, const discovery::Finding& module, CommandContext& context) {
    long long seen = 0;
    return watchInterrupts(
        context.access, context.stop, context.out, {run.count, run.seconds},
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
    int code = session.find(run);
    if (code != exit_code::Done) return code;
    code = command(session, session.module());
    const int finished = session.finish();
    if (out.failed()) return exit_code::OutputLost;
    return code != exit_code::Done ? code : finished;
}

}  // namespace

int runCommand(const Invocation& run, CommandContext& context) { return run.command->alone(run, context); }

namespace run_alone {

int ports(const Invocation&, CommandContext& context) { return listPorts(context); }

int scan(const Invocation& run, CommandContext& context) {
    if (run.all) return scanAll(context);
    return onModule(run, context, [&](ModuleSession&, const discovery::Finding& module) {
        return context.out.result(moduleLine(module), moduleObject(module)) ? exit_code::Done : exit_code::OutputLost;
    });
}

int read(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession&, const discovery::Finding& module) {
        return readPins(run, module, context);
    });
}

int check(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession&, const discovery::Finding& module) {
        return checkPins(run, module, context);
    });
}

int readPort(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession&, const discovery::Finding& module) {
        return readPortCommand(module, context);
    });
}

int writePort(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession& session, const discovery::Finding& module) {
        const int code = session.autoModeOff();
        return code == exit_code::Done ? writePortCommand(run, module, context) : code;
    });
}

int write(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession& session, const discovery::Finding& module) {
        const int code = session.autoModeOff();
        return code == exit_code::Done ? writePins(run, module, context) : code;
    });
}

int autoMode(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession&, const discovery::Finding& module) {
        return autoCommand(run, module, context);
    });
}

int watch(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession& session, const discovery::Finding& module) {
        const int code = session.autoModeOff();
        return code == exit_code::Done ? watchPins(run, module, context) : code;
    });
}

int session(const Invocation& run, CommandContext& context) {
    return onModule(run, context, [&](ModuleSession& session, const discovery::Finding&) {
        return context.input ? runSession(session, context, run.keepGoing) : exit_code::Usage;
    });
}

}  // namespace run_alone
