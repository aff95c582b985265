#pragma once

#include <string>

// Where the control reads what the system tells of its serial devices: the
// kernel's device tree (sysfs), the folder of device nodes and the process
// table. The system's own by default; a test hands in folders it made, so
// that nothing of the machine it runs on is listed. (Unix; Windows asks its
// registry.)
struct SystemRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
};
