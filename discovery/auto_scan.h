#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "device/ZD6Ax.h"

namespace discovery {

// The line speeds a scan tries, in this order, as the control takes them.
inline constexpr std::string_view SpeedList = "19200;38400;9600";
// What the panel tells the user when a scan found nothing.
inline constexpr const char* NotFoundText = "No ZD6/TKV350A on serial prot!!";
inline constexpr int CloseBeforeScanMs = 100;
inline constexpr int CloseBeforePortMs = 150;
inline constexpr int16_t LastPortIndex = 255;

// The port number in a port name such as "COM3": the leading number of the
// text from the 4th character on, rounded half to even. 0 where there is none;
// nullopt where it does not fit a 16-bit signed integer.
std::optional<int16_t> portNumberFromName(std::string_view name);

// The identity text up to its first space.
std::string_view identityWord(std::string_view identityText);

// What a scan found. The control is left open on that port at that speed.
struct Finding {
    std::string modelWord;
    std::string pinDescriptions;  // the model's set, entry k for pin k
    int32_t port = 0;             // PortNumber as the control reports it afterwards
    std::string speed;            // the speed text that found it
    std::string identity;         // the whole identity text the module gave
};

// A number from the control that does not fit where the scan needs it. The
// scan stops at once and leaves the port as it was at that moment.
struct ScanError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A blocking sleep of the caller's choice: the scan waits only through it.
using Sleep = std::function<void(int milliseconds)>;
// Asked before each port index and each speed; true ends the scan early, with
// the port closed and nothing found.
using StopRequested = std::function<bool()>;

// Finds a module on any port the control lists, at any speed of the speed
// list, and names it through the model catalogue. Runs on the calling thread;
// closes an open port first. Without a match the port is closed and the
// result empty. Throws ScanError (see there).
std::optional<Finding> autoScan(ZD6Ax& control, const Sleep& sleep,
                                const StopRequested& stopRequested = {});

}  // namespace discovery
