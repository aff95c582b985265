#pragma once

namespace platform {

// Positions and sizes of the window are kept in twips (1/1440 inch).
struct TwipsRect {
    int left;
    int top;
    int width;
    int height;
    friend bool operator==(const TwipsRect&, const TwipsRect&) = default;
};

struct PixelRect {
    int x;
    int y;
    int width;
    int height;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

constexpr int TwipsPerInch = 1440;

// Rounds to the nearest pixel; at 96 dpi every multiple of 15 twips is exact.
constexpr int twipsToPixels(int twips, double dpi = 96.0) {
    const double px = twips * dpi / TwipsPerInch;
    return static_cast<int>(px >= 0 ? px + 0.5 : px - 0.5);
}

constexpr PixelRect toPixels(const TwipsRect& r, double dpi = 96.0) {
    return PixelRect{twipsToPixels(r.left, dpi), twipsToPixels(r.top, dpi),
                     twipsToPixels(r.width, dpi), twipsToPixels(r.height, dpi)};
}

}  // namespace platform
