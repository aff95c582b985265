/*
 * Turns a command line, or one line of a session, into a checked Invocation without opening a
 * port. Both entry points go through parse, which lets Qt split options from positional words,
 * then has readCommand fill in the command and its arguments, and last checks the options against
 * that command. The helpers report a bad argument by throwing Usage, and parse turns that into the
 * result's text. The range checks at the end stand apart from the parsing because they work on
 * plain numbers, and the parser uses them itself.
 */
#include "cli/invocation.h"

#include <QCommandLineParser>
#include <cmath>
#include <set>

#include "cli/printable.h"
#include "discovery/auto_scan.h"
#include "discovery/split.h"

namespace {

// The pin range 0-11 and the values 0 to 2 are spelled out here and in the error messages, while
// the pin check itself uses PinCount. A change to either has to be made in both.
const char* const Description =
    "Finds a twelve-pin I/O module on a serial port and reads, writes and watches\n"
    "its pins, for scripted bench tests.\n"
    "\n"
    "Commands:\n"
    "  ports                        the ports a scan tries, in order: name, device\n"
    "                               and state (free, busy and who holds it, missing)\n"
    "  scan [--all]                 find the module: model, port and speed; --all:\n"
    "                               every module on every port, ports tried at once\n"
    "  read [PIN...]                read every pin, or the pins named (0-11)\n"
    "  write PIN VALUE [PIN VALUE...]\n"
    "                               drive pins: 0 low, 1 high, 2 released\n"
    "  auto on|off                  switch the module's auto mode\n"
    "  watch                        one line per interrupt until a limit or Ctrl-C\n"
    "  session                      keep the module and take commands from standard\n"
    "                               input, one per line, one answer line each\n"
    "\n"
    "Without --port every command except ports scans for the module first. Every\n"
    "result names the module's model, port and speed. write and watch switch the\n"
    "module's auto mode off while they run, when it is on, and back on before the\n"
    "program ends, also on Ctrl-C or SIGTERM; read and scan leave it alone; a\n"
    "session leaves it as it found it.";

// Added after Qt's own help text. The numbers repeat those in exit_code and must stay in step with
// them.
const char* const ExitCodes =
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  no module found\n"
    "  2  usage error\n"
    "  3  the module refused or failed an access (or the line went down)\n"
    "  4  the port could not be opened (also: a scan found nothing and could not\n"
    "     open every port)\n"
    "  5  the results could not be written (standard output closed, full, or its\n"
    "     reader gone)\n"
    "  128+N  stopped by signal N outside watch (130 for Ctrl-C); watch ends with 0\n"
    "\n"
    "Environment: ZD6AX_PORTS lists the ports (COM<n>=<device>,...), ZD6AX_TRACE=1\n"
    "traces the serial control on standard error. See tarvolin-cli(1).\n";

// The two lists mirror what command() accepts outside and inside a session, and are shown when it
// rejects a word. A new command needs its name here, in the table in command() and in the help
// texts.
const char* const CommandNames = "ports, scan, read, write, auto, watch, session";
const char* const SessionCommandNames = "scan, read, write, auto, watch, quit";

// Thrown by the helpers below and caught in parse. It does not derive from std::exception, so a
// helper called from outside that try block would need a handler for this very type.
struct Usage {
    std::string message;
};

std::string quotedArgument(const QString& text) { return quoted(text.toStdString()); }

// A whole decimal number of at most 9 digits, nothing else.
std::optional<long long> wholeNumber(const QString& text) {
    // Nine digits give at most 999999999, so the sum below cannot overflow. An empty text is
    // refused here, as the loop would otherwise let it through as 0.
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    long long value = 0;
    for (const QChar c : text) {
        // Signs, spaces, points and digits of other scripts are refused. Leading zeros pass: "007"
        // becomes 0, 0, then 7.
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

uint8_t pinNumber(const QString& text) {
    const std::optional<long long> pin = wholeNumber(text);
    // The message quotes the argument as typed, since text such as "x1" has no number to show.
    // Past this check the pin is below PinCount, so the cast loses nothing.
    if (!pin || pinError(*pin)) throw Usage{"pin " + quotedArgument(text) + " is not a pin number 0-11"};
    return static_cast<uint8_t>(*pin);
}

uint8_t pinValue(const QString& text, uint8_t pin) {
    const std::optional<long long> value = wholeNumber(text);
    // The pin plays no part in the check; it only tells the user which pair of a long write is
    // wrong.
    if (!value || valueError(*value, pin))
        throw Usage{"value " + quotedArgument(text) + " for pin " + std::to_string(pin) + " is not 0, 1 or 2"};
    return static_cast<uint8_t>(*value);
}

// "COM3" (any letter case) to 3; the control numbers its ports from 1.
int16_t portNumber(const QString& text) {
    // 0 stands for "no number": the ports start at 1.
    const long long number = text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                                 ? wholeNumber(text.mid(3)).value_or(0)
                                 : 0;
    // "com3" gives 3. "COM" alone and "COM3x" give no whole number, become 0 and are refused, and
    // so is "COM40000", which is above the 32767 that an int16_t holds.
    if (number < 1 || number > INT16_MAX)
        throw Usage{"--port " + quotedArgument(text) + " names no port number (use COMn, e.g. COM3)"};
    return static_cast<int16_t>(number);
}

std::string speed(const QString& text) {
    const std::string wanted = text.toStdString();
    // Compared as text, not as a number, so a speed must be written just as the list has it.
    for (const std::string& known : discovery::split(discovery::SpeedList, ';'))
        if (known == wanted) return known;
    throw Usage{"--speed " + quotedArgument(text) + " is not one of " +
                discovery::join(discovery::split(discovery::SpeedList, ';'), ", ", ", ")};
}

Invocation::Command command(const QString& name, bool inSession) {
    using C = Invocation::Command;
    static const std::pair<const char*, C> Commands[] = {
        {"ports", C::Ports}, {"scan", C::Scan},       {"read", C::Read}, {"write", C::Write},
        {"auto", C::Auto},   {"watch", C::Watch},     {"session", C::Session}, {"quit", C::Quit}};
    for (const auto& [word, cmd] : Commands) {
        // The comparison is case-sensitive: "Read" is not a command.
        if (name != QLatin1String(word)) continue;
        const bool sessionOnly = cmd == C::Quit;
        const bool notInSession = cmd == C::Ports || cmd == C::Session;
        // Outside a session everything but quit is accepted; inside one, everything but ports and
        // session.
        if (inSession ? !notInSession : !sessionOnly) return cmd;
        // A known word in the wrong place leaves the loop and ends in the same error as an unknown
        // one, with the list that fits the place.
        break;
    }
    throw Usage{"unknown command " + quotedArgument(name) + " (commands: " +
                (inSession ? SessionCommandNames : CommandNames) + ")"};
}

void noArguments(const QStringList& args, const char* name) {
    if (!args.isEmpty())
        throw Usage{std::string(name) + " takes no arguments, got " + quotedArgument(args.front())};
}

// The command and its arguments; everything checked, nothing opened.
void readCommand(const QStringList& positional, Invocation& run, bool inSession) {
    if (positional.isEmpty()) throw Usage{"no command given (try --help)"};
    // Set before the arguments are looked at, because the switch below and the option checks in
    // parse depend on it.
    run.command = command(positional.front(), inSession);
    const QStringList args = positional.mid(1);
    switch (run.command) {
    case Invocation::Command::Ports: noArguments(args, "ports"); break;
    case Invocation::Command::Scan: noArguments(args, "scan"); break;
    case Invocation::Command::Watch: noArguments(args, "watch"); break;
    case Invocation::Command::Session: noArguments(args, "session"); break;
    case Invocation::Command::Quit: noArguments(args, "quit"); break;
    case Invocation::Command::Read:
        // With no arguments the list stays empty, which the read command takes as every pin.
        // Repeated pins are kept.
        for (const QString& pin : args) run.pins.push_back(pinNumber(pin));
        break;
    case Invocation::Command::Write:
        // The empty case needs its own test because 0 is even. "write 3 1 4 0" becomes the pairs
        // (3, 1) and (4, 0).
        if (args.isEmpty() || args.size() % 2 != 0) throw Usage{"write takes PIN VALUE pairs"};
        for (qsizetype i = 0; i < args.size(); i += 2) {
            // The pin is checked first so that an error about the value can name it. A bad later
            // pair leaves the earlier ones in run.writes, but nothing is sent: the outcome is then
            // not set to Run.
            const uint8_t pin = pinNumber(args[i]);
            run.writes.emplace_back(pin, pinValue(args[i + 1], pin));
        }
        break;
    case Invocation::Command::Auto:
        // The size is tested first, which keeps args[0] from being read on an empty list.
        if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
            throw Usage{"auto takes on or off"};
        run.autoOn = args[0] == QLatin1String("on");
        break;
    }
}

// --json among the options: everything up to a "--" that ends them.
bool asksForJson(const QStringList& arguments) {
    // Starts at 1 because the first argument is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--")) break;
        if (arguments[i] == QLatin1String("--json")) return true;
    }
    return false;
}

ParsedCommandLine parse(const QStringList& arguments, bool inSession) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Use this port only, without a scan."),
                                        QStringLiteral("COMn"));
    const QCommandLineOption speedOption(
        QStringLiteral("speed"),
        QString::fromStdString("With --port: this speed only (" +
                               discovery::join(discovery::split(discovery::SpeedList, ';'), ", ", " or ") + ")."),
        QStringLiteral("N"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("One JSON object per result line, and per error."));
    const QCommandLineOption allOption(QStringLiteral("all"),
                                       QStringLiteral("scan: every module on every port, tried at once."));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("watch: stop after S seconds."),
                                           QStringLiteral("S"));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("watch: stop after N interrupts."),
                                         QStringLiteral("N"));
    // Registered for session lines too, so that an option that does not belong there is recognised
    // and gets its own message further down.
    parser.addOptions({portOption, speedOption, jsonOption, allOption, secondsOption, countOption});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("ports, scan, read, write, auto, watch or session"),
                                 QStringLiteral("command [args...]"));

    ParsedCommandLine result;
    // Found out before Qt parses, so that a command line Qt rejects can still be answered in the
    // form the caller asked for.
    result.json = !inSession && asksForJson(arguments);
    // parse() reports an error by returning false, whereas QCommandLineParser::process() would end
    // the program, and with it a running session. The returns on error leave the outcome at its
    // default; only help, version and a complete check set it.
    if (!parser.parse(arguments)) {
        result.text = printable(parser.errorText().toStdString());
        return result;
    }
    // Help and version are answered before the command is read, so they work without one and win
    // over mistakes in the other arguments.
    if (!inSession) {
        // Qt adds --help-all beside --help; there are no Qt options worth showing.
        if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
            result.outcome = ParsedCommandLine::Outcome::Help;
            result.text = parser.helpText().toStdString() + ExitCodes;
            return result;
        }
        if (parser.isSet(version)) {
            result.outcome = ParsedCommandLine::Outcome::Version;
            result.text = "tarvolin-cli " TARVOLIN_VERSION "\n";
            return result;
        }
    }

    Invocation& run = result.invocation;
    try {
        // A second value would silently replace the first: which port or
        // how long was meant cannot be told.
        std::set<QString> seen;
        // Qt lists an option's name once for each time it was given: "--port COM3 --port COM4"
        // yields "port" twice, and the second insert fails.
        for (const QString& name : parser.optionNames())
            if (!seen.insert(name).second) throw Usage{"--" + name.toStdString() + " given more than once"};
        if (inSession) {
            // A session line works with the module and the output form the session already has, so
            // of the options only --seconds and --count remain for it. The last of an option's
            // names is the long one, so a given -h is reported as --help.
            for (const QCommandLineOption* option : {&help, &version, &portOption, &speedOption, &jsonOption, &allOption})
                if (parser.isSet(*option))
                    throw Usage{"--" + option->names().constLast().toStdString() + " is not for a session line"};
        }

        // Comes before the option checks below, since --all, --seconds and --count are judged by
        // the command. A wrong command is therefore reported ahead of a misplaced option.
        readCommand(parser.positionalArguments(), run, inSession);
        run.json = parser.isSet(jsonOption);
        if (parser.isSet(portOption)) run.port = portNumber(parser.value(portOption));
        if (parser.isSet(speedOption)) {
            // Relies on --port having been read just above; the two steps cannot change places.
            if (!run.port) throw Usage{"--speed needs --port"};
            run.speed = speed(parser.value(speedOption));
        }
        if (parser.isSet(allOption)) {
            if (run.command != Invocation::Command::Scan) throw Usage{"--all is for scan only"};
            if (run.port) throw Usage{"--all scans every port: it does not go with --port"};
            run.all = true;
        }
        const bool watch = run.command == Invocation::Command::Watch;
        if (parser.isSet(secondsOption)) {
            if (!watch) throw Usage{"--seconds is for watch only"};
            const QString written = parser.value(secondsOption);
            bool ok = false;
            // Takes fractions and exponents, so "0.5" and "1e3" are valid. Text that is no number
            // is made NaN, which secondsError refuses; words such as "inf", which Qt does convert,
            // fail its finite test.
            double seconds = written.toDouble(&ok);
            if (!ok) seconds = std::nan("");
            if (const std::optional<std::string> error = secondsError(seconds, quotedArgument(written)))
                throw Usage{*error};
            run.seconds = seconds;
        }
        if (parser.isSet(countOption)) {
            if (!watch) throw Usage{"--count is for watch only"};
            const QString written = parser.value(countOption);
            const std::optional<long long> count = wholeNumber(written);
            // A text that is no whole number counts as 0, which countError refuses. Past this
            // check the optional therefore holds a value of at least 1.
            if (const std::optional<std::string> error = countError(count.value_or(0), quotedArgument(written)))
                throw Usage{*error};
            run.count = count;
        }
        // A session reads its next command only after this one: a watch
        // without a limit would never let it.
        if (inSession && watch && !run.count && !run.seconds)
            throw Usage{"in a session, watch needs --count or --seconds"};
    } catch (const Usage& usage) {
        result.text = usage.message;
        return result;
    }
    // Reached only when no check has thrown, so an invocation marked Run is complete.
    result.outcome = ParsedCommandLine::Outcome::Run;
    return result;
}

}  // namespace

