#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "control/open_error.h"

// Takes a serial device for this process alone, as far as the system allows,
// before the line opens it.
//
// On Unix (port_claim_unix.cpp) the path must be absolute; its bytes go to
// the system unchanged (whatever their encoding) and it is resolved to the
// device it names, links and all. A folder, a regular file, a FIFO or a
// socket is refused without being opened; a character device that is no
// terminal (/dev/null) is refused once opened. The device is then given an
// exclusive advisory lock: that lock belongs to this open of the device and
// holds against any other process that asks for it, under any name of the
// same device and also as root, which the device's exclusive flag (TIOCEXCL)
// does not stop. Nothing can tell of a program that opened the device without
// taking any lock: it is not noticed, and both then read from the same line.
//
// On Windows (port_claim_win.cpp) the name must be in the device namespace
// (\\.\COM7). The port is opened without sharing, for overlapped I/O: the
// system then refuses it to every other program until it is released, and
// a port held by another program is refused as busy. A file, a pipe or a
// device that is no serial port is refused once opened. The claim's handle
// is the one the line reads and writes.
class PortClaim {
public:
    // An open device: a file descriptor on Unix, a HANDLE on Windows.
    using Handle = intptr_t;
    static constexpr Handle NoHandle = -1;

    PortClaim() = default;
    ~PortClaim() { release(); }
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    PortClaim(PortClaim&& other) noexcept
        : m_handle(std::exchange(other.m_handle, NoHandle)),
          m_devicePath(std::move(other.m_devicePath)),
          m_device(other.m_device) {}
    PortClaim& operator=(PortClaim&& other) noexcept {
        if (this != &other) {
            release();
            m_handle = std::exchange(other.m_handle, NoHandle);
            m_devicePath = std::move(other.m_devicePath);
            m_device = other.m_device;
        }
        return *this;
    }

    // ok() when the device is ours now; otherwise why not: missing,
    // permission denied, busy (with its holder), not a terminal (with what it
    // is), ...
    OpenFailure take(const std::string& path);
    void release();

    bool held() const { return m_handle != NoHandle; }
    // The device's own path, every link resolved ("/dev/pts/3"); on Windows
    // the name it was taken by.
    const std::string& devicePath() const { return m_devicePath; }
    Handle handle() const { return m_handle; }
    // Whether `handle` is open on the claimed device.
    bool isSameDevice(Handle handle) const;

    // Who holds the device by a lock the system or a lock file records:
    // "held by pid 42 (tarvolin)", or "holder unknown" (always on Windows,
    // which does not say who has a port open).
    static std::string holderOf(const std::string& devicePath);

private:
    Handle m_handle = NoHandle;
    std::string m_devicePath;
    uint64_t m_device = 0;
};
