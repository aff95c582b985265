#pragma once

#include <QIcon>

namespace platform::qt {

// The program's own icon, 32 x 32 in 256 colours: the window's and the
// application's.
QIcon applicationIcon();

}  // namespace platform::qt
