#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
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
    // Hear a request only once its bytes have crossed the line at its speed,
    // as a real receiver would, rather than when the pty hands them over.
    bool paceInput = false;
};

// The event loop: the pseudo-terminal, standard input and the clock. Requests
// are answered at the module's own speed only; output is paced at that speed.
class Emulator {
public:
    using Words = std::vector<std::string>;

    // One command of standard input. The same rows dispatch the commands and
    // describe them in --help and the manual page.
    struct Command {
        std::string_view name;
        std::string_view args;  // as usage shows them, e.g. "<pin> <0|1|none>"
        std::string_view help;
        size_t argc;            // words after the name
        // Carries it out; an empty result, or what was wrong with the arguments.
        std::string (Emulator::*run)(const Words& args);
    };
    static std::span<const Command> commands();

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
    // Bytes read from the line in one go, which the module hears one by one
    // as each has crossed the line.
    struct Incoming {
        int64_t firstDueNs;  // when the first has crossed the line
        int64_t byteNs;
        std::vector<uint8_t> bytes;
        int baud;
        bool framing8N1;
        size_t heard = 0;    // how many the module has heard so far
        int64_t lastDueNs() const { return firstDueNs + static_cast<int64_t>(bytes.size() - 1) * byteNs; }
    };

    void say(const std::string& line);
    bool publishLink();
    void removeLink();

    void onLineReadable(int64_t nowNs);
    // Bytes the client sent, heard now or, with paced input, at their time.
    void received(std::span<const uint8_t> bytes, int64_t nowNs);
    // Takes more from the line: false while paced input waits to be heard.
    bool hearing() const;
    void hear(std::span<const uint8_t> bytes, int baud, bool framing8N1, int64_t atNs, int64_t nowNs);
    // Passes on the paced input that has crossed the line by `nowNs`.
    void hearDue(int64_t nowNs);
    void onBody(const std::vector<uint8_t>& body, int64_t nowNs);
    void onClientChange(bool present);
    void onStdin();
    void command(const std::string& line);

    // "on" or "off" into `flag`, reported as "<name> on|off".
    std::string setSwitch(const std::string& word, bool& flag, const std::string& name);
    std::string cmdQuit(const Words&);
    std::string cmdIrq(const Words&);
    std::string cmdDrive(const Words&);
    std::string cmdSilent(const Words&);
    std::string cmdNoise(const Words&);
    std::string cmdLate(const Words&);
    std::string cmdRefuse(const Words&);
    std::string cmdGarble(const Words&);
    std::string cmdState(const Words&);

    void send(std::vector<uint8_t> frame, const std::string& line, int64_t nowNs);
    void pump(int64_t nowNs);
    // When something falls due next; nullopt while only an outside event can
    // change anything, so that an idle emulator never wakes.
    std::optional<int64_t> nextWakeNs() const;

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

    std::deque<Incoming> m_in;
    size_t m_inBytes = 0;

    std::deque<uint8_t> m_out;
    int64_t m_nextByteNs = 0;   // when the next queued byte has crossed the line
    int64_t m_lineFreeNs = 0;   // when the last byte sent has crossed the line
    bool m_writeBlocked = false;

    std::mt19937 m_random;
};

}  // namespace emulator
