#pragma once

#include <QSerialPort>
#include <functional>
#include <memory>
#include <string>

#include "control/open_error.h"
#include "control/port_claim.h"
#include "control/serial_line.h"

// A serial line over QSerialPort, used blocking on the calling thread: 8N1, no
// flow control, opened exclusively: the device is claimed first (resolved,
// checked to be a terminal, locked with flock; see PortClaim), then Qt opens
// the device's own path and adds its lock file and TIOCEXCL.
//
// Qt notices a vanished device late: reads just come back empty and only a
// write fails. hungUp() asks the kernel directly (poll for POLLHUP/POLLERR).
class QtSerialLine : public SerialLine {
public:
    // Bytes Qt may hold for us before it stops reading the device, so a
    // flood on the line cannot grow the buffer without bound.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;

    QtSerialLine();
    ~QtSerialLine() override;

    // ok() once the line is open; otherwise why it is not.
    OpenFailure open(const std::string& path, int baud);
    // Changes the speed of the open line; stale input goes with the old speed.
    bool setBaud(int baud);
    // Drops unsent output first, so closing never waits on a stalled line.
    void close();
    bool isOpen() const;

    // Called from the event loop when bytes arrive or the port reports an
    // error while nobody waits; and, as Qt emits synchronously, also from
    // inside the waits below. Receivers must only take note and post work.
    void setNotify(std::function<void()> notify) { m_notify = std::move(notify); }

    bool write(std::span<const uint8_t> bytes) override;
    Wait waitForData(int64_t timeoutMs) override;
    std::vector<uint8_t> read(size_t max) override;
    bool hungUp() override;

    // How long a write may take to reach the driver before it counts as failed.
    static constexpr int WriteTimeoutMs = 500;

private:
    PortClaim m_claim;
    std::unique_ptr<QSerialPort> m_port;
    std::function<void()> m_notify;
};
