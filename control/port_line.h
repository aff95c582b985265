#pragma once

#include <functional>
#include <memory>
#include <string>

#include "control/open_error.h"
#include "control/serial_line.h"

// The serial line the control opens on a port: what the module link talks
// over, plus opening at a speed, changing speed, closing, and a call when
// something arrives while nobody waits. Each system has its own
// (makePortLine): Qt SerialPort on Unix, Win32 on Windows.
class PortLine : public SerialLine {
public:
    // ok() once the line is open; otherwise why it is not.
    virtual OpenFailure open(const std::string& path, int baud) = 0;
    // Changes the speed of the open line; stale input goes with the old speed.
    virtual bool setBaud(int baud) = 0;
    // Lets what was written go out to the line first (control/output_drain.h);
    // only output a stalled line cannot send in time is dropped.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Called on the control's thread, from its event loop, when bytes arrive
    // or the line fails while nobody waits; also from inside the line's own
    // waits. Receivers must only take note and post work.
    virtual void setNotify(std::function<void()> notify) = 0;
};

// The line of the system the program was built for (port_line_<system>.cpp).
std::unique_ptr<PortLine> makePortLine();
