#pragma once

namespace platform::process {

// True when Qt will find somewhere to show the window: a display server to
// connect to, or a platform asked for (QT_QPA_PLATFORM, -platform) that needs
// none, such as offscreen. Without one Qt aborts while the application is
// made, so the program asks first. `argv` as main() got it.
bool displayAvailable(int argc, char* argv[]);

}  // namespace platform::process
