#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/auto_mode_owed.h"
#include "control/open_error.h"
#include "control/port_facts.h"
#include "control/port_table.h"
#include "device/ZD6Ax.h"

// The device control as tarvolin-cli drives it. Every request to a module
// goes through the panel's ZD6Ax; beside it, what a script has to be told and
// the panel never shows: why a port did not open, where a port leads and
// what it is, which port list entries were refused and which system ports
// skipped, which pin raised an interrupt, and what likely made a module's
// answers late; and a port named by its device path.
class DeviceAccess {
public:
    virtual ~DeviceAccess() = default;

    virtual ZD6Ax& control() = 0;
    // Why the latest open request left the port closed; ok() after one that
    // opened it.
    virtual OpenFailure lastOpenFailure() = 0;
    // The device behind the current port number; "" where there is none.
    virtual std::string devicePath() = 0;
    // The entries of the control's port list that it did not take, and why.
    virtual std::vector<PortTable::Rejected> rejectedPorts() = 0;
    // Where the port table came from: "ZD6AX_PORTS" or "system".
    virtual std::string portSource() = 0;
    // While OnIRQ runs: the pin the interrupt came from, if the module named it.
    virtual std::optional<uint8_t> interruptPin() = 0;

    // The module's replies about its auto mode so far, those that came too
    // late for their request included: how many, and whether the latest
    // said it is on.
    virtual AutoModeHeard autoModeHeard() = 0;
    // The system's ports that a scan passes over (the console, ports other
    // programs hold), and why.
    virtual std::vector<PortTable::Skipped> skippedPorts() = 0;
    // A port number for a device named by its path (--port /dev/ttyUSB0).
    virtual int16_t namePort(const std::string& path) = 0;
    // What the system says the device behind a port number is.
    virtual PortFacts portFacts(int16_t port) = 0;
    // Each port where a module's answer did not come in time behind a slow
    // USB adapter, with the likely cause, once.
    virtual std::vector<std::string> lateAnswers() = 0;
};

// A fresh control of its own, for work on another thread: each port that
// `scan --all` tries at the same time gets one.
using DeviceAccessFactory = std::function<std::unique_ptr<DeviceAccess>()>;
