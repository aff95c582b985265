#pragma once

#include <cstdint>

#include "device/ZD6Ax.h"

// The panel's pin commands: each turns one request into one or two calls of the
// device control and returns the control's result as a Boolean. None of them
// opens, checks or closes the port, waits or retries. The codes they send are
// device/protocol.h's: a pin read is command 18, a pin write 17.
namespace pin_commands {

// Reads pin `Index`. On success `bValue` receives the pin value; on failure it
// keeps what it held.
bool Quorv_DI(ZD6Ax& control, uint8_t Index, uint8_t& bValue);
// Drives pin `Index` to `bValue` (0 low, 1 high, 2 released).
bool Quorv_DO(ZD6Ax& control, uint8_t Index, const uint8_t& bValue);
// Writes the module's port byte (pins 0 to 7).
bool Quorv_SetPort(ZD6Ax& control, const uint8_t& bValue);
// Reads the module's port byte; the control stores it straight into `bValue`.
bool Quorv_GetPort(ZD6Ax& control, uint8_t& bValue);
// true switches the module's auto mode on, false off.
bool zdAutoMode(ZD6Ax& control, bool& bEnable);

}  // namespace pin_commands
