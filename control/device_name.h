#pragma once

#include <string>
#include <string_view>

// How device names are written where the program runs.

// A name that means the same device whatever the working folder: on Unix an
// absolute path ("/dev/ttyUSB0"), on Windows a name in the device namespace
// ("\\.\COM7"). The control opens names exactly as written and refuses any
// other, so that nothing is looked up relative to a folder the user did not
// name.
bool isAbsoluteDeviceName(std::string_view name);

// Whether a backslash in a port list takes the character after it (`rest`
// starts there) as it is. On Unix it always does; on Windows, where the
// backslash separates a path's parts, only before a comma or a blank.
bool backslashEscapes(std::string_view rest);

// The same text for two names of one device, so that a port list can refuse
// a device listed twice: on Unix the device a path leads to (links followed),
// or the path itself where nothing is there yet; on Windows the name in
// upper case, as the system compares them.
std::string deviceKey(std::string_view name);

// A device name as a user would list it, for messages: "/dev/ttyUSB0",
// "\\.\COM1".
std::string_view exampleDeviceName();
