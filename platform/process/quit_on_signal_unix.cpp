#include "platform/process/quit_on_signal.h"

#include <QSocketNotifier>
#include <optional>

#include "platform/process/signal_pipe_unix.h"

namespace platform::process {

namespace {

// One per program, as the handlers are. The event loop reads the pipe on its
// own thread.
std::optional<SignalPipe> signalPipe;

}  // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {
    if (signalPipe) return;  // another instance has the signals
    signalPipe.emplace();
    if (!signalPipe->ok()) {
        signalPipe.reset();
        return;
    }
    m_notifier = new QSocketNotifier(signalPipe->fd(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        signalPipe->drain();
        if (m_onSignal) m_onSignal();
    });
}

QuitOnSignal::~QuitOnSignal() {
    if (!m_notifier) return;
    delete m_notifier;
    signalPipe.reset();
}

int QuitOnSignal::signalNumber() const { return signalPipe ? signalPipe->signalNumber() : 0; }

}  // namespace platform::process
