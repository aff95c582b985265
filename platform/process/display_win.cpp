#include "platform/process/display.h"

namespace platform::process {

// A Windows program always has its desktop to show a window on.
bool displayAvailable(int, char*[]) { return true; }

}  // namespace platform::process
