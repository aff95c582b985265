/*
 * Plays the device end of a pseudo-terminal. A background thread polls the master, feeds what it
 * reads to a frame decoder, records each request and writes back what the responder returns. The
 * test's thread shares the responder, the hang-up condition and the request list with it under one
 * mutex, while the descriptor and the flags are atomics.
 */
#include "tests/support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

PtyPeer::PtyPeer() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    m_slavePath = ::ptsname(m_master);
    // Started last, since run() polls m_master at once.
    m_thread = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer() { closeMaster(); }

// The join comes before the close so that run() is never left polling a closed descriptor. A
// second call, such as the destructor's after a test's own, finds no thread to join and -1 in
// m_master, and does nothing.
void PtyPeer::closeMaster() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (const int master = m_master.exchange(-1); master >= 0) ::close(master);
}

void PtyPeer::hangUpOn(std::function<bool(const codec::Request&)> when) {
    std::lock_guard lock(m_mutex);
    m_hangUpOn = std::move(when);
}

void PtyPeer::setResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void PtyPeer::answerAll(std::vector<uint8_t> data) {
    setResponder([data](const codec::Request& request) { return reply(request, 0, data); });
}

// Repeats after a short or interrupted write. Any other failure drops the rest without telling the
// caller.
void PtyPeer::send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::vector<codec::Request> PtyPeer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// The count covers every request since construction, so ones already received satisfy the wait at
// once. False means the timeout passed first.
bool PtyPeer::waitForRequests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

speed_t PtyPeer::speed() const {
    termios attributes{};
    if (::tcgetattr(m_master, &attributes) != 0) return B0;
    return ::cfgetospeed(&attributes);
}

std::vector<uint8_t> PtyPeer::reply(const codec::Request& request, uint8_t status, std::vector<uint8_t> data) {
    return codec::encode(codec::Reply{request.seq, request.cmd, status, std::move(data)});
}

std::vector<uint8_t> PtyPeer::interrupt(uint8_t pin) { return codec::encode(codec::Event{1, {pin}}); }

void PtyPeer::sendPaced(const std::vector<uint8_t>& bytes) {
    int baud = 0;
    switch (speed()) {
    case B9600: baud = 9600; break;
    case B19200: baud = 19200; break;
    case B38400: baud = 38400; break;
    case B57600: baud = 57600; break;
    case B115200: baud = 115200; break;
    default: baud = 9600; break;
    }
    // Ten bits per character, start and stop bit included: at 9600 baud 10,000,000,000 / 9600
    // gives 1,041,666 ns. Speeds not listed above, B0 among them, are paced as 9600.
    const auto character = std::chrono::nanoseconds(10'000'000'000LL / baud);
    auto due = std::chrono::steady_clock::now();
    for (const uint8_t b : bytes) {
        // Counted from the previous due time, not from now, so a late wake-up does not add to the
        // length of the whole answer.
        due += character;
        std::this_thread::sleep_until(due);
        send({b});
    }
}

void PtyPeer::run() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto nowMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    codec::FrameDecoder decoder;
    std::vector<uint8_t> buffer(4096);
    while (!m_stop) {
        pollfd fd{m_master, POLLIN, 0};
        // The 10 ms limit lets an idle thread notice m_stop soon, which closeMaster() waits for.
        const int ready = ::poll(&fd, 1, 10);
        if (ready <= 0) continue;
        if (!(fd.revents & POLLIN)) {
            // No slave open: the master reports a hang-up until one is.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
        if (n <= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        decoder.feed(std::span(buffer.data(), static_cast<size_t>(n)), nowMs());
        // One read may complete several frames or none; a partial one stays in the decoder for the
        // next read.
        while (const auto body = decoder.next()) {
            const auto message = codec::parseBody(*body);
            const auto* request = message ? std::get_if<codec::Request>(&*message) : nullptr;
            if (!request) continue;
            std::vector<uint8_t> answer;
            bool hangUp = false;
            {
                // Both callbacks run under the lock, so they must not call requests(),
                // setResponder() or anything else that takes m_mutex.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(*request);
                hangUp = m_hangUpOn && m_hangUpOn(*request);
                if (m_responder && !hangUp) answer = m_responder(*request);
            }
            m_changed.notify_all();
            // The request is already recorded and announced here, so waitForRequests() still sees
            // the one that caused the hang-up.
            if (hangUp) {
                ::close(m_master.exchange(-1));
                return;
            }
            if (m_paced)
                sendPaced(answer);
            else
                send(answer);
        }
    }
}
