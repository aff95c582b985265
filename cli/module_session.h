#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/invocation.h"
#include "cli/stop_signal.h"
#include "device/ZD6Ax.h"
#include "discovery/auto_scan.h"

// "COM3" for port number 3.
inline std::string portName(int32_t port) { return "COM" + std::to_string(port); }

// The module a command works on, from finding it to letting it go: a scan
// (or the one port of --port), auto mode switched off only where a command
// needs it, and at the end the module left as it was found and the port
// closed, however the command ended.
class ModuleSession {
public:
    ModuleSession(ZD6Ax& control, const StopSignal& stop) : m_control(control), m_stop(stop) {}
    // Lets go of the module if finish() has not.
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Finds the module the way `run` asks: a scan, or its --port (at its
    // --speed, or at each speed of the scan's list). An exit code; Done
    // leaves the port open at the module's speed and module() set.
    int find(const Invocation& run);
    const discovery::Finding& module() const { return *m_module; }

    // Asks the module for its auto mode and switches it off if it is on (or
    // does not say); finish() switches it back on. Done or ModuleFailed.
    int autoModeOff();

    // Auto mode back on if autoModeOff() switched it off, then the port
    // closed. Done, or ModuleFailed when auto mode could not be restored.
    int finish();

    // Tries of a request about auto mode that goes unanswered.
    static constexpr int AutoModeAttempts = 3;

private:
    bool autoModeRequest(const std::function<bool()>& request);
    int findOnPort(int16_t port, const std::optional<std::string>& speed);

    ZD6Ax& m_control;
    const StopSignal& m_stop;
    std::optional<discovery::Finding> m_module;
    bool m_restoreAutoMode = false;
    bool m_finished = false;
};
