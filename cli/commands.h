#pragma once

#include "cli/invocation.h"
#include "cli/output.h"
#include "cli/stop_signal.h"
#include "control/serial_control.h"

// Runs one checked command line on the serial control and returns its exit
// code. Every result goes to `out`, every error to standard error.
int runCommand(const Invocation& run, SerialControl& control, StopSignal& stop, const Output& out);
