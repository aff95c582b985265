#pragma once

// The words of tarvolin-cli's --help that differ from one system to the
// other (system_words_<system>.cpp): how a program is asked to stop there,
// the exit codes that follow, what a device path looks like, and where the
// manual is.
namespace system_words {

// "Ctrl-C or SIGTERM", as in "also on Ctrl-C or SIGTERM".
extern const char* const StopRequests;
// The lines of --help's list of exit codes for a run that was stopped.
extern const char* const StoppedExitCodes;
// A device path as --port takes it: "/dev/ttyUSB0", "\\.\COM7".
extern const char* const ExampleDevice;
// Where the manual is: "See tarvolin-cli(1)."
extern const char* const Manual;

}  // namespace system_words
