#include "platform/qt/display.h"

namespace platform::qt {

// A Windows program always has its desktop to show a window on.
bool displayAvailable(int, char*[]) { return true; }

}  // namespace platform::qt
