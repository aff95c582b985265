#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/frame_codec.h"

// A module played by the test on the master side of a pseudo-terminal. The
// control opens the slave path; a thread here decodes every request and
// writes back whatever the responder returns (a reply, events, noise, or
// nothing). The control itself stays on the test's thread.
class PtyPeer {
public:
    using Responder = std::function<std::vector<uint8_t>(const codec::Request&)>;

    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& slavePath() const { return m_slavePath; }

    void setResponder(Responder responder);
    // Answers every request with STATUS 0 and the given data.
    void answerAll(std::vector<uint8_t> data = {});
    // Answers go out one byte per character time at the speed the control
    // set, as a module on a real line would send them.
    void setPaced(bool paced) { m_paced = paced; }

    // Bytes straight to the control, from the test's thread.
    void send(const std::vector<uint8_t>& bytes);

    std::vector<codec::Request> requests() const;
    // Waits (polling, up to `timeout`) until at least n requests came in.
    bool waitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The line speed the control set, read on the master side.
    speed_t speed() const;

    // The module vanishes: the master side is closed for good.
    void closeMaster();
    // The module vanishes by itself on the first request for which `when`
    // holds, instead of answering it; send() does nothing after that.
    void hangUpOn(std::function<bool(const codec::Request&)> when);

    static std::vector<uint8_t> reply(const codec::Request& request, uint8_t status,
                                      std::vector<uint8_t> data = {});
    static std::vector<uint8_t> interrupt(uint8_t pin);

private:
    void run();
    void sendPaced(const std::vector<uint8_t>& bytes);

    std::atomic<int> m_master{-1};
    std::string m_slavePath;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Responder m_responder;
    std::function<bool(const codec::Request&)> m_hangUpOn;
    std::vector<codec::Request> m_requests;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paced{false};
    std::thread m_thread;
};
