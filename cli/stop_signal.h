#pragma once

#include <functional>
#include <utility>

#include "platform/qt/quit_on_signal.h"

// Ctrl-C, SIGTERM and SIGHUP ask the program to stop, never kill it outright:
// the module must still get its auto mode back and the port must be closed.
// Code that blocks in the device control looks at requested() between calls;
// an event loop learns of it through onRaised.
//
// SIGPIPE is ignored while this object lives, so that a reader that went away
// (`| head -1`) costs a failed write, not the restore.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool requested() const { return signalNumber() != 0; }
    // The signal that asked first; 0 while none has.
    int signalNumber() const { return m_signals.signalNumber(); }
    // Runs from the event loop after a signal; once per batch of signals.
    void onRaised(std::function<void()> handler) { m_handler = std::move(handler); }

private:
    std::function<void()> m_handler;
    platform::qt::QuitOnSignal m_signals{[this] {
        if (m_handler) m_handler();
    }};
};
