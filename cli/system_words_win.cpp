#include "cli/system_words.h"

// A console program on Windows is stopped by Ctrl-C or Ctrl-Break, by the
// closing of its console window, or by the end of the session; it has no
// signals and no man pages.
namespace system_words {

const char* const StopRequests = "Ctrl-C, Ctrl-Break or the closing of the console window";
const char* const StoppedExitCodes =
    "  130  stopped by Ctrl-C or Ctrl-Break; 129 by the closing of the console\n"
    "       window, 143 by logoff or shutdown; watch ends with 0, unless the stop\n"
    "       cut its results off\n";
const char* const ExampleDevice = "\\\\.\\COM7";
const char* const Manual = "The manual: tarvolin-cli.txt in the program's folder, and in the Start menu under Tarvolin.";

}  // namespace system_words
