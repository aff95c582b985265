#include "platform/qt/quit_on_signal.h"

#include <fcntl.h>
#include <cerrno>
#include <iterator>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace platform::qt {

namespace {

// A signal handler may only write to a descriptor; the event loop reads the
// other end on its own thread.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t firstSignal = 0;
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previous[std::size(Signals)];

extern "C" void writeSignalByte(int sig) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    if (firstSignal == 0) firstSignal = sig;
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[0], &byte, 1);
    (void)written;  // a full pipe already holds a request
    errno = savedErrno;
}

}  // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {
    firstSignal = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    for (int fd : signalPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char drain[16];
        while (::recv(signalPipe[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
        if (m_onSignal) m_onSignal();
    });
    struct sigaction action {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(Signals); ++i) ::sigaction(Signals[i], &action, &previous[i]);
}

QuitOnSignal::~QuitOnSignal() {
    if (!m_notifier) return;
    for (size_t i = 0; i < std::size(Signals); ++i) ::sigaction(Signals[i], &previous[i], nullptr);
    delete m_notifier;
    for (int& fd : signalPipe) {
        ::close(fd);
        fd = -1;
    }
}

int QuitOnSignal::signalNumber() const { return firstSignal; }

}  // namespace platform::qt
