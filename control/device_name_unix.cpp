#include "control/device_name.h"

#include <sys/stat.h>

bool isAbsoluteDeviceName(std::string_view name) { return !name.empty() && name.front() == '/'; }

bool backslashEscapes(std::string_view) { return true; }

std::string deviceKey(std::string_view name) {
    const std::string path(name);
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return "path " + path;
    // Two device nodes of one device share its number; anything else is one
    // file under any name.
    if (S_ISCHR(file.st_mode)) return "device " + std::to_string(file.st_rdev);
    return "file " + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
}

std::string_view exampleDeviceName() { return "/dev/ttyUSB0"; }
