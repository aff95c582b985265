#include "cli/module_session.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <chrono>
#include <thread>
#include <vector>

#include "cli/exit_code.h"
#include "cli/printable.h"
#include "cli/reply_policy.h"
#include "control/device_name.h"
#include "device/pin_commands.h"
#include "device/protocol.h"
#include "discovery/model_catalogue.h"

namespace {

// How long a switch of auto mode that went unanswered waits for a late reply,
// and how often it looks: a reply held up behind a frame of noise comes out
// once that frame's bytes run out.
constexpr int LateReplyMs = 250;
constexpr int LookMs = 10;

}  // namespace

std::string moduleText(const FoundModule& module) {
    return module.modelWord + " on " + module.portText + " at " + module.speed;
}

void addModule(QJsonObject& object, const FoundModule& module) {
    object.insert(QStringLiteral("model"), QString::fromStdString(module.modelWord));
    object.insert(QStringLiteral("port"), QString::fromStdString(module.portText));
    object.insert(QStringLiteral("speed"), std::stoi(module.speed));
    if (!module.device.empty()) object.insert(QStringLiteral("device"), QString::fromStdString(module.device));
}

std::string moduleLine(const FoundModule& module) {
    const bool elsewhere = !module.device.empty() && module.device != module.portText;
    return moduleText(module) + " (" + module.identity + ")" + (elsewhere ? ", device " + module.device : "");
}

QJsonObject moduleObject(const FoundModule& module) {
    QJsonArray pins;
    for (const std::string& entry : model_catalogue::splitSet(module.pinDescriptions))
        pins.append(QString::fromStdString(entry));
    QJsonObject object{{"identity", QString::fromStdString(module.identity)}, {"pins", pins}};
    addModule(object, module);
    return object;
}

std::vector<std::string> moduleFields(const FoundModule& module) {
    return {module.modelWord, module.portText, module.speed, module.identity};
}

std::string notOpenedText(const std::string& port, const OpenFailure& failure) {
    return port + " could not be opened: " + failure.text();
}

QJsonObject notOpenedObject(const std::string& port, const OpenFailure& failure) {
    return {{"port", QString::fromStdString(port)},
            {"state", QString::fromLatin1(openErrorName(failure.error))},
            {"reason", QString::fromStdString(failure.text())}};
}

std::string noPortText(DeviceAccess& access) {
    if (access.portSource() == "system")
        return "no port listed: the system has no serial port; name one in ZD6AX_PORTS, e.g. ZD6AX_PORTS=COM1=" +
               std::string(exampleDeviceName());
    return "no port listed: ZD6AX_PORTS is set but names no usable port; unset it to use the system's serial ports";
}

OpenFailure failureAt(const OpenFailure& failure, const std::string& path) {
    if (failure.error != OpenError::Missing || !failure.detail.empty() || path.empty()) return failure;
    return {failure.error, path};
}

std::string unknownIdentityText(const std::string& port, const std::string& identity) {
    return port + ": identity " + quoted(identity) + " is not a model this program knows";
}

ModuleSession::~ModuleSession() {
    if (!m_finished) finish();
}

int ModuleSession::find(const Invocation& run) {
    int code = 0;
    if (run.portPath)
        code = findOnPort(m_access.namePort(*run.portPath), *run.portPath, run.speed);
    else if (run.port)
        code = findOnPort(*run.port, portName(*run.port), run.speed);
    else
        code = scan();
    // The scan's step ends with the auto-mode query: where it was answered,
    // the last reply already says how the module was found.
    if (code == exit_code::Done && m_control.ReplyByte(protocol::position::Command) == protocol::cmd::AutoMode &&
        m_control.ReplyByte(protocol::position::Status) == protocol::status::Done) {
        m_foundAutoMode = m_control.ReplyByte(protocol::position::FirstData) != 0;
        m_autoMode = m_foundAutoMode;
    }
    return code;
}

int ModuleSession::scanStopped(const std::string& error) {
    m_out.failure("scan stopped: " + error, exit_code::NotFound);
    return exit_code::NotFound;
}

void ModuleSession::noteUnknown(const std::string& port, const discovery::PortProbe& probe) {
    for (const std::string& identity : probe.unknownIdentities) m_out.note(unknownIdentityText(port, identity));
}

// The panel's scan, told of every port it tries: one that did not open is
// named at once with the reason, as the scan goes on.
int ModuleSession::scan() {
    QJsonArray unopened;
    std::string error;
    int tried = 0;
    const discovery::PortTried portTried = [&](int16_t port, const discovery::PortProbe& probe) {
        ++tried;
        if (!probe.error.empty()) {
            error = probe.error;
            return;
        }
        const std::string name = portName(port);
        noteUnknown(name, probe);
        if (probe.opened) return;
        const OpenFailure failure = failureAt(m_access.lastOpenFailure(), m_access.devicePath());
        m_out.note(notOpenedText(name, failure));
        unopened.append(notOpenedObject(name, failure));
    };
    std::optional<discovery::Finding> found = discovery::autoScan(
        m_control, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
        [this] { return m_stop.requested(); }, portTried);
    // The scan has closed the port.
    if (!error.empty()) return scanStopped(error);
    if (m_stop.requested()) return exit_code::stoppedBy(m_stop.signalNumber());
    if (found) {
        const std::string name = portName(found->port);
        m_module.emplace(std::move(*found), name);
        return exit_code::Done;
    }
    // A module may sit behind a port that would not open: not "no module".
    if (!unopened.isEmpty()) {
        const std::string ports = unopened.size() == 1 ? "1 port" : std::to_string(unopened.size()) + " ports";
        m_out.failure("no module found; " + ports + " could not be opened", exit_code::PortNotOpened, {},
                      {{"not_opened", unopened}});
        return exit_code::PortNotOpened;
    }
    m_out.failure(tried == 0 ? noPortText(m_access) : std::string("no module found"), exit_code::NotFound);
    return exit_code::NotFound;
}

