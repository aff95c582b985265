#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "emulator/emulator.h"

// The emulator's command line. One table of options does the parsing and
// writes the usage text and the manual page's option list, so that what the
// program takes and what it says it takes cannot drift apart; the commands of
// standard input come from commands() (commands.h) the same way.
namespace emulator {

struct CommandLine {
    enum class Action { Run, Help, Version, HelpMan };
    Action action = Action::Run;
    Options options;
};

struct OptionInfo {
    std::string_view name;   // without the leading "--"
    std::string_view value;  // what it takes, e.g. "<baud>"; empty for a switch
    std::string_view help;
};
std::span<const OptionInfo> optionTable();

// Takes "--opt value" and "--opt=value" alike. Nullopt with the reason in
// `error` when the command line cannot be run.
std::optional<CommandLine> parseCommandLine(std::span<char* const> args, std::string& error);

// The --help text.
std::string usageText();
// The manual page's lists of options and commands, as man(7) source.
std::string manLists();

}  // namespace emulator
