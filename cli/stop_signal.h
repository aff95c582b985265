#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

// Ctrl-C, SIGTERM and SIGHUP ask the program to stop, never kill it outright:
// the module must still get its auto mode back and the port must be closed.
// The handler only records the signal and writes a byte to a pipe. Code that
// blocks in the device control looks at requested() between calls; an event
// loop learns of it through the pipe (onRaised).
//
// SIGPIPE is ignored while this object lives, so that a reader that went away
// (`| head -1`) costs a failed write, not the restore.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool requested() const;
    // The signal that asked first; 0 while none has.
    int signalNumber() const;
    // Runs from the event loop after a signal; once per batch of signals.
    void onRaised(std::function<void()> handler);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_handler;
};
