#pragma once

#include <functional>
#include <utility>

#include "cli/stop_request.h"
#include "platform/process/quit_on_signal.h"

// Ctrl-C, SIGTERM and SIGHUP ask the program to stop, never kill it outright:
// the module must still get its auto mode back and the port must be closed.
//
// SIGPIPE is ignored while this object lives, so that a reader that went away
// (`| head -1`) costs a failed write, not the restore.
class StopSignal : public StopRequest {
public:
    StopSignal();
    ~StopSignal() override;
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    int signalNumber() const override { return m_signals.signalNumber(); }
    // Once per batch of signals.
    void onRaised(std::function<void()> handler) override { m_handler = std::move(handler); }

private:
    std::function<void()> m_handler;
    platform::process::QuitOnSignal m_signals{[this] {
        if (m_handler) m_handler();
    }};
};
