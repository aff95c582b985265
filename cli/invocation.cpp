#include "cli/invocation.h"

#include <QCommandLineParser>
#include <cmath>

#include "discovery/auto_scan.h"
#include "discovery/split.h"

namespace {


const char* const Description =
    "Finds a twelve-pin I/O module on a serial port and reads, writes and watches\n"
    "its pins, for scripted bench tests.\n"
    "\n"
    "Commands:\n"
    "  ports                        the ports a scan tries, in order: name and device\n"
    "  scan                         find the module: model, port and speed\n"
    "  read [PIN...]                read every pin, or the pins named (0-11)\n"
    "  write PIN VALUE [PIN VALUE...]\n"
    "                               drive pins: 0 low, 1 high, 2 released\n"
    "  auto on|off                  switch the module's auto mode\n"
    "  watch                        one line per interrupt until a limit or Ctrl-C\n"
    "\n"
    "Without --port every command except ports scans for the module first. write\n"
    "and watch switch the module's auto mode off while they run, when it is on,\n"
    "and back on before the program ends, also on Ctrl-C or SIGTERM; read and\n"
    "scan leave it alone.";

const char* const ExitCodes =
    "\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  no module found\n"
    "  2  usage error\n"
    "  3  the module refused or failed an access (or the line went down)\n"
    "  4  the port could not be opened\n"
    "  128+N  stopped by signal N outside watch (130 for Ctrl-C); watch ends with 0\n"
    "\n"
    "Environment: ZD6AX_PORTS lists the ports (COM<n>=<device>,...), ZD6AX_TRACE=1\n"
    "traces the serial control on standard error. See tarvolin-cli(1).\n";

struct Usage {
    std::string message;
};

// A whole decimal number of at most 9 digits, nothing else.
std::optional<long long> wholeNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 9) return std::nullopt;
    long long value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::string quoted(const QString& text) {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) about a
    // literal prepended to a temporary string.
    std::string out(1, '"');
    out += text.toStdString();
    out += '"';
    return out;
}

uint8_t pinNumber(const QString& text) {
    const std::optional<long long> pin = wholeNumber(text);
    if (!pin || *pin >= PinCount) throw Usage{"pin " + quoted(text) + " is not a pin number 0-11"};
    return static_cast<uint8_t>(*pin);
}

uint8_t pinValue(const QString& text, uint8_t pin) {
    const std::optional<long long> value = wholeNumber(text);
    if (!value || *value > 2)
        throw Usage{"value " + quoted(text) + " for pin " + std::to_string(pin) + " is not 0, 1 or 2"};
    return static_cast<uint8_t>(*value);
}

// "COM3" (any letter case) to 3; the control numbers its ports from 1.
int16_t portNumber(const QString& text) {
    // 0 stands for "no number": the ports start at 1.
    const long long number = text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                                 ? wholeNumber(text.mid(3)).value_or(0)
                                 : 0;
    if (number < 1 || number > INT16_MAX)
        throw Usage{"--port " + quoted(text) + " names no port number (use COMn, e.g. COM3)"};
    return static_cast<int16_t>(number);
}

std::string speed(const QString& text) {
    const std::string wanted = text.toStdString();
    for (const std::string& known : discovery::split(discovery::SpeedList, ';'))
        if (known == wanted) return known;
    throw Usage{"--speed " + quoted(text) + " is not one of " +
                discovery::join(discovery::split(discovery::SpeedList, ';'), ", ", ", ")};
}

Invocation::Command command(const QString& name) {
    using C = Invocation::Command;
    static const std::pair<const char*, C> Commands[] = {
        {"ports", C::Ports}, {"scan", C::Scan},   {"read", C::Read},
        {"write", C::Write}, {"auto", C::Auto}, {"watch", C::Watch}};
    for (const auto& [word, cmd] : Commands)
        if (name == QLatin1String(word)) return cmd;
    throw Usage{"unknown command " + quoted(name) + " (commands: ports, scan, read, write, auto, watch)"};
}

void noArguments(const QStringList& args, const char* name) {
    if (!args.isEmpty()) throw Usage{std::string(name) + " takes no arguments, got " + quoted(args.front())};
}

// The command and its arguments; everything checked, nothing opened.
void readCommand(const QStringList& positional, Invocation& run) {
    if (positional.isEmpty()) throw Usage{"no command given (try --help)"};
    run.command = command(positional.front());
    const QStringList args = positional.mid(1);
    switch (run.command) {
    case Invocation::Command::Ports:
        noArguments(args, "ports");
        break;
    case Invocation::Command::Scan:
        noArguments(args, "scan");
        break;
    case Invocation::Command::Watch:
        noArguments(args, "watch");
        break;
    case Invocation::Command::Read:
        for (const QString& pin : args) run.pins.push_back(pinNumber(pin));
        break;
    case Invocation::Command::Write:
        if (args.isEmpty() || args.size() % 2 != 0) throw Usage{"write takes PIN VALUE pairs"};
        for (qsizetype i = 0; i < args.size(); i += 2) {
            const uint8_t pin = pinNumber(args[i]);
            run.writes.emplace_back(pin, pinValue(args[i + 1], pin));
        }
        break;
    case Invocation::Command::Auto:
        if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
            throw Usage{"auto takes on or off"};
        run.autoOn = args[0] == QLatin1String("on");
        break;
    }
}

}  // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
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
                                        QStringLiteral("One JSON object per result line."));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("watch: stop after S seconds."),
                                           QStringLiteral("S"));
    const QCommandLineOption countOption(QStringLiteral("count"),
                                         QStringLiteral("watch: stop after N interrupts."),
                                         QStringLiteral("N"));
    parser.addOptions({portOption, speedOption, jsonOption, secondsOption, countOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("ports, scan, read, write, auto or watch"),
                                 QStringLiteral("command [args...]"));

    ParsedCommandLine result;
    if (!parser.parse(arguments)) {
        result.text = parser.errorText().toStdString();
        return result;
    }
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

    Invocation& run = result.invocation;
    try {
        readCommand(parser.positionalArguments(), run);
        run.json = parser.isSet(jsonOption);
        if (parser.isSet(portOption)) run.port = portNumber(parser.value(portOption));
        if (parser.isSet(speedOption)) {
            if (!run.port) throw Usage{"--speed needs --port"};
            run.speed = speed(parser.value(speedOption));
        }
        const bool watch = run.command == Invocation::Command::Watch;
        if (parser.isSet(secondsOption)) {
            if (!watch) throw Usage{"--seconds is for watch only"};
            bool ok = false;
            const double seconds = parser.value(secondsOption).toDouble(&ok);
            if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6)
                throw Usage{"--seconds " + quoted(parser.value(secondsOption)) + " is not a number of seconds above 0 and up to 1000000"};
            run.seconds = seconds;
        }
        if (parser.isSet(countOption)) {
            if (!watch) throw Usage{"--count is for watch only"};
            const std::optional<long long> count = wholeNumber(parser.value(countOption));
            if (!count || *count < 1)
                throw Usage{"--count " + quoted(parser.value(countOption)) + " is not a whole number above 0"};
            run.count = count;
        }
    } catch (const Usage& usage) {
        result.text = usage.message;
        return result;
    }
    result.outcome = ParsedCommandLine::Outcome::Run;
    return result;
}
