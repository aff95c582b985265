#pragma once

#include <string>
#include <sys/types.h>

#include "control/open_error.h"

// Takes a serial device for this process alone, as far as the system allows,
// before the serial library opens it.
//
// The path must be absolute; its bytes go to the system unchanged (whatever
// their encoding) and it is resolved to the device it names, links and all.
// A folder, a regular file, a FIFO or a socket is refused without being
// opened; a character device that is no terminal (/dev/null) is refused once
// opened. The device is then locked with flock(LOCK_EX): that lock belongs to
// this open of the device and holds against any other process that asks for
// it, under any name of the same device and also as root, which the
// device's exclusive flag (TIOCEXCL) does not stop.
//
// Nothing can tell of a program that opened the device without taking any
// lock: it is not noticed, and both then read from the same line.
class PortClaim {
public:
    PortClaim() = default;
    ~PortClaim();
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    PortClaim(PortClaim&& other) noexcept;
    PortClaim& operator=(PortClaim&& other) noexcept;

    // ok() when the device is ours now; otherwise why not: missing,
    // permission denied, busy (with its holder), not a terminal (with what it
    // is), ...
    OpenFailure take(const std::string& path);
    void release();

    bool held() const { return m_fd >= 0; }
    // The device's own path, every link resolved ("/dev/pts/3").
    const std::string& devicePath() const { return m_devicePath; }
    int descriptor() const { return m_fd; }
    // Whether `fd` is open on the claimed device.
    bool isSameDevice(int fd) const;

    // Who holds the device by a lock the system or a lock file records:
    // "held by pid 42 (tarvolin)", or "holder unknown".
    static std::string holderOf(const std::string& devicePath);

private:
    int m_fd = -1;
    std::string m_devicePath;
    dev_t m_device = 0;
};
