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
struct LineConditions;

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
    // For what lies between the module and the host, in place of `run`: sets
    // it in `conditions`, the same way whether the line is running (the
    // command) or about to start (the option).
    std::string (*set)(LineConditions& conditions, const Words& args) = nullptr;
    // The command-line option that sets it from the start, "--<option>
    // <args>"; empty: none.
    std::string_view option = {};
};
std::span<const Command> commands();

// Carries out one line of standard input, reporting what it did on standard
// output, or "ERROR <reason>: <line>" when it cannot. Blank lines and lines
// starting with "#" do nothing.
void runCommand(CommandTarget& target, const std::string& line);

}  // namespace emulator
