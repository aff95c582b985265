/*
 * Turns a command line, a session's text line or a session's JSON request into an Invocation, or
 * into one error text, without opening a port. Both text forms go through parse, which builds a Qt
 * parser from the program's options and the command table, and then through readLine, which fills
 * the Invocation step by step and stops at the first error. JSON requests bypass Qt and go
 * straight to the command's row in the table. Whichever way it came, the command is looked up
 * first, because the row found decides which words, options or keys are accepted.
 */
#include "cli/invocation.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonValue>
#include <algorithm>
#include <set>

#include "cli/command_table.h"
#include "cli/printable.h"
#include "cli/system_words.h"
#include "cli/words.h"
#include "control/device_name.h"
#include "discovery/auto_scan.h"
#include "discovery/split.h"

namespace {

// --help's text around its list of commands (helpCommandList()).
const char* const Introduction =
    "Finds a twelve-pin I/O module on a serial port and reads, writes and watches\n"
    "its pins, for scripted bench tests.\n"
    "\n"
    "Commands:\n";

// The paragraph below the list of commands, wrapped for the terminal.
std::string closing() {
    const std::string text =
        std::string("Without --port every command except ports scans for the module first. Every "
                    "result names the module's model, port and speed. write, write-port and watch "
                    "switch the module's auto mode off while they run, when it is on, and back on "
                    "before the program ends, also on ") +
        system_words::StopRequests +
        "; read, check, read-port and scan leave it alone; a session leaves it as it found it. A session ends "
        "at the first command that was not done, with that command's exit code, unless --keep-going.";
    // 77 columns, as it has always been laid out.
    std::string lines = wrapped(text, {}, 0, 77);
    lines.pop_back();  // the description's end is Qt's
    return "\n" + lines;
}

// parse appends this after Qt's help text. The numbers are typed in by hand, so a change in
// cli/exit_code.h has to be repeated here.
std::string exitCodes() {
    return std::string(
               "\n"
               "Exit codes:\n"
               "  0  done\n"
               "  1  no module found (also: no port listed)\n"
               "  2  usage error\n"
               "  3  the module refused or failed an access (or the line went down)\n"
               "  4  the port could not be opened (also: a scan found nothing and could not\n"
               "     open every port)\n"
               "  5  the results could not be written (standard output closed, full, or its\n"
               "     reader gone)\n"
               "  6  check: a pin did not read as expected\n") +
           system_words::StoppedExitCodes + "\n" +
           wrapped(std::string("Environment: ZD6AX_PORTS lists the ports (COM<n>=<device>,...), ZD6AX_TRACE=1 "
                               "traces the serial control on standard error. ") +
                       system_words::Manual,
                   {}, 0, 78);
}

// "COM3" (any letter case) to 3, as the control numbers its ports from 1;
// or a device path, taken as it stands: "/dev/ttyUSB0", a stable
// "/dev/serial/by-id/..." link (on Windows "\\.\COM7"). A relative name is
// never looked up anywhere.
Problem readPort(const QString& text, Invocation& run) {
    // Tried before the COM form, so an absolute device name never reaches the number check. On
    // success exactly one of portPath and port is set. encodeName gives the path in the byte
    // encoding the system uses for file names.
    const std::string path = QFile::encodeName(text).toStdString();
    if (isAbsoluteDeviceName(path)) {
        run.portPath = path;
        return std::nullopt;
    }
    // 0 stands for "no number": the ports start at 1.
    const long long number = text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                                 ? wholeNumber(text.mid(3)).value_or(0)
                                 : 0;
    // The upper bound keeps the cast below from changing the value: COM32767 passes, COM32768 is
    // refused. COM0 and a word without the COM prefix, such as LPT1, both arrive here as 0 and get
    // the same error.
    if (number < 1 || number > INT16_MAX)
        return "--port " + quotedArgument(text) + " names no port (use COMn or a device path, e.g. COM3 or " +
               system_words::ExampleDevice + ")";
    run.port = static_cast<int16_t>(number);
    return std::nullopt;
}

// Relies on readPort having run already, since it looks at what that stored. The value is compared
// as text with the scan's speeds, so a number written differently, say with a leading zero, does
// not match.
Problem readSpeed(const QString& text, Invocation& run) {
    if (!run.port && !run.portPath) return std::string("--speed needs --port");
    const std::string wanted = text.toStdString();
    for (const std::string& known : discovery::scanSpeeds())
        if (known == wanted) {
            run.speed = known;
            return std::nullopt;
        }
    return "--speed " + quotedArgument(text) + " is not one of " + discovery::join(discovery::scanSpeeds(), ", ", ", ");
}

// The command and its words; everything checked, nothing opened.
Problem readCommand(const QStringList& positional, Invocation& run, Where where) {
    // Stores the table row in run.command before the row's own functions are called. After a
    // success run.command is not null, which the rest of readLine depends on.
    if (positional.isEmpty()) return std::string("no command given (try --help)");
    const QString& name = positional.front();
    run.command = findCommand(name.toStdString(), where);
    if (!run.command)
        return "unknown command " + quotedArgument(name) + " (commands: " + commandNames(where, ", ", ", ") + ")";
    const QStringList args = positional.mid(1);
    // A row with fromWords judges its words itself, also when there are none. Only a row without
    // it falls through to the rule that no words may follow the command.
    if (run.command->fromWords) return run.command->fromWords(args, run);
    if (!args.isEmpty())
        return std::string(run.command->name) + " takes no arguments, got " + quotedArgument(args.front());
    return std::nullopt;
}

// The commands that own an option of that name, for "--count is for watch only".
std::string ownersOf(std::string_view option) {
    std::vector<std::string> owners;
    for (const CliCommand& command : cliCommands())
        for (const CommandOption& o : command.options)
            if (o.name == option) owners.emplace_back(command.name);
    return discovery::join(owners, ", ", " or ");
}

// A command's option that this command owns, or null.
const CommandOption* ownOption(const CliCommand& command, std::string_view name) {
    for (const CommandOption& o : command.options)
        if (o.name == name) return &o;
    return nullptr;
}

// The length is passed along because a string_view need not end in a zero byte.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// --json among the options: everything up to a "--" that ends them.
bool asksForJson(const QStringList& arguments) {
    // Starts at 1 to pass over the program name. The raw words are searched, not the parser's
    // result, so the answer is there even when parsing fails.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--")) break;
        if (arguments[i] == QLatin1String("--json")) return true;
    }
    return false;
}

