#include "cli/commands.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <cmath>
#include <vector>

#include "cli/exit_code.h"
#include "cli/module_session.h"
#include "control/frame_codec.h"
#include "device/pin_commands.h"
#include "discovery/model_catalogue.h"

namespace {

using Command = Invocation::Command;

// How often watch looks whether the line is still there.
constexpr int LineCheckMs = 100;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// How one access ended, in the words of the result lines.
struct Access {
    enum class Kind { Done, Refused, Failed } kind = Kind::Done;
    int32_t status = 0;  // the module's STATUS when it refused
    std::string detail;  // why it failed, for the text line

    static Access done() { return {}; }
    // After a failed command the control's last reply tells a refusal (the
    // module answered this command with a status) from no answer at all.
    static Access afterFailure(ZD6Ax& control, int16_t command) {
        const int32_t status = control.ReplyByte(1);
        if (control.ReplyByte(0) != command || status == codec::status::Done)
            return {Kind::Failed, 0, "no answer"};
        std::string detail = "status " + std::to_string(status);
        switch (status) {
        case codec::status::UnknownCommand: detail += " (unknown command)"; break;
        case codec::status::BadArgument: detail += " (bad argument)"; break;
        case codec::status::RefusedInAutoMode: detail += " (auto mode on)"; break;
        default: break;
        }
        return {Kind::Refused, status, detail};
    }

