#pragma once

#include <QtGlobal>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/pins.h"
#include "tests/support/pty_peer.h"

namespace cli_test {

// A TKV350A played by the test on a pty, with faults no healthy module has:
// every write of pin 4 is refused with status 3, every read of pin 7 goes
// unanswered, every read of pin 8 is answered "done" without its value. It
// answers at whatever speed the control sets.
class QuirkyModule {
public:
    QuirkyModule();
    const std::string& slavePath() const { return m_peer.slavePath(); }
    // The requests after the last identity check, as "cmd data..." in hex.
    std::vector<std::string> requestsAfterIdentity() const;
    // Leaves the next request to switch auto mode on unanswered.
    void dropNextAutoModeOn() { m_dropAutoModeOn = true; }
    // Answers every auto-mode query "done" without saying the mode.
    void shortenAutoModeQueries() { m_shortAutoModeQueries = true; }
    // Sends `signal` to the process named by signalTarget() as the next pin
    // write comes in, before the module answers it: the signal lands while
    // the control waits. The write waits for the target to be named.
    void signalOnNextWrite(int signal);
    void signalTarget(qint64 pid);

private:
    std::vector<uint8_t> answer(const codec::Request& request);
    void sendArmedSignal();

    PtyPeer m_peer;
    std::array<uint8_t, pins::Count> m_pins = [] {
        std::array<uint8_t, pins::Count> released;
        released.fill(pins::Released);
        return released;
    }();
    bool m_autoMode = true;
    std::atomic<bool> m_dropAutoModeOn{false};
    std::atomic<bool> m_shortAutoModeQueries{false};
    std::mutex m_signalMutex;
    std::condition_variable m_targetNamed;
    int m_signal = 0;
    qint64 m_target = 0;
};

}  // namespace cli_test
