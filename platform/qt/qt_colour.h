#pragma once

#include <QColor>
#include <QPalette>

#include "platform/colour.h"

namespace platform::qt {

// A colour word as Qt shows it. System colours come from `palette`, the
// widget's own default palette, so that button face is the normal background.
QColor toQColor(ColourWord word, const QPalette& palette);

}  // namespace platform::qt
