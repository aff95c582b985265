#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

class Module;
class PacedLine;

// How the module answers requests, as the commands set it.
struct Faults {
    bool silent = false;  // requests are logged, not answered
    bool garble = false;  // every reply's CRC is corrupted
    int64_t lateMs = 0;   // every reply goes out that late; 0: promptly
};

// What the commands of standard input act on.
struct CommandTarget {
    Module& module;
    Faults& faults;
    PacedLine& line;  // where interrupts and noise go out
    bool& quit;
};

using Words = std::vector<std::string>;

// One command of standard input. The same rows carry the commands out and
// describe them in --help and the manual page.
struct Command {
    std::string_view name;
    std::string_view args;  // as usage shows them, e.g. "<pin> <0|1|none>"
    std::string_view help;
    size_t argc;            // words after the name
    // Carries it out; an empty result, or what was wrong with the arguments.
    std::string (*run)(CommandTarget& target, const Words& args);
};
std::span<const Command> commands();

// Carries out one line of standard input, reporting what it did on standard
// output, or "ERROR <reason>: <line>" when it cannot. Blank lines and lines
// starting with "#" do nothing.
void runCommand(CommandTarget& target, const std::string& line);

}  // namespace emulator
