#pragma once

#include <cstdint>

#include "control/port_claim.h"

// Waits until the output that the system still holds for the device has
// gone out on the line, for at most `timeoutMs`; true when it has. A line
// closes only after this: a request written just before the close (the
// auto-mode switch at the end) reaches the module instead of being dropped
// with the port. Without flow control a line always sends, so the wait is
// only a few character times; the bound keeps a stalled device from
// holding the close.
//
// Unix (output_drain_unix.cpp): the driver's output queue (TIOCOUTQ).
// Windows (output_drain_win.cpp): the port's output queue (ClearCommError).
bool drainOutput(PortClaim::Handle handle, int64_t timeoutMs);

// How long a close waits for the output queue to empty: the longest frame
// takes 88 ms on the wire at 9600 bit/s.
inline constexpr int64_t DrainTimeoutMs = 200;