// Takes the wide type so that a number is judged before it is narrowed: 256 cast to uint8_t first
// would pass as pin 0. No value means no error, here and in the three checks below.
std::optional<std::string> pinError(long long pin) {
    if (pin >= 0 && pin < PinCount) return std::nullopt;
    return "pin " + std::to_string(pin) + " is not a pin number 0-11";
}

std::optional<std::string> valueError(long long value, uint8_t pin) {
    if (value >= 0 && value <= 2) return std::nullopt;
    return "value " + std::to_string(value) + " for pin " + std::to_string(pin) + " is not 0, 1 or 2";
}

// The limits are 0, not included, and 1000000, included. The second parameter is the text to show
// and goes into the message unchanged, so the caller does any quoting.
std::optional<std::string> secondsError(double seconds, const std::string& written) {
    if (std::isfinite(seconds) && seconds > 0 && seconds <= 1e6) return std::nullopt;
    return "--seconds " + written + " is not a number of seconds above 0 and up to 1000000";
}

// There is no upper limit here; the parser's own counts end at nine digits.
std::optional<std::string> countError(long long count, const std::string& written) {
    if (count >= 1) return std::nullopt;
    return "--count " + written + " is not a whole number above 0";
}

ParsedCommandLine parseCommandLine(const QStringList& arguments) { return parse(arguments, false); }

ParsedCommandLine parseSessionLine(std::string_view line) {
    QStringList arguments{QStringLiteral("tarvolin-cli")};
    // Runs of white space become one space and the line is cut there, so quotes do not hold words
    // together: "  write  3   1 " gives write, 3 and 1. An empty line gives no words and ends in
    // the "no command given" error. The size is passed along because a string_view need not end in
    // a null character.
    arguments += QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))
                     .simplified()
                     .split(u' ', Qt::SkipEmptyParts);
    return parse(arguments, true);
}
