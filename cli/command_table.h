#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct CommandContext;
struct Invocation;
class SessionTurn;

// What is wrong with a command's arguments, as its usage error says it;
// nothing when they are fine.
using Problem = std::optional<std::string>;

// An option that belongs to a command, such as scan's --all or watch's --count.
struct CommandOption {
    std::string_view name;   // without its dashes
    std::string_view value;  // the value's name in --help ("N"); empty for a switch
    std::string_view help;   // for --help
    bool inSession;          // may stand on a session's text line
    // Takes its value (empty for a switch) into `run`, whose command and
    // --port are already read.
    Problem (*take)(const QString& value, Invocation& run);
};

// One command of tarvolin-cli. Its row is all there is to know about it:
// how its arguments are read from words (the command line, a session's text
// line) and from a session's JSON request, how it runs as the program's
// command and as a session's line, and what --help and the manual page say.
struct CliCommand {
    std::string_view name;
    std::string_view args;  // its arguments as usage shows them, e.g. "PIN VALUE [PIN VALUE...]"
    std::string_view help;  // --help's line, wrapped there
    // Its entry under COMMANDS in the manual page: man(7) source from the
    // line after its .TP on (a tag line, then the paragraph).
    std::string_view man;
    std::span<const CommandOption> options;
    // Its words after the name into `run`; null: it takes none.
    Problem (*fromWords)(const QStringList& args, Invocation& run);
    // After the words and every option: what must hold for the whole line.
    Problem (*check)(const Invocation& run, bool inSession);
    // The keys of its JSON request besides "cmd" and "id", and how they are
    // read into `run`; null: it has none.
    std::span<const std::string_view> jsonKeys;
    Problem (*fromJson)(const QJsonObject& request, Invocation& run);
    // Runs it as the program's command and gives the exit code; null: it is
    // a session's command only.
    int (*alone)(const Invocation& run, CommandContext& context);
    // Runs it as a session's line and answers it; false ends the session.
    // Null: it is not a session's command.
    bool (*inSession)(SessionTurn& turn, const Invocation& run);
};

std::span<const CliCommand> cliCommands();

enum class Where { CommandLine, Session };

// The command of that name that can run there, or null.
const CliCommand* findCommand(std::string_view name, Where where);
// The names of the commands that run there, in the table's order, joined:
// "ports, scan, read, write, auto, watch or session".
std::string commandNames(Where where, std::string_view separator, std::string_view last);

// --help's list of the commands: name and arguments, then the help wrapped
// in a column of its own.
std::string helpCommandList();
// The manual page's COMMANDS section, from its .SH line on.
std::string manCommands();
