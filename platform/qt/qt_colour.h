#pragma once

#include <QColor>
#include <QPalette>

#include "platform/colour.h"

namespace platform::qt {

// A colour word as Qt shows it. System colours come from `palette`, the
// widget's own default palette, so that button face is the normal background.
QColor toQColor(ColourWord word, const QPalette& palette);

// Button face is a control's normal background: a widget in that colour
// paints nothing and shows its container's background, as the controls
// around it do.
constexpr bool isNormalBackground(ColourWord word) { return word == colour::ButtonFace; }

}  // namespace platform::qt
