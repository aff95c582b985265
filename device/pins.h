#pragma once

#include <cstdint>

// The module's pins, numbered 0 to Count - 1, and the values a pin write sets
// and a pin read reports. The panel, tarvolin-cli and the emulator all count
// and judge pins by these.
namespace pins {

inline constexpr uint8_t Count = 12;

inline constexpr uint8_t Low = 0;
inline constexpr uint8_t High = 1;
// An input: it floats, and reads the level something outside drives it to.
inline constexpr uint8_t Released = 2;

}  // namespace pins
