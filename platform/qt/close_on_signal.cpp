#include "platform/qt/close_on_signal.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#endif

namespace platform::qt {

#if defined(Q_OS_UNIX)

namespace {

// A signal handler may only write to a descriptor; the event loop reads the
// other end and closes the window on its own thread.
int signalPipe[2] = {-1, -1};
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onSignal(int) {
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[0], &byte, 1);
    (void)written;  // a full pipe already holds a close request
}

}  // namespace

CloseOnSignal::CloseOnSignal(platform::Window& window) : m_window(window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    for (int fd : signalPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char drain[16];
        while (::recv(signalPipe[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
        m_window.close();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : Signals) ::sigaction(sig, &action, nullptr);
}

CloseOnSignal::~CloseOnSignal() {
    for (int sig : Signals) ::signal(sig, SIG_DFL);
    delete m_notifier;
    for (int& fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

#else

CloseOnSignal::CloseOnSignal(platform::Window& window) : m_window(window) {}
CloseOnSignal::~CloseOnSignal() = default;

#endif

}  // namespace platform::qt
