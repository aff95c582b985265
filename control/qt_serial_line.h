#pragma once

#include <QSerialPort>
#include <functional>
#include <memory>
#include <string>

#include "control/open_error.h"
#include "control/port_claim.h"
#include "control/port_line.h"

// A serial line over QSerialPort, used blocking on the calling thread: 8N1, no
// flow control, opened exclusively: the device is claimed first (resolved,
// checked to be a terminal, locked; see PortClaim), then Qt opens the
// device's own path and adds its lock file and TIOCEXCL. The control's line
// on Unix.
//
// Qt notices a vanished device late: reads just come back empty and only a
// write fails. hungUp() asks the kernel directly (deviceHungUp).
class QtSerialLine : public PortLine {
public:
    // Bytes Qt may hold for us before it stops reading the device, so a
    // flood on the line cannot grow the buffer without bound.
    static constexpr qint64 ReadBufferBytes = 64 * 1024;

    QtSerialLine();
    ~QtSerialLine() override;

    OpenFailure open(const std::string& path, int baud) override;
    bool setBaud(int baud) override;
    void close() override;
    bool isOpen() const override;

    // Qt emits readyRead and errorOccurred from the event loop, and also
    // synchronously from inside the waits below.
    void setNotify(std::function<void()> notify) override { m_notify = std::move(notify); }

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
