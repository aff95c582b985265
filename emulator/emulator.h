#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "control/frame_codec.h"
#include "emulator/module.h"
#include "emulator/pty_line.h"

namespace emulator {

struct Options {
    std::string identity;  // the whole identity text
    int baud = 19200;
    std::string link;      // where to publish the slave path; empty: nowhere
    bool silent = false;
    bool stay = false;     // keep running when standard input closes
};

// The event loop: the pseudo-terminal, standard input and the clock. Requests
// are answered at the module's own speed only; output is paced at that speed.
class Emulator {
public:
    explicit Emulator(Options options);
    ~Emulator();
    // Runs until quit, end of input (unless staying) or a signal; the exit code.
    int run();

private:
    struct Pending {
        int64_t dueNs;
        std::vector<uint8_t> frame;
        std::string line;
    };

    void say(const std::string& line);
    bool publishLink();
    void removeLink();

    void onLineReadable(int64_t nowNs);
    void onBody(const std::vector<uint8_t>& body, int64_t nowNs);
    void onClientChange(bool present);
    void onStdin();
    void command(const std::string& line);

    void send(std::vector<uint8_t> frame, const std::string& line, int64_t nowNs);
    void pump(int64_t nowNs);
    int64_t nextWakeNs(int64_t nowNs) const;

    Options m_options;
    Module m_module;
    PtyLine m_line;
    codec::FrameDecoder m_decoder;
    int64_t m_byteNs;

    bool m_client = false;
    bool m_quit = false;
    bool m_stdinOpen = true;
    std::string m_stdinBuffer;

    bool m_silent;
    bool m_garble = false;
    int64_t m_lateMs = 0;
    std::vector<Pending> m_late;

    std::deque<uint8_t> m_out;
    int64_t m_nextByteNs = 0;   // when the next queued byte has crossed the line
    int64_t m_lineFreeNs = 0;   // when the last byte sent has crossed the line
    bool m_writeBlocked = false;

    std::mt19937 m_random;
};

}  // namespace emulator
