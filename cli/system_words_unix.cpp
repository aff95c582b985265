#include "cli/system_words.h"

namespace system_words {

const char* const StopRequests = "Ctrl-C or SIGTERM";
const char* const StoppedExitCodes = "  128+N  stopped by signal N outside watch (130 for Ctrl-C); watch ends with 0\n";
const char* const ExampleDevice = "/dev/ttyUSB0";
const char* const Manual = "See tarvolin-cli(1).";

}  // namespace system_words
