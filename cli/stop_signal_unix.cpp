/*
 * Ignores SIGPIPE process-wide; destruction sets the default action, whatever held before.
 */
#include "cli/stop_signal.h"

#include <signal.h>

StopSignal::StopSignal() { ::signal(SIGPIPE, SIG_IGN); }

StopSignal::~StopSignal() { ::signal(SIGPIPE, SIG_DFL); }
