#include "platform/process/signal_pipe_unix.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::process {

namespace {

// The handler can reach only these; the write end is non-blocking, so that a
// full pipe (which already holds a byte) never stalls it.
volatile sig_atomic_t writeEnd = -1;
volatile sig_atomic_t firstSignal = 0;

extern "C" void writeSignalByte(int sig) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    if (firstSignal == 0) firstSignal = sig;
    const char byte = 1;
    const ssize_t written = ::write(writeEnd, &byte, 1);
    (void)written;
    errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe() {
    if (writeEnd >= 0) {
        m_error = EBUSY;
        return;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = errno;
        return;
    }
    m_read = ends[0];
    writeEnd = ends[1];
    firstSignal = 0;
    struct sigaction action {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(Signals); ++i) {
        // A signal ignored when the program started stays ignored: nohup
        // and the background jobs of a non-interactive shell rely on it.
        ::sigaction(Signals[i], nullptr, &m_previous[i]);
        m_taken[i] = (m_previous[i].sa_flags & SA_SIGINFO) != 0 || m_previous[i].sa_handler != SIG_IGN;
        if (m_taken[i]) ::sigaction(Signals[i], &action, nullptr);
    }
}

SignalPipe::~SignalPipe() {
    if (m_read < 0) return;
    for (size_t i = 0; i < std::size(Signals); ++i)
        if (m_taken[i]) ::sigaction(Signals[i], &m_previous[i], nullptr);
    ::close(writeEnd);
    writeEnd = -1;
    ::close(m_read);
}

void SignalPipe::drain() const {
    char bytes[16];
    while (::read(m_read, bytes, sizeof bytes) > 0) {
    }
}

int SignalPipe::signalNumber() const { return firstSignal; }

}  // namespace platform::process
