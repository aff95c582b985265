/*
 * Speaks to a serial device through one non-blocking descriptor: bytes go out until all are
 * written, and come back either as decoded frame bodies or raw. open must succeed first, and it
 * drops whatever the decoder still held. readBody keeps an unfinished frame in the decoder between
 * calls, while readRaw reads past the decoder, so bytes it takes never reach a later readBody.
 */
#include "tests/support/pty_client.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "emulator/pty_line.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

int64_t msOf(Clock::time_point at) { return std::chrono::duration_cast<Ms>(at.time_since_epoch()).count(); }
Clock::time_point atMs(int64_t ms) { return Clock::time_point(std::chrono::duration_cast<Clock::duration>(Ms(ms))); }

}  // namespace

PtyClient::~PtyClient() { close(); }

bool PtyClient::open(const std::string& path, int baud) {
    close();
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return false;
    m_decoder.reset();
    m_quiet.reset(msOf(Clock::now()));
    if (!setSpeed(baud)) {
        close();
        return false;
    }
    return true;
}

// Returns before tcsetattr when speedConstant gives 0, so the line keeps its old settings.
bool PtyClient::setSpeed(int baud) {
    termios t{};
    if (m_fd < 0 || tcgetattr(m_fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    const speed_t s = speedConstant(baud);
    if (s == 0) return false;
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    return tcsetattr(m_fd, TCSANOW, &t) == 0;
}

// Resetting the descriptor makes repeated calls harmless; open and the destructor rely on that.
void PtyClient::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// The 2 s cover the whole send, not each write. After false, some of the bytes may already have
// gone out.
bool PtyClient::send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    const auto deadline = Clock::now() + Ms(2000);
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && Clock::now() < deadline) {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<uint8_t>> PtyClient::readBody(Ms timeout) {
    const auto deadline = Clock::now() + timeout;
    // When an earlier call timed out inside a frame, its first byte has already been timed, so
    // that time stays.
    bool first = !m_decoder.midFrame();
    for (;;) {
        if (auto body = m_decoder.next()) return body;
        const auto now = Clock::now();
        if (now >= deadline || m_fd < 0) return std::nullopt;
        // Wake up once the decoder's gap has passed, too, so that a frame
        // hidden behind a broken start comes out.
        auto wake = deadline;
        if (auto ends = m_decoder.attemptEndsAt()) wake = std::min(wake, std::max(now, atMs(*ends)));
        // Rounded up, since 0.4 ms cut to 0 would make poll return at once and the loop spin until
        // the time is reached.
        pollfd p{m_fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<Ms>(wake - now).count())));
        const auto at = Clock::now();
        uint8_t buffer[512];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            if (first) m_firstByte = at;
            first = false;
            m_lastByte = at;
            m_decoder.feed(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), m_quiet.bytesRead(msOf(at)));
        } else {
            // Without new bytes, only this call lets the decoder give up a broken start.
            m_decoder.expire(m_quiet.foundQuiet(msOf(at)));
        }
    }
}

// Collects until the deadline even after bytes have come, so a call lasts the full timeout.
std::vector<uint8_t> PtyClient::readRaw(Ms timeout) {
    std::vector<uint8_t> out;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline || m_fd < 0) return out;
        pollfd p{m_fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::chrono::duration_cast<Ms>(deadline - now).count()) + 1);
        uint8_t buffer[512];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) out.insert(out.end(), buffer, buffer + n);
    }
}
