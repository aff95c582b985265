#include "platform/process/display.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::process {

namespace {

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// The platform list asked for: Qt's -platform option (also spelled
// --platform) before QT_QPA_PLATFORM. Empty when nothing is asked for.
std::string_view requestedPlatforms(int argc, char* argv[]) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    }
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    return variable ? variable : "";
}

// X11 (xcb) and Wayland need a display server; offscreen, minimal, vnc,
// eglfs and linuxfb do not. Qt tries a list ("wayland;xcb") in turn, each
// entry a plugin name with ":options" after it, and nothing asked for means
// its default, xcb or wayland.
bool needsDisplayServer(std::string_view platforms) {
    while (!platforms.empty()) {
        const size_t end = platforms.find(';');
        std::string_view entry = platforms.substr(0, end);
        platforms = end == std::string_view::npos ? std::string_view{} : platforms.substr(end + 1);
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty() && !entry.starts_with("xcb") && !entry.starts_with("wayland")) return false;
    }
    return true;
}

}  // namespace

bool displayAvailable(int argc, char* argv[]) {
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("WAYLAND_SOCKET")) return true;
    return !needsDisplayServer(requestedPlatforms(argc, argv));
}

}  // namespace platform::process
