#pragma once

#include <csignal>
#include <iterator>

namespace platform::process {

// Turns SIGTERM, SIGINT and SIGHUP into bytes on a pipe, so that a program
// learns of them in its own loop (ppoll, a Qt socket notifier) instead of
// inside a handler. The handler only records the first signal and writes a
// byte, and leaves errno as the code it interrupted had it. Several signals
// at once may leave one byte or several; drain() takes them all. The handlers
// stay in place for the object's life, so that a further signal never kills
// the program while it is ending, and the ones found before are put back
// after. A signal that was ignored when the object was made (nohup, a
// background job of a non-interactive shell) is left ignored. One instance at a time per program: the handler has one pipe.
// Plain POSIX, no Qt.
class SignalPipe {
public:
    SignalPipe();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // False when the pipe could not be made (or another instance lives);
    // error() then holds the errno, and no handler was installed.
    bool ok() const { return m_read >= 0; }
    int error() const { return m_error; }

    // Readable once a signal has come; non-blocking, closed on exec.
    int fd() const { return m_read; }
    // Reads away every byte the handler wrote.
    void drain() const;
    // The first signal that came while this object lived; 0 while none has.
    int signalNumber() const;

private:
    static constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

    int m_read = -1;
    int m_error = 0;
    struct sigaction m_previous[std::size(Signals)] {};
    bool m_taken[std::size(Signals)] {};  // handled here, not left ignored
};

}  // namespace platform::process
