#pragma once

namespace platform::qt {

// Does once, ahead, the slow part of a program's first warning box: the style
// looks its exclamation icon up in the desktop's icon theme first, which
// reads and parses the theme's index (several milliseconds; Qt keeps it
// afterwards). The box itself shows exactly what it would have shown.
void prepareWarningBox();

}  // namespace platform::qt
