#pragma once

#include <cstdint>
#include <string>

// "COM3" for port number 3. Built by appending: GCC 12 at -O3 warns falsely
// (-Wrestrict) about a literal prepended to a temporary string.
inline std::string portName(int32_t port) {
    std::string name = "COM";
    name += std::to_string(port);
    return name;
}
