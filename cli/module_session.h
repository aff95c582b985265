#pragma once

#include <QJsonObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/access.h"
#include "cli/device_access.h"
#include "cli/invocation.h"
#include "cli/output.h"
#include "cli/stop_request.h"
#include "device/port_name.h"
#include "discovery/auto_scan.h"

// The module a command works on: what the scan's step found, and its port
// as results name it.
struct FoundModule : discovery::Finding {
    FoundModule(discovery::Finding finding, std::string text, std::string devicePath = {})
        : discovery::Finding(std::move(finding)), portText(std::move(text)), device(std::move(devicePath)) {}

    std::string portText;  // "COM3", or the device path --port named, as written
    std::string device;    // for a port named by path, the device it leads to
};

// "TKV350A on COM3 at 38400": the words every result line starts with.
std::string moduleText(const FoundModule& module);
// The same as the keys "model", "port" and "speed" (a number), and "device"
// for a port named by path.
void addModule(QJsonObject& object, const FoundModule& module);
// What scan prints for a module: "TKV350A on COM3 at 38400 (FWR-K0941
// V2.13)", and as JSON its identity, model, port, speed and the model's
// twelve pin descriptions ("pins"). A port named by a path other than the
// device's own adds ", device /dev/ttyUSB0".
std::string moduleLine(const FoundModule& module);
QJsonObject moduleObject(const FoundModule& module);
// The same for scan --tsv: model, port, speed and identity, in that order.
std::vector<std::string> moduleFields(const FoundModule& module);

// A port that did not open: "COM3 could not be opened: busy, held by pid 42
// (tarvolin)", and as JSON its port, state ("busy") and reason.
std::string notOpenedText(const std::string& port, const OpenFailure& failure);
QJsonObject notOpenedObject(const std::string& port, const OpenFailure& failure);
// A port table without a port: why, and how to name one ("no port listed:
// the system has no serial port; name one in ZD6AX_PORTS, ...").
std::string noPortText(DeviceAccess& access);
// A port that did not open, its failure with the device path where the
// failure does not say it ("missing" becomes "missing (/dev/ttyUSB0)").
OpenFailure failureAt(const OpenFailure& failure, const std::string& path);
// A module that answered with an identity the catalogue does not know.
std::string unknownIdentityText(const std::string& port, const std::string& identity);

// The module a command works on, from finding it to letting it go: a scan
// (or the one port of --port), auto mode switched off only where a command
// needs it, and at the end the module's auto mode as it was found and the
// port closed, however the command ended.
class ModuleSession {
public:
    ModuleSession(DeviceAccess& access, const StopRequest& stop, Output& out)
        : m_access(access), m_control(access.control()), m_stop(stop), m_out(out) {}
    // Lets go of the module if finish() has not.
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Finds the module the way `run` asks: a scan, or its --port (at its
    // --speed, or at each speed of the scan's list). An exit code, its error
    // already reported; Done leaves the port open at the module's speed and
    // module() set.
    int find(const Invocation& run);
    const FoundModule& module() const { return *m_module; }

    // For a command that needs auto mode off: asks the module for its auto
    // mode and switches it off if it is on (or does not say). Done or
    // ModuleFailed, the error reported (with --json, `keys` go with it).
    int autoModeOff(const QJsonObject& keys = {});
    // A session's `auto on|off`: switched as asked, while finish() still
    // puts back the mode the module was found in.
    Access setAutoMode(bool on);

    // A pin write of a command that switched auto mode off. Refused with
    // "auto mode on" all the same (the module did not hear the switch, or
    // went back to its auto mode), the module is asked, and where it is in
    // auto mode, the switch is sent again, once per refused write, before
    // the refusal is reported; the write itself is not repeated.
    Access writePin(uint8_t pin, uint8_t value);

    // The auto mode as found, if a command changed it, then the port closed.
    // Done, or ModuleFailed when the auto mode could not be put back: when no
    // reply, a late one included, said it is back.
    int finish();

private:
    bool autoModeRequest(const std::function<bool()>& request);
    bool sendAutoMode(bool on);
    void learnFoundAutoMode();
    int findOnPort(int16_t port, const std::string& name, const std::optional<std::string>& speed);
    int scan();
    // The scan's step stopped on an error: reported, NotFound.
    int scanStopped(const std::string& error);
    void noteUnknown(const std::string& port, const discovery::PortProbe& probe);

    DeviceAccess& m_access;
    ZD6Ax& m_control;
    const StopRequest& m_stop;
    Output& m_out;
    std::optional<FoundModule> m_module;
    // The module's auto mode when first asked, and as last switched.
    std::optional<bool> m_foundAutoMode;
    std::optional<bool> m_autoMode;
    bool m_finished = false;
};
