#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform::process {

// Turns SIGTERM, SIGINT and SIGHUP into a call of `onSignal` from the event
// loop, so that ending the session or the terminal ends the program the way
// its close button does. The signal handler only records the first signal
// and writes a byte to a pipe: signals that come while a handler blocks the
// thread wait there, and several at once give one call. The handlers stay in
// place for the object's life, so a further signal never kills the program
// while it is closing; the ones found before are put back after. A signal
// that was ignored when the program started stays ignored (nohup). One instance
// per program. Qt Core only, so that programs without widgets use it too.
//
// On Windows (quit_on_signal_win.cpp) the console's events stand in for the
// signals: Ctrl-C and Ctrl-Break for SIGINT, closing the console for SIGHUP,
// logoff and shutdown for SIGTERM.
class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignal(std::function<void()> onSignal);
    ~QuitOnSignal() override;

    // The first signal that came, at once (code that blocks the event loop
    // can look between its calls); 0 while none has.
    int signalNumber() const;

private:
    std::function<void()> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace platform::process
