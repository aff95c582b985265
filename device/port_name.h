#pragma once

#include <cstdint>
#include <string>

// "COM3" for port number 3: how the device control names its ports. Built by
// appending (see the note on GCC's warnings in CMakeLists.txt).
inline std::string portName(int32_t port) {
    std::string name = "COM";
    name += std::to_string(port);
    return name;
}
