/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag and a byte in a pipe. The signal handler does
 * nothing more, and a socket notifier on the pipe's reading end later runs the registered callback
 * from the event loop, where ordinary code is allowed. The flag and the pipe belong to the
 * process, so two objects alive at once would overwrite each other's.
 */
#include "cli/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {

volatile sig_atomic_t firstSignal = 0;
int signalPipe[2] = {-1, -1};
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onSignal(int sig) {
    // The write may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    if (firstSignal == 0) firstSignal = sig;
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;  // a full pipe already says the same
    errno = savedErrno;
}

}  // namespace

StopSignal::StopSignal() {
    firstSignal = 0;
    // Non-blocking at both ends: the signal handler must not hang on a full pipe, and the drain
    // loop ends when a read finds it empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            char drain[16];
            while (::read(signalPipe[0], drain, sizeof drain) > 0) {
            }
            if (m_handler) m_handler();
        });
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the serial line's own waits intact; the flag is
    // looked at as soon as the call in progress returns.
    action.sa_flags = SA_RESTART;
    for (const int sig : Signals) ::sigaction(sig, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

StopSignal::~StopSignal() {
    for (const int sig : Signals) ::signal(sig, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    for (int& fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

bool StopSignal::requested() const { return firstSignal != 0; }

int StopSignal::signalNumber() const { return firstSignal; }

void StopSignal::onRaised(std::function<void()> handler) { m_handler = std::move(handler); }
