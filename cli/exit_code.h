#pragma once

// What tarvolin-cli tells the shell. Scripts rely on these numbers; they are
// listed in --help and in the manual page.
namespace exit_code {

constexpr int Done = 0;
constexpr int NotFound = 1;       // no known module answered
constexpr int Usage = 2;          // the command line was wrong; nothing was opened
constexpr int ModuleFailed = 3;   // the module refused or did not answer an access
constexpr int PortNotOpened = 4;  // the port named with --port did not open, or a scan that
                                  // found nothing could not open every port
constexpr int OutputLost = 5;     // results could not be written: standard output closed,
                                  // full, or its reader gone
constexpr int CheckDiffers = 6;   // check: every pin was read, and one or more did not read as
                                  // expected
// Stopped by a signal outside watch: 128 + its number, as shells report it.
constexpr int stoppedBy(int signalNumber) { return 128 + signalNumber; }

}  // namespace exit_code
