#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/commands.h"
#include "emulator/module.h"
#include "emulator/paced_line.h"

namespace emulator {

struct Options {
    std::string identity;  // the whole identity text
    int baud = 19200;
    std::string link;      // where to publish the slave path; empty: nowhere
    bool silent = false;
    bool stay = false;     // keep running when standard input closes
    // Hear a request only once its bytes have crossed the line at its speed,
    // as a real receiver would, rather than when the pty hands them over.
    bool paceInput = false;
    // What lies between the module and the host from the start; the
    // commands change it later.
    LineConditions line;
};

// The event loop: the line, standard input, signals and the clock. It hands
// each request the line hears to the module, sends the module's answer back
// as the commands of standard input have set the faults, and carries those
// commands out.
class Emulator {
public:
    explicit Emulator(Options options);
    // Runs until quit, end of input (unless staying) or a signal; the exit code.
    int run();

private:
    void onBody(const std::vector<uint8_t>& body, int64_t nowNs);
    void onStdin();

    Options m_options;
    Module m_module;
    PacedLine m_line;
    Faults m_faults;
    bool m_quit = false;
    CommandTarget m_commands{m_module, m_faults, m_line, m_quit};

    bool m_stdinOpen = true;
    std::string m_stdinBuffer;
};

}  // namespace emulator
