#pragma once

#include "cli/device_access.h"
#include "cli/line_source.h"
#include "cli/output.h"
#include "cli/stop_request.h"
#include "control/clock.h"

// What one run works with: the control (and a maker of more, for scan --all),
// the stop request, where results go, the clock that times a watch and, for
// a session, where its commands come from.
struct CommandContext {
    DeviceAccess& access;
    DeviceAccessFactory makeAccess;
    StopRequest& stop;
    Output& out;
    const Clock& clock;
    LineSource* input = nullptr;
};
