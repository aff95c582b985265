#pragma once

#include <QFont>

#include "platform/controls.h"

namespace platform::qt {

// The window's captions were sized for an 8.25 pt "MS Sans Serif". Where that
// family is missing, Qt would take the desktop's sans serif, which is wider
// and clips them; instead a family with Arial's widths stands in, the first
// one installed of a fixed list. Registered once per program, before the first
// font is resolved; a control's font still names the family it asked for.
void useLayoutFontSubstitutes();

// The font every control of the window uses unless it names its own.
QFont windowFont();

// A font a control names (the headings); the family goes through the same
// substitution.
QFont namedFont(const FontSpec& setup);

}  // namespace platform::qt