// The scan's step on the one port named (`name`: as the user named it),
// taken again while the port opened and nothing answered at all
// (ReplyPolicy::NamedPortAttempts).
int ModuleSession::findOnPort(int16_t port, const std::string& name, const std::optional<std::string>& speed) {
    const std::vector<std::string> speeds = speed ? std::vector<std::string>{*speed} : discovery::scanSpeeds();
    const discovery::StopRequested stop = [this] { return m_stop.requested(); };
    m_control.setPortNumber(port);
    discovery::PortProbe probe;
    for (int attempt = 0; attempt < ReplyPolicy::NamedPortAttempts; ++attempt) {
        probe = discovery::probePort(m_control, speeds, stop);
        const bool silent = !probe.found && probe.opened && probe.unknownIdentities.empty();
        if (!silent || probe.stopped || !probe.error.empty()) break;
    }
    if (!probe.error.empty()) {
        m_control.setPortOpen(false);
        return scanStopped(probe.error);
    }
    if (probe.found) {
        // A port named by path names the device it led to beside it.
        m_module.emplace(std::move(*probe.found), name, name != portName(port) ? m_access.portFacts(port).device : "");
        m_module->port = m_control.PortNumber();
        return exit_code::Done;
    }
    const OpenFailure failure = probe.opened ? OpenFailure{} : failureAt(m_access.lastOpenFailure(), m_access.devicePath());
    m_control.setPortOpen(false);
    if (m_stop.requested()) return exit_code::stoppedBy(m_stop.signalNumber());
    if (!probe.opened) {
        m_out.failure(notOpenedText(name, failure), exit_code::PortNotOpened, name,
                      {{"state", QString::fromLatin1(openErrorName(failure.error))}});
        return exit_code::PortNotOpened;
    }
    noteUnknown(name, probe);
    m_out.failure(name + (speed ? " at " + *speed : std::string()) + ": no known module answers", exit_code::NotFound,
                  name);
    return exit_code::NotFound;
}

// Auto mode is what the module must get back, so a request about it that
// went unanswered is sent again (ReplyPolicy::AutoModeAttempts).
bool ModuleSession::autoModeRequest(const std::function<bool()>& request) {
    for (int attempt = 0; attempt < ReplyPolicy::AutoModeAttempts; ++attempt) {
        if (!m_control.PortOpen()) return false;
        if (request()) return true;
    }
    return false;
}

bool ModuleSession::sendAutoMode(bool on) {
    // Sent is what counts: a lost reply may hide a switch that took place.
    m_autoMode = on;
    const uint64_t heardBefore = m_access.autoModeHeard().replies;
    if (autoModeRequest([&] {
            bool enable = on;
            return pin_commands::zdAutoMode(m_control, enable);
        }))
        return true;
    // No request got its answer in time; but a reply that came too late
    // for its request (noise on the line held it up) is the module's word
    // all the same. Replies still on their way get a moment to come in.
    if (m_access.autoModeHeard().replies == heardBefore && m_control.PortOpen()) {
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (m_access.autoModeHeard().replies != heardBefore || !m_control.PortOpen()) loop.quit();
        });
        look.start(LookMs);
        QTimer::singleShot(LateReplyMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const AutoModeHeard heard = m_access.autoModeHeard();
    return heard.replies != heardBefore && heard.on == on;
}

void ModuleSession::learnFoundAutoMode() {
    if (m_foundAutoMode) return;
    // A module that does not say is taken to be as it powers up: auto mode on.
    const bool answered = autoModeRequest([this] { return m_control.AutoMode() != 0; });
    m_foundAutoMode = !answered || m_control.ReplyByte(protocol::position::FirstData) != 0;
    m_autoMode = m_foundAutoMode;
}

int ModuleSession::autoModeOff(const QJsonObject& keys) {
    learnFoundAutoMode();
    if (m_autoMode == false) return exit_code::Done;
    if (sendAutoMode(false)) return exit_code::Done;
    m_out.failure("the module did not switch its auto mode off", exit_code::ModuleFailed, m_module->portText, keys);
    return exit_code::ModuleFailed;
}

Access ModuleSession::writePin(uint8_t pin, uint8_t value) {
    const Access access = ::writePin(m_control, pin, value);
    if (access.kind != Access::Kind::Refused || access.status != protocol::status::RefusedInAutoMode ||
        m_autoMode != false)
        return access;
    const bool answered = autoModeRequest([this] { return m_control.AutoMode() != 0; });
    if (!answered || m_control.ReplyByte(protocol::position::FirstData) == 0) return access;
    m_autoMode = true;
    if (sendAutoMode(false))
        m_out.note("the module was in auto mode again: switched it off");
    else
        m_out.note("the module is in auto mode again and did not switch it off");
    return access;
}

Access ModuleSession::setAutoMode(bool on) {
    learnFoundAutoMode();
    m_autoMode = on;
    return switchAutoMode(m_control, on);
}

int ModuleSession::finish() {
    if (m_finished) return exit_code::Done;
    m_finished = true;
    int code = exit_code::Done;
    if (m_foundAutoMode && m_autoMode != m_foundAutoMode && !sendAutoMode(*m_foundAutoMode)) {
        m_out.failure(std::string("could not switch the module's auto mode back ") + (*m_foundAutoMode ? "on" : "off"),
                      exit_code::ModuleFailed, m_module ? m_module->portText : std::string());
        code = exit_code::ModuleFailed;
    }
    m_control.setPortOpen(false);
    return code;
}