// The options of the whole program, before those of the commands.
struct ProgramOption {
    QCommandLineOption option;
    Problem (*take)(const QString& value, Invocation& run);  // null: --json
};

// Checks in a fixed order: repeated options, options barred from a session, the command, the
// program's options, the command's options, and last the row's check. An error can leave run
// partly filled, so it is usable only when nothing is returned.
Problem readLine(QCommandLineParser& parser, const std::vector<ProgramOption>& program,
                 const std::vector<std::string_view>& commandOptions, Where where, Invocation& run) {
    const bool inSession = where == Where::Session;
    // A second value would silently replace the first: which port or how
    // long was meant cannot be told.
    std::set<QString> seen;
    // Qt lists a name once for each time it was given: with "--count 3 --count 5" the second
    // insert of "count" fails and the line is refused.
    for (const QString& name : parser.optionNames())
        if (!seen.insert(name).second) return "--" + name.toStdString() + " given more than once";
    if (inSession) {
        // The parser knows these options in a session too, so they are refused here by name
        // instead of as unknown options. For a name that several commands share, one row without
        // inSession is enough to bar it.
        std::vector<QString> notHere{QStringLiteral("help"), QStringLiteral("version")};
        for (const ProgramOption& p : program) notHere.push_back(p.option.names().constLast());
        for (const CliCommand& command : cliCommands())
            for (const CommandOption& o : command.options)
                if (!o.inSession) notHere.push_back(qs(o.name));
        for (const QString& name : notHere)
            if (parser.isSet(name)) return "--" + name.toStdString() + " is not for a session line";
    }

    // Has to come before both loops below, which use run.command or fill in the same Invocation.
    if (Problem error = readCommand(parser.positionalArguments(), run, where)) return error;
    // Goes by the order of the list, not of the command line. As port stands before speed there,
    // "--speed N --port COM3" works as well as the reverse.
    for (const ProgramOption& p : program) {
        if (!parser.isSet(p.option)) continue;
        if (!p.take) {
            run.json = true;
            continue;
        }
        if (Problem error = p.take(parser.value(p.option), run)) return error;
    }
    for (const std::string_view name : commandOptions) {
        if (!parser.isSet(qs(name))) continue;
        // Looked up in the chosen command's own row, because commands may share an option name and
        // each row brings its own take.
        const CommandOption* own = ownOption(*run.command, name);
        if (!own) return "--" + std::string(name) + " is for " + ownersOf(name) + " only";
        if (Problem error = own->take(parser.value(qs(name)), run)) return error;
    }
    // Runs last, so the row's check sees the words and all options together and can judge
    // combinations.
    if (run.command->check) return run.command->check(run, inSession);
    return std::nullopt;
}

