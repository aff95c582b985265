#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

class frmMain;

namespace discovery {

// The line speeds a scan tries, in this order, as the control takes them.
inline constexpr std::string_view SpeedList = "19200;38400;9600";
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

// Finds a module on any listed port at any speed, names it in the caption,
// switches its auto mode off, relabels the rows and reads every pin. Runs to
// its end on the calling thread and always leaves "Auto Scan" enabled.
void autoScan(frmMain& form);

}  // namespace discovery
