#include "cli/stop_signal.h"

#include <signal.h>

namespace {

// SIGPIPE as the program found it, put back when the stop request goes.
struct sigaction foundPipeAction {};

}  // namespace

StopSignal::StopSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &foundPipeAction);
}

StopSignal::~StopSignal() { ::sigaction(SIGPIPE, &foundPipeAction, nullptr); }