ParsedCommandLine parse(const QStringList& arguments, Where where) {
    const bool inSession = where == Where::Session;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromStdString(Introduction + helpCommandList() + closing()));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const std::vector<ProgramOption> program{
        {QCommandLineOption(QStringLiteral("port"),
                            QString::fromStdString(std::string("Use this port only, without a scan: COMn, or a "
                                                               "device path such as ") +
                                                   system_words::ExampleDevice + "."),
                            QStringLiteral("port")),
         readPort},
        {QCommandLineOption(QStringLiteral("speed"),
                            QString::fromStdString("With --port: this speed only (" +
                                                   discovery::join(discovery::scanSpeeds(), ", ", " or ") + ")."),
                            QStringLiteral("N")),
         readSpeed},
        {QCommandLineOption(QStringLiteral("json"), QStringLiteral("One JSON object per result line, and per error.")),
         nullptr},
    };
    // The same list is registered here and read in readLine, so a new program option needs just
    // one entry in it.
    for (const ProgramOption& p : program) parser.addOption(p.option);
    // Each command's options once, in the table's order.
    std::vector<std::string_view> commandOptions;
    for (const CliCommand& command : cliCommands())
        for (const CommandOption& o : command.options) {
            // Qt refuses a second option of the same name, so a shared one is added once, and
            // --help shows the text of the first row that has it.
            if (std::find(commandOptions.begin(), commandOptions.end(), o.name) != commandOptions.end()) continue;
            commandOptions.push_back(o.name);
            parser.addOption(QCommandLineOption(qs(o.name), qs(o.help), qs(o.value)));
        }
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QString::fromStdString(commandNames(Where::CommandLine, ", ", " or ")),
                                 QStringLiteral("command [args...]"));

    // The outcome starts as UsageError, so the early returns for errors set only the text.
    ParsedCommandLine result;
    result.json = !inSession && asksForJson(arguments);
    if (!parser.parse(arguments)) {
        result.text = printable(parser.errorText().toStdString());
        return result;
    }
    // Comes before readLine, so --help and --version work without a command and despite a bad
    // --port value. An option Qt does not know has already ended in an error above.
    if (!inSession) {
        // Qt adds --help-all beside --help; there are no Qt options worth showing.
        if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
            result.outcome = ParsedCommandLine::Outcome::Help;
            result.text = parser.helpText().toStdString() + exitCodes();
            return result;
        }
        if (parser.isSet(version)) {
            result.outcome = ParsedCommandLine::Outcome::Version;
            result.text = "tarvolin-cli " TARVOLIN_VERSION "\n";
            return result;
        }
    }
    if (Problem error = readLine(parser, program, commandOptions, where, result.invocation)) {
        result.text = *error;
        return result;
    }
    result.outcome = ParsedCommandLine::Outcome::Run;
    return result;
}

}  // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments) { return parse(arguments, Where::CommandLine); }

ParsedCommandLine parseSessionLine(std::string_view line) {
    // Qt takes the first entry for the program name and skips it, so a session line needs one put
    // in front.
    QStringList arguments{QStringLiteral("tarvolin-cli")};
    // Words are split at white space only and quotes have no meaning: "read  4 5" gives read, 4
    // and 5. A blank line gives no words and ends in the "no command given" error.
    arguments += QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))
                     .simplified()
                     .split(u' ', Qt::SkipEmptyParts);
    return parse(arguments, Where::Session);
}

// Fields already set in command are not cleared, so each request needs a fresh Invocation. After
// an error it may be partly filled.
std::optional<std::string> requestFromJson(const QJsonObject& request, Invocation& command) {
    const QJsonValue cmd = request.value(QStringLiteral("cmd"));
    if (!cmd.isString())
        return "a request needs \"cmd\": one of " + commandNames(Where::Session, ", ", ", ");
    command.command = findCommand(cmd.toString().toStdString(), Where::Session);
    if (!command.command)
        return "unknown command " + quotedArgument(cmd.toString()) + " (commands: " +
               commandNames(Where::Session, ", ", ", ") + ")";
    // A misspelt key would otherwise be passed over and the command run
    // without it.
    for (const QString& key : request.keys()) {
        // "cmd" was read above and "id" may hold anything, so neither has to be among the row's
        // jsonKeys.
        if (key == QLatin1String("cmd") || key == QLatin1String("id")) continue;
        const std::span<const std::string_view> own = command.command->jsonKeys;
        if (std::find(own.begin(), own.end(), key.toStdString()) == own.end())
            return "unknown key " + quotedArgument(key) + " for " + cmd.toString().toStdString();
    }
    // A row without fromJson needs nothing beyond its name, so the request is complete here.
    if (command.command->fromJson) return command.command->fromJson(request, command);
    return std::nullopt;
}
