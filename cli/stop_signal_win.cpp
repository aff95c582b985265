#include "cli/stop_signal.h"

// Windows has no SIGPIPE: a write to a reader that went away just fails.
StopSignal::StopSignal() = default;

StopSignal::~StopSignal() = default;