    bool ok() const { return kind == Kind::Done; }
    std::string word() const {
        switch (kind) {
        case Kind::Done: return "done";
        case Kind::Refused: return "refused";
        case Kind::Failed: break;
        }
        return "failed";
    }
    // "refused: status 3 (auto mode on)", "failed: no answer", "done".
    std::string text() const { return ok() ? word() : word() + ": " + detail; }
    void addTo(QJsonObject& object) const {
        object.insert(QStringLiteral("result"), QString::fromStdString(word()));
        if (kind == Kind::Refused) object.insert(QStringLiteral("status"), status);
    }
};

// A line that went down mid-command ends it: the control has closed the port.
bool lineLost(ZD6Ax& control) {
    if (control.PortOpen()) return false;
    Output::error("the line to the module went down");
    return true;
}

int ports(SerialControl& control, const Output& out) {
    for (int16_t index = 0; index <= discovery::LastPortIndex; ++index) {
        const std::string name = control.PortNameAt(index);
        const std::optional<int16_t> number = discovery::portNumberFromName(name);
        if (!number || *number <= 0) continue;
        control.setPortNumber(*number);
        const std::string& path = control.devicePath();
        out.result(portName(*number) + " " + path,
                   QJsonObject{{"port", qs(portName(*number))}, {"number", *number}, {"path", qs(path)}});
    }
    return exit_code::Done;
}

void printModule(const discovery::Finding& found, const Output& out) {
    QJsonArray pins;
    for (const std::string& entry : model_catalogue::splitSet(found.pinDescriptions)) pins.append(qs(entry));
    out.result(found.modelWord + " on " + portName(found.port) + " at " + found.speed + " (" + found.identity + ")",
               QJsonObject{{"model", qs(found.modelWord)},
                           {"port", qs(portName(found.port))},
                           {"speed", std::stoi(found.speed)},
                           {"identity", qs(found.identity)},
                           {"pins", pins}});
}

int readPins(const Invocation& run, const discovery::Finding& module, ZD6Ax& control, const StopSignal& stop,
             const Output& out) {
    std::vector<uint8_t> pins = run.pins;
    if (pins.empty())
        for (uint8_t pin = 0; pin < PinCount; ++pin) pins.push_back(pin);
    const std::vector<std::string> descriptions = model_catalogue::splitSet(module.pinDescriptions);
    int code = exit_code::Done;
    for (const uint8_t pin : pins) {
        if (stop.requested()) return exit_code::stoppedBy(stop.signalNumber());
        if (lineLost(control)) return exit_code::ModuleFailed;
        uint8_t value = 0;
        Access access = Access::done();
        if (!pin_commands::Quorv_DI(control, pin, value))
            access = Access::afterFailure(control, pin_commands::PinInputRead);
        else if (value > 2)  // no pin level: a failed read, as the panel shows it
            access = {Access::Kind::Failed, 0, "value " + std::to_string(value) + " is no pin level"};
        QJsonObject object{{"pin", pin}};
        if (pin < descriptions.size()) object.insert(QStringLiteral("description"), qs(descriptions[pin]));
        access.addTo(object);
        if (access.ok()) object.insert(QStringLiteral("value"), value);
        out.result(std::to_string(pin) + " " + (access.ok() ? std::to_string(value) : access.text()), object);
        if (!access.ok()) code = exit_code::ModuleFailed;
    }
    return code;
}

int writePins(const Invocation& run, ZD6Ax& control, const StopSignal& stop, const Output& out) {
    int code = exit_code::Done;
    for (const auto& [pin, value] : run.writes) {
        if (stop.requested()) return exit_code::stoppedBy(stop.signalNumber());
        if (lineLost(control)) return exit_code::ModuleFailed;
        const Access access = pin_commands::Quorv_DO(control, pin, value)
                                  ? Access::done()
                                  : Access::afterFailure(control, pin_commands::PinOutputWrite);
        QJsonObject object{{"pin", pin}, {"value", value}};
        access.addTo(object);
        out.result(std::to_string(pin) + " " + std::to_string(value) + " " + access.text(), object);
        if (!access.ok()) code = exit_code::ModuleFailed;
    }
    return code;
}

int switchAutoMode(const Invocation& run, ZD6Ax& control, const Output& out) {
    bool enable = run.autoOn;
    const Access access = pin_commands::zdAutoMode(control, enable)
                              ? Access::done()
                              : Access::afterFailure(control, codec::cmd::AutoMode);
    const char* const state = run.autoOn ? "on" : "off";
    QJsonObject object{{"auto", QString::fromLatin1(state)}};
    access.addTo(object);
    out.result(std::string("auto mode ") + state + " " + access.text(), object);
    return access.ok() ? exit_code::Done : exit_code::ModuleFailed;
}

// Interrupts as they come, until the count or the time is up, a signal asks
// to stop (a normal end here) or the line goes down.
int watch(const Invocation& run, ZD6Ax& control, StopSignal& stop, const Output& out) {
    QEventLoop loop;
    int code = exit_code::Done;
    long long seen = 0;
    bool ended = false;
    const auto end = [&](int withCode) {
        if (ended) return;
        ended = true;
        code = withCode;
        loop.quit();
    };
    control.setOnIRQ([&] {
        if (ended) return;
        ++seen;
        const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        out.result(time.toStdString() + " interrupt " + std::to_string(seen),
                   QJsonObject{{"event", "interrupt"}, {"count", seen}, {"time", time}});
        if (run.count && seen >= *run.count) end(exit_code::Done);
    });
    stop.onRaised([&] { end(exit_code::Done); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { end(exit_code::Done); });
    if (run.seconds) limit.start(static_cast<int>(std::ceil(*run.seconds * 1000)));
    QTimer lineCheck;
    QObject::connect(&lineCheck, &QTimer::timeout, [&] {
        if (lineLost(control)) end(exit_code::ModuleFailed);
    });
    lineCheck.start(LineCheckMs);

    if (!stop.requested()) loop.exec();
    control.setOnIRQ(nullptr);
    stop.onRaised(nullptr);
    return code;
}

}  // namespace

int runCommand(const Invocation& run, SerialControl& control, StopSignal& stop, const Output& out) {
    if (run.command == Command::Ports) return ports(control, out);

    ModuleSession session(control, stop);
    int code = session.find(run);
    if (code != exit_code::Done) return code;
    switch (run.command) {
    case Command::Ports:  // listed above, without a module
        break;
    case Command::Scan:
        printModule(session.module(), out);
        break;
    case Command::Read:
        code = readPins(run, session.module(), control, stop, out);
        break;
    case Command::Write:
        code = session.autoModeOff();
        if (code == exit_code::Done) code = writePins(run, control, stop, out);
        break;
    case Command::Auto:
        code = switchAutoMode(run, control, out);
        break;
    case Command::Watch:
        code = session.autoModeOff();
        if (code == exit_code::Done) code = watch(run, control, stop, out);
        break;
    }
    const int finished = session.finish();
    return code != exit_code::Done ? code : finished;
}
