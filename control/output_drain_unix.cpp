#include "control/output_drain.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <chrono>
#include <thread>

bool drainOutput(PortClaim::Handle handle, int64_t timeoutMs) {
    // tcdrain would wait without a bound; the queue is looked at instead.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int queued = 0;
        if (::ioctl(static_cast<int>(handle), TIOCOUTQ, &queued) != 0) return false;
        if (queued <= 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
