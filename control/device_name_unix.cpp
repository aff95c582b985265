/*
 * Judges a name by its first character alone, without consulting the file system.
 */
#include "control/device_name.h"

bool isAbsoluteDeviceName(std::string_view name) { return !name.empty() && name.front() == '/'; }

bool backslashEscapes(std::string_view) { return true; }
