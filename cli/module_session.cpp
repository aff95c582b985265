#include "cli/module_session.h"

#include <chrono>
#include <thread>
#include <vector>

#include "cli/exit_code.h"
#include "cli/output.h"
#include "device/pin_commands.h"
#include "discovery/model_catalogue.h"
#include "discovery/split.h"

namespace {

// Where the auto mode stands in the reply to the auto-mode query.
constexpr int32_t AutoModePosition = 2;

}  // namespace

ModuleSession::~ModuleSession() {
    if (!m_finished) finish();
}

int ModuleSession::find(const Invocation& run) {
    if (run.port) return findOnPort(*run.port, run.speed);

    std::optional<discovery::Finding> found;
    try {
        found = discovery::autoScan(
            m_control, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
            [this] { return m_stop.requested(); });
    } catch (const discovery::ScanError& error) {
        m_control.setPortOpen(false);
        Output::error(std::string("scan stopped: ") + error.what());
        return exit_code::NotFound;
    }
    if (m_stop.requested()) return exit_code::stoppedBy(m_stop.signalNumber());
    if (!found) {
        Output::error("no module found");
        return exit_code::NotFound;
    }
    m_module = std::move(found);
    return exit_code::Done;
}

// The scan's steps for one port: open at a speed, read the open state back,
// ask for the identity and look its word up in the catalogue.
int ModuleSession::findOnPort(int16_t port, const std::optional<std::string>& speed) {
    const std::vector<std::string> speeds =
        speed ? std::vector<std::string>{*speed} : discovery::split(discovery::SpeedList, ';');
    m_control.setPortNumber(port);
    bool opened = false;
    for (const std::string& tried : speeds) {
        if (m_stop.requested()) break;
        m_control.setBaudRate(tried);
        m_control.setPortOpen(true);
        if (!m_control.PortOpen()) continue;
        opened = true;
        if (m_control.RequestVersion(0) < 0) continue;
        std::string identity = m_control.VersionText();
        if (const auto model = model_catalogue::lookup(discovery::identityWord(identity))) {
            m_module = discovery::Finding{std::string(model->modelWord), std::string(model->pinDescriptions),
                                          m_control.PortNumber(), tried, std::move(identity)};
            return exit_code::Done;
        }
    }
    m_control.setPortOpen(false);
    if (m_stop.requested()) return exit_code::stoppedBy(m_stop.signalNumber());
    const std::string where = portName(port) + (speed ? " at " + *speed : std::string());
    if (!opened) {
        Output::error(where + ": the port could not be opened");
        return exit_code::PortNotOpened;
    }
    Output::error(where + ": no known module answers");
    return exit_code::NotFound;
}

// Auto mode is what the module must get back, so a request about it that
// went unanswered is sent again (a busy module or a slow adapter can miss
// one reply); it sets or asks, so sending it twice does no harm.
bool ModuleSession::autoModeRequest(const std::function<bool()>& request) {
    for (int attempt = 0; attempt < AutoModeAttempts; ++attempt) {
        if (!m_control.PortOpen()) return false;
        if (request()) return true;
    }
    return false;
}

int ModuleSession::autoModeOff() {
    // A module that does not say is taken to be as it powers up: auto mode on.
    const bool answered = autoModeRequest([this] { return m_control.AutoMode() != 0; });
    if (answered && m_control.ReplyByte(AutoModePosition) == 0) return exit_code::Done;
    // Sent is what counts: a lost reply may hide a switch that took place.
    m_restoreAutoMode = true;
    if (autoModeRequest([this] {
            bool enable = false;
            return pin_commands::zdAutoMode(m_control, enable);
        }))
        return exit_code::Done;
    Output::error("the module did not switch its auto mode off");
    return exit_code::ModuleFailed;
}

int ModuleSession::finish() {
    if (m_finished) return exit_code::Done;
    m_finished = true;
    int code = exit_code::Done;
    if (m_restoreAutoMode && !autoModeRequest([this] {
            bool enable = true;
            return pin_commands::zdAutoMode(m_control, enable);
        })) {
        Output::error("could not switch the module's auto mode back on");
        code = exit_code::ModuleFailed;
    }
    m_control.setPortOpen(false);
    return code;
}
