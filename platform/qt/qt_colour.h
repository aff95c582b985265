#pragma once

#include <QColor>
#include <QPalette>

#include "platform/colour.h"

class QWidget;

namespace platform::qt {

// A colour word as Qt shows it. System colours come from `palette`, the
// widget's own default palette, so that button face is the normal background.
QColor toQColor(ColourWord word, const QPalette& palette);

// Button face is a control's normal background: a widget in that colour
// paints nothing and shows its container's background, as the controls
// around it do.
constexpr bool isNormalBackground(ColourWord word) { return word == colour::ButtonFace; }

// Gives one role of a widget's palette a colour. A widget that shows that
// colour already keeps the palette it inherits: most controls are built in
// their standard colours, and a palette of their own would only cost a
// resolve and a repaint each.
void setPaletteColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

}  // namespace platform::qt
