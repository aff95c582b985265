#pragma once

#include "cli/device_access.h"
#include "cli/invocation.h"
#include "cli/line_source.h"
#include "cli/output.h"
#include "cli/stop_request.h"

// What one run works with: the control (and a maker of more, for scan --all),
// the stop request, where results go and, for a session, where its commands
// come from.
struct CommandContext {
    DeviceAccess& access;
    DeviceAccessFactory makeAccess;
    StopRequest& stop;
    Output& out;
    LineSource* input = nullptr;
};

// Runs one checked command line and returns its exit code. Every result goes
// to the output, every error to standard error (and with --json as an object
// to standard output too).
int runCommand(const Invocation& run, CommandContext& context);
