/*
 * Supplies the Unix texts for --help as constants.
 */
#include "cli/system_words.h"

namespace system_words {

const char* const StopRequests = "Ctrl-C or SIGTERM";
// Ctrl-C raises SIGINT, signal 2: 128 + 2 = 130.
const char* const StoppedExitCodes =
    "  128+N  stopped by signal N (130 for Ctrl-C); watch ends with 0, unless the\n"
    "     signal cut its results off\n";
const char* const ExampleDevice = "/dev/ttyUSB0";
const char* const Manual = "See tarvolin-cli(1).";

}  // namespace system_words
