#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/device_access.h"
#include "cli/stop_request.h"
#include "control/open_error.h"
#include "discovery/port_probe.h"

// What one port showed to `scan --all`.
struct PortOutcome {
    int16_t port = 0;
    std::optional<discovery::Finding> found;
    // Why it did not open at any speed; ok() when it opened.
    OpenFailure notOpened;
    std::string path;  // the device behind the port
    std::vector<std::string> unknownIdentities;
    std::string error;  // the scan step stopped on a number out of range
    std::vector<std::string> lateAnswers;  // DeviceAccess::lateAnswers() of its control
};

// Every port that `lister` names, each tried at every speed by the scan's
// step (discovery::probePort) on a control of its own from `make`, all at the
// same time, each on a thread of its own, and closed again. Outcomes in port
// order. A stop request ends each port before its next speed; the outcomes
// are then incomplete. The panel's scan stays as it is: one port after the
// other, on the window's thread.
std::vector<PortOutcome> probeEveryPort(DeviceAccess& lister, const DeviceAccessFactory& make,
                                        const StopRequest& stop);
