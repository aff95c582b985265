#pragma once

#include <QIcon>

namespace platform::qt {

// The program's own icon, the window's and the application's: the 32 x 32
// drawing in 256 colours, with the desktop's renderings of the same drawing
// in 16, 24, 48, 64 and 128 pixels for docks, task switchers and scaled
// title bars.
QIcon applicationIcon();

}  // namespace platform::qt
