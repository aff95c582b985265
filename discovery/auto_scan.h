#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/ZD6Ax.h"
#include "discovery/port_probe.h"

namespace discovery {

// The line speeds a scan tries, in this order, as the control takes them.
inline constexpr std::string_view SpeedList = "19200;38400;9600";
// The same as a list, in the same order.
const std::vector<std::string>& scanSpeeds();
// What the panel tells the user when a scan found nothing.
inline constexpr const char* NotFoundText = "No ZD6/TKV350A on serial prot!!";
inline constexpr int CloseBeforeScanMs = 100;
inline constexpr int CloseBeforePortMs = 150;
inline constexpr int16_t LastPortIndex = 255;

// The port number in a port name such as "COM3": the leading number of the
// text from the 4th character on, rounded half to even. 0 where there is none;
// nullopt where it does not fit a 16-bit signed integer.
std::optional<int16_t> portNumberFromName(std::string_view name);

// The port that the control's table lists at `index`: the number its name
// gives, where that is above 0. The scan walks the indices 0 to LastPortIndex
// this way, one index at a time.
std::optional<int16_t> listedPortAt(ZD6Ax& control, int16_t index);
// Every port the table lists, in the order of its indices.
std::vector<int16_t> listedPorts(ZD6Ax& control);

// A blocking sleep of the caller's choice: the scan waits only through it.
using Sleep = std::function<void(int milliseconds)>;
// Told what each port with a number above 0 showed, right after its speeds
// were tried and before it is closed, while the control still holds what
// that port's last open request left. A probe with an error is the last.
using PortTried = std::function<void(int16_t port, const PortProbe& probe)>;

// Finds a module on any port the control lists, at any speed of the speed
// list, and names it through the model catalogue. Runs on the calling thread;
// closes an open port first. Without a match the port is closed and the
// result empty; a stop request ends it the same way, and so does a port
// whose probe stopped on an error (told to `portTried`).
std::optional<Finding> autoScan(ZD6Ax& control, const Sleep& sleep,
                                const StopRequested& stopRequested = {},
                                const PortTried& portTried = {});

}  // namespace discovery
