// tarvolin-emulator: one twelve-pin module on a pseudo-terminal, for demos,
// tests and benchmarks of the panel and its device control.

#include <cstdio>
#include <span>
#include <string>

#include "emulator/command_line.h"
#include "emulator/emulator.h"

// Help and version output goes to stdout with exit code 0, while a command line that does not
// parse goes to stderr with 2, so a script can tell them apart.
int main(int argc, char** argv) {
    std::string error;
    // Starting at argv + 1 with argc - 1 entries leaves the program name out of what is parsed.
    auto line = emulator::parseCommandLine(std::span<char* const>(argv + 1, static_cast<size_t>(argc - 1)), error);
    if (!line) {
        std::fprintf(stderr, "tarvolin-emulator: %s\nTry --help.\n", error.c_str());
        return 2;
    }
    switch (line->action) {
    case emulator::CommandLine::Action::Help:
        std::fputs(emulator::usageText().c_str(), stdout);
        return 0;
    case emulator::CommandLine::Action::HelpMan:
        std::fputs(emulator::manLists().c_str(), stdout);
        return 0;
    case emulator::CommandLine::Action::Version:
        std::printf("tarvolin-emulator %s\n", TARVOLIN_VERSION);
        return 0;
    case emulator::CommandLine::Action::Run:
        break;
    }
    // The value run() returns becomes the process exit code.
    return emulator::Emulator(std::move(line->options)).run();
}
