#include "platform/qt/qt_colour.h"

#include <QWidget>

namespace platform::qt {

namespace {
constexpr int ButtonFaceIndex = 15;
constexpr int ButtonTextIndex = 18;
}  // namespace

QColor toQColor(ColourWord word, const QPalette& palette) {
    if (isSystemColour(word)) {
        // The panel only uses button face and button text; any other system
        // colour falls back to the control background rather than to black.
        if (systemColourIndex(word) == ButtonTextIndex) return palette.color(QPalette::ButtonText);
        static_assert(ButtonFaceIndex == (colour::ButtonFace & 0xFF));
        return palette.color(QPalette::Button);
    }
    const Rgb rgb = toRgb(word);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

void setPaletteColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    if (widget->palette().color(role) == colour) return;
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

}  // namespace platform::qt
