/*
 * Puts one serial control behind the DeviceAccess interface, so that commands reach the real port
 * without naming its class. Calls go straight to the control, or to the port table it holds, and
 * no state is kept here besides, so an answer such as the last open failure describes the control
 * as it is at that moment.
 */
#pragma once

#include "cli/device_access.h"
#include "control/serial_control.h"

// DeviceAccess over the real serial control, which it owns.
class SerialAccess : public DeviceAccess {
public:
    // The system's ports and their users as `roots` show them.
    explicit SerialAccess(SystemRoots roots = {}) : m_control(nullptr, std::move(roots)) {}

    // The reference holds only as long as this object lives.
    ZD6Ax& control() override { return m_control; }
    OpenFailure lastOpenFailure() override { return m_control.lastOpenFailure(); }
    std::string devicePath() override { return m_control.devicePath(); }
    std::vector<PortTable::Rejected> rejectedPorts() override { return m_control.portTable().rejected(); }
    std::string portSource() override { return m_control.portTable().source(); }
    std::optional<uint8_t> interruptPin() override { return m_control.interruptPin(); }
    AutoModeHeard autoModeHeard() override { return m_control.autoModeHeard(); }
    std::vector<PortTable::Skipped> skippedPorts() override { return m_control.portTable().skipped(); }
    int16_t namePort(const std::string& path) override { return m_control.namePort(path); }
    PortFacts portFacts(int16_t port) override { return m_control.portFacts(port); }
    std::vector<std::string> lateAnswers() override { return m_control.lateAnswers(); }

private:
    SerialControl m_control;
};
