#pragma once

#include <cstdint>

namespace platform {

// A colour word as the panel stores it: 0x00BBGGRR (red in the low byte), or,
// with the high bit set, the index of a system colour in the low byte.
using ColourWord = uint32_t;

namespace colour {
constexpr ColourWord Green = 0x0000FF00;
constexpr ColourWord Red = 0x000000FF;
constexpr ColourWord Grey = 0x00808080;
constexpr ColourWord Blue = 0x00FF0000;
constexpr ColourWord White = 0x00FFFFFF;
constexpr ColourWord SystemBit = 0x80000000;
constexpr ColourWord ButtonFace = SystemBit | 15;  // 0x8000000F
}  // namespace colour

constexpr bool isSystemColour(ColourWord c) { return (c & colour::SystemBit) != 0; }
constexpr int systemColourIndex(ColourWord c) { return static_cast<int>(c & 0xFF); }

struct Rgb {
    int red;
    int green;
    int blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Only meaningful for words without the system bit.
constexpr Rgb toRgb(ColourWord c) {
    return Rgb{static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
               static_cast<int>((c >> 16) & 0xFF)};
}

}  // namespace platform
