#pragma once

#include "cli/command_context.h"
#include "cli/invocation.h"

// Runs one checked command line and returns its exit code. Every result goes
// to the output, every error to standard error (and with --json as an object
// to standard output too).
int runCommand(const Invocation& run, CommandContext& context);

// The commands as the program's one command (see the command table); each
// gives the exit code.
namespace run_alone {

int ports(const Invocation& run, CommandContext& context);
int scan(const Invocation& run, CommandContext& context);
int read(const Invocation& run, CommandContext& context);
int check(const Invocation& run, CommandContext& context);
int write(const Invocation& run, CommandContext& context);
int readPort(const Invocation& run, CommandContext& context);
int writePort(const Invocation& run, CommandContext& context);
int autoMode(const Invocation& run, CommandContext& context);
int watch(const Invocation& run, CommandContext& context);
int session(const Invocation& run, CommandContext& context);

}  // namespace run_alone
