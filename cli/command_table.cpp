/*
 * Reads a command's arguments into an Invocation and holds the table that ties each command to its
 * readers, handlers, help and manual text. Arguments arrive as words (the command line or a
 * session's text line) or as a session's JSON request; pins, pin values, counts and seconds pass
 * the same range checks either way and land in the same fields. Each reader returns a Problem,
 * empty when the input was fine, and stops at the first fault. The lookup, the name lists, --help
 * and the manual section all walk the one table and choose rows by which handler pointer is set.
 */
#include "cli/command_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>
#include <cstdint>
#include <map>

#include "cli/commands.h"
#include "cli/invocation.h"
#include "cli/printable.h"
#include "cli/session_commands.h"
#include "cli/words.h"
#include "device/pins.h"

namespace {

// --- checks shared by the words and the JSON requests ---------------------------------

Problem pinError(long long pin) {
    // The number is checked while still a long long, before a caller narrows it to uint8_t: 256
    // cast first would pass as pin 0.
    if (pin >= 0 && pin < pins::Count) return std::nullopt;
    return "pin " + std::to_string(pin) + " is not a pin number 0-11";
}

// Takes a pin that has already passed pinError; it serves only to name the pin in the message.
// std::to_string promotes the uint8_t to int, so pin 4 prints as "4" and not as a character.
Problem valueError(long long value, uint8_t pin) {
    if (value >= pins::Low && value <= pins::Released) return std::nullopt;
    return "value " + std::to_string(value) + " for pin " + std::to_string(pin) + " is not 0, 1 or 2";
}

// `written` is the input as the message shows it, already quoted or made printable by the caller.
// Callers pass NaN for input that is no number at all, and isfinite turns it down together with
// infinity. 0 is refused, 1000000 is still accepted.
Problem secondsError(double seconds, const std::string& written) {
    if (std::isfinite(seconds) && seconds > 0 && seconds <= 1e6) return std::nullopt;
    return "--seconds " + written + " is not a number of seconds above 0 and up to 1000000";
}

// Callers pass 0 when the input could not be read as a whole number, so "abc" and "0" fail here
// alike, and `written` shows which it was.
Problem countError(long long count, const std::string& written) {
    if (count >= 1) return std::nullopt;
    return "--count " + written + " is not a whole number above 0";
}

// --- words: the command line and a session's text lines -------------------------------

std::optional<uint8_t> pinNumber(const QString& text) {
    // A Problem converts to true when it holds an error, so the test reads: not a number, or a
    // number out of range. Both give nothing, and the caller words the error from the text as
    // typed. The cast is exact because the range has been checked by then.
    const std::optional<long long> pin = wholeNumber(text);
    if (!pin || pinError(*pin)) return std::nullopt;
    return static_cast<uint8_t>(*pin);
}

Problem notAPin(const QString& text) { return "pin " + quotedArgument(text) + " is not a pin number 0-11"; }

// With no words run.pins stays empty, which readPins takes to mean every pin. Order and repeats
// are kept: `read 4 4` reads pin 4 twice. A bad word ends the reading with the pins before it
// already in `run`.
Problem readWords(const QStringList& args, Invocation& run) {
    for (const QString& word : args) {
        const std::optional<uint8_t> pin = pinNumber(word);
        if (!pin) return notAPin(word);
        run.pins.push_back(*pin);
    }
    return std::nullopt;
}

Problem writeWords(const QStringList& args, Invocation& run) {
    // The even count is what makes args[i + 1] valid in the loop below, which steps two words at a
    // time.
    if (args.isEmpty() || args.size() % 2 != 0) return std::string("write takes PIN VALUE pairs");
    for (qsizetype i = 0; i < args.size(); i += 2) {
        const std::optional<uint8_t> pin = pinNumber(args[i]);
        if (!pin) return notAPin(args[i]);
        const std::optional<long long> value = wholeNumber(args[i + 1]);
        // valueError only decides here; its own text is not used, because the word may not be a
        // number and the message has to quote it as it was typed.
        if (!value || valueError(*value, *pin))
            return "value " + quotedArgument(args[i + 1]) + " for pin " + std::to_string(*pin) + " is not 0, 1 or 2";
        // Appended, not merged by pin: `write 4 1 4 0` gives two writes, and writePins carries
        // them out in this order, so pin 4 goes high and then low.
        run.writes.emplace_back(*pin, static_cast<uint8_t>(*value));
    }
    return std::nullopt;
}

// check 4=1 5=0: each pin with the value it should read, in the order given.
Problem checkWords(const QStringList& args, Invocation& run) {
    if (args.isEmpty()) return std::string("check takes PIN=VALUE words, e.g. 4=1");
    for (const QString& word : args) {
        // The first equals sign splits the word. For "4=1" it is at index 1, so the pin is
        // left(1), "4", and the value is mid(2), "1". A word such as "=1" passes this test with an
        // empty pin text and is left to pinNumber to judge.
        const qsizetype equals = word.indexOf(u'=');
        if (equals < 0) return quotedArgument(word) + " is not PIN=VALUE, e.g. 4=1";
        const QString pinText = word.left(equals);
        const QString valueText = word.mid(equals + 1);
        const std::optional<uint8_t> pin = pinNumber(pinText);
        if (!pin) return notAPin(pinText);
        const std::optional<long long> value = wholeNumber(valueText);
        if (!value || valueError(*value, *pin))
            return "value " + quotedArgument(valueText) + " for pin " + std::to_string(*pin) + " is not 0, 1 or 2";
        run.expected.emplace_back(*pin, static_cast<uint8_t>(*value));
    }
    return std::nullopt;
}

// One byte, decimal (90) or hexadecimal (0x5a).
Problem portByteWords(const QStringList& args, Invocation& run) {
    const Problem usage = std::string("write-port takes one byte: 0-255, or 0x00-0xff");
    if (args.size() != 1) return usage;
    const QString& text = args[0];
    std::optional<long long> value;
    // The prefix alone picks the base, in either case: "0x5a" leaves the digits "5a", which give
    // 90. A hexadecimal text that does not parse leaves `value` empty and is not tried as decimal.
    // "0x100" has three digits and is refused by length.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString digits = text.mid(2);
        const uint number = digits.toUInt(&ok, 16);
        // toUInt takes a sign or blanks that a byte never has.
        if (ok && !digits.isEmpty() && digits.size() <= 2 && digits.front() != u'+' && digits.front() != u'-')
            value = number;
    } else {
        value = wholeNumber(text);
    }
    // Tested before the cast to uint8_t, where 256 would wrap to 0 and drive all eight pins low.
    if (!value || *value > 255) return "byte " + quotedArgument(text) + " is not 0-255 or 0x00-0xff";
    run.portByte = static_cast<uint8_t>(*value);
    return std::nullopt;
}

Problem autoWords(const QStringList& args, Invocation& run) {
    if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
        return std::string("auto takes on or off");
    // Only the exact lower-case words get this far, so whatever is not "on" is "off".
    run.autoOn = args[0] == QLatin1String("on");
    return std::nullopt;
}

// scanAll probes every port and does not look at run.port, so a port given along with --all would
// be dropped without a word. The test relies on --port having been read before the command's own
// options are taken.
Problem takeAll(const QString&, Invocation& run) {
    if (run.port) return std::string("--all scans every port: it does not go with --port");
    run.all = true;
    return std::nullopt;
}

// With run.tsv set, scan writes its modules through fields() in place of result(), so one run
// cannot give both formats.
Problem takeTsv(const QString&, Invocation& run) {
    if (run.json) return std::string("--tsv is a format of its own: it does not go with --json");
    run.tsv = true;
    return std::nullopt;
}

// Only notes the switch; run_alone::session passes it on to runSession.
Problem takeKeepGoing(const QString&, Invocation& run) {
    run.keepGoing = true;
    return std::nullopt;
}

Problem takeSeconds(const QString& written, Invocation& run) {
    bool ok = false;
    double seconds = written.toDouble(&ok);
    if (!ok) seconds = std::nan("");
    if (Problem error = secondsError(seconds, quotedArgument(written))) return error;
    run.seconds = seconds;
    return std::nullopt;
}

// Text that is no whole number becomes 0 for the check, which countError refuses. Past that line
// `count` is sure to hold a value of 1 or more.
Problem takeCount(const QString& written, Invocation& run) {
    const std::optional<long long> count = wholeNumber(written);
    if (Problem error = countError(count.value_or(0), quotedArgument(written))) return error;
    run.count = count;
    return std::nullopt;
}

// A session reads its next command only after this one: a watch without a
// limit would never let it.
Problem watchCheck(const Invocation& run, bool inSession) {
    // Has to run after all options are taken, since either limit is enough and they may come in
    // any order. On the command line a watch without limits is allowed, because a stop request can
    // end it. A JSON request has the same rule in watchJson.
    if (inSession && !run.count && !run.seconds) return std::string("in a session, watch needs --count or --seconds");
    return std::nullopt;
}

// --- a session's JSON requests ---------------------------------------------------------

// A whole number that a JSON value holds exactly.
std::optional<long long> wholeNumber(const QJsonValue& value) {
    // JSON has one number type, held here as a double, so 4 and 4.0 are the same and 4.5 is
    // refused. Text such as "4" is not converted. The bound of 1e9 either way keeps the cast to
    // long long well defined, and the callers then apply their own, narrower ranges.
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 1e9) return std::nullopt;
    return static_cast<long long>(number);
}

// A JSON value as it would be written, for a usage error that quotes it.
std::string jsonText(const QJsonValue& value) {
    // QJsonDocument takes only a list or an object at the top, so the value is wrapped in a list
    // and the brackets are cut off again: 2.5 becomes "[2.5]", five bytes, of which the middle
    // three are kept.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return printable(list.mid(1, list.size() - 2).toStdString());
}

// A request without "pins" leaves run.pins empty, just as `read` without words does, and so does
// an empty list. A JSON null is a value and not an absent key, so it is refused as not being a
// list.
Problem readJson(const QJsonObject& request, Invocation& run) {
    const QJsonValue pins = request.value(QStringLiteral("pins"));
    if (pins.isUndefined()) return std::nullopt;
    if (!pins.isArray()) return std::string("\"pins\" of read is a list of pin numbers");
    for (const QJsonValue pin : pins.toArray()) {
        // An entry that is not a whole number gets the message about the list's form; a whole
        // number outside the range gets pinError's, which names it.
        const std::optional<long long> number = wholeNumber(pin);
        if (!number) return std::string("\"pins\" of read is a list of pin numbers");
        if (Problem error = pinError(*number)) return error;
        run.pins.push_back(static_cast<uint8_t>(*number));
    }
    return std::nullopt;
}

// "pins": an object of pin to value, for write and check; in pin order.
Problem pinValuesJson(const QJsonObject& request, const char* command,
                      std::vector<std::pair<uint8_t, uint8_t>>& into) {
    const QJsonValue pins = request.value(QStringLiteral("pins"));
    // An absent key comes back as an undefined value, which is not an object, so it ends here too.
    // An empty object is refused as well, in line with write and check needing at least one word.
    if (!pins.isObject() || pins.toObject().isEmpty())
        return std::string("\"pins\" of ") + command + " is an object of pin to value, e.g. {\"4\": 1}";
    // Keys are text: "10" sorts before "4". Taken in pin order.
    std::map<long long, long long> values;
    // Kept in a local so that begin() and end() belong to the same object; each toObject() call
    // returns a separate one.
    const QJsonObject object = pins.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        const long long pin = it.key().toLongLong(&ok);
        // Turning the number back into text admits one spelling per pin: "04" parses as 4 but
        // prints as "4", and is refused. Without this, "4" and "04" could both stand in one object
        // and the later would silently replace the earlier in the map.
        if (!ok || QString::number(pin) != it.key())
            return "pin " + quotedArgument(it.key()) + " is not a pin number 0-11";
        if (Problem error = pinError(pin)) return error;
        const std::optional<long long> value = wholeNumber(it.value());
        if (!value) return "value for pin " + std::to_string(pin) + " is not 0, 1 or 2";
        // The cast of the pin is exact, since pinError has passed it just above.
        if (Problem error = valueError(*value, static_cast<uint8_t>(pin))) return error;
        values[pin] = *value;
    }
    // Filled only after every entry has passed, so an error leaves `into` as it was. The map hands
    // the pins out by number: {"10": 0, "4": 1} gives 4=1 and then 10=0.
    for (const auto& [pin, value] : values) into.emplace_back(static_cast<uint8_t>(pin), static_cast<uint8_t>(value));
    return std::nullopt;
}

// An object holds a pin once, so one request cannot write the same pin twice in a row as the words
// can.
Problem writeJson(const QJsonObject& request, Invocation& run) { return pinValuesJson(request, "write", run.writes); }

Problem checkJson(const QJsonObject& request, Invocation& run) { return pinValuesJson(request, "check", run.expected); }

// Takes a JSON number only: "0x5a" as text is refused, and so is an absent key, as wholeNumber
// gives nothing for either. Values are range-checked before the cast.
Problem portByteJson(const QJsonObject& request, Invocation& run) {
    const std::optional<long long> value = wholeNumber(request.value(QStringLiteral("byte")));
    if (!value || *value < 0 || *value > 255) return std::string("\"byte\" of write-port is a whole number 0-255");
    run.portByte = static_cast<uint8_t>(*value);
    return std::nullopt;
}

// toString gives no text for a value that is not a string, so an absent key or a JSON true ends in
// the same error as a wrong word.
Problem autoJson(const QJsonObject& request, Invocation& run) {
    const QString state = request.value(QStringLiteral("auto")).toString();
    if (state != QLatin1String("on") && state != QLatin1String("off")) return std::string("\"auto\" is \"on\" or \"off\"");
    run.autoOn = state == QLatin1String("on");
    return std::nullopt;
}

// Demands a limit for the reason watchCheck does. Only an absent key counts as not given: a null
// is present, fails its check and is quoted as "null". With both keys given, both limits are set.
Problem watchJson(const QJsonObject& request, Invocation& run) {
    const QJsonValue count = request.value(QStringLiteral("count"));
    const QJsonValue seconds = request.value(QStringLiteral("seconds"));
    if (count.isUndefined() && seconds.isUndefined())
        return std::string("in a session, watch needs \"count\" or \"seconds\"");
    if (!count.isUndefined()) {
        const std::optional<long long> number = wholeNumber(count);
        if (Problem error = countError(number.value_or(0), jsonText(count))) return error;
        run.count = number;
    }
    if (!seconds.isUndefined()) {
        // A value that is not a number, even text like "5", becomes NaN so that secondsError
        // refuses it, while jsonText still shows what was sent.
        const double number = seconds.isDouble() ? seconds.toDouble() : std::nan("");
        if (Problem error = secondsError(number, jsonText(seconds))) return error;
        run.seconds = number;
    }
    return std::nullopt;
}

// --- the table ----------------------------------------------------------------------------

constexpr CommandOption ScanOptions[] = {
    {"all", "", "scan: every module on every port, tried at once.", false, takeAll},
    {"tsv", "", "scan: one line per module of tab-separated fields: model, port, speed, identity.", false, takeTsv},
};
// These may stand on a session's text line, unlike the options of scan and session: watchCheck
// insists on one of them there.
constexpr CommandOption WatchOptions[] = {
    {"seconds", "S", "watch: stop after S seconds.", true, takeSeconds},
    {"count", "N", "watch: stop after N interrupts.", true, takeCount},
};

constexpr CommandOption SessionOptions[] = {
    {"keep-going", "", "session: go on past a command that was not done; end with 0.", false, takeKeepGoing},
};

// The rows hold spans over these arrays and over the option arrays above, not copies, so they need
// static storage. Read, check and write share this key, though read expects a list under it and
// the other two an object.
constexpr std::string_view PinsKey[] = {"pins"};
constexpr std::string_view ByteKey[] = {"byte"};
constexpr std::string_view AutoKey[] = {"auto"};
constexpr std::string_view WatchKeys[] = {"count", "seconds"};

// To add a command: a row here (its name, usage, help and manual entry, the
// options it owns, how its words and its JSON request are read), a handler
// in run_alone (cli/commands.cpp) for the program's command and/or in
// in_session (cli/session_commands.cpp) for a session's line, and any
// argument it carries in Invocation. Parsing, --help and the session take it
// from here; the manual page's COMMANDS section is held against manCommands()
// by the tests, which print the text to paste. The order of the rows is the
// order of every list of commands.
constexpr CliCommand Table[] = {
    {"ports", "",
     "the ports, in scan order: name, device, state (free, busy and who holds it, missing; skipped: the console, in "
     "use) and what each is",
     R"roff(.B ports
The port table that a scan walks, in scan order: one line per port with its
name, its device path and its state:
.B free
(it opened),
.B busy
with the process that holds it, where the system tells
.RB ( "busy, held by pid 4242 (tarvolin)" ),
.BR missing ,
or another reason it did not open.
Each port is opened for a moment to find out and closed again; nothing is
sent to it.
Of the system's own ports, the machine's console and a port that another
program has open are
.B skipped
by the scan and never opened; they are listed in their place with why
.RB ( "skipped, in use by pid 812 (agetty)" ).
After the state comes what the system says the port is, where it says:
its stable names
.RI ( /dev/serial/by-id/ ...),
the USB adapter's vendor:product, the driver and, for a USB serial
adapter, its latency timer.
Entries of
.B ZD6AX_PORTS
that the control refused are named on standard error with the reason.
)roff",
     {}, nullptr, nullptr, {}, nullptr, run_alone::ports, nullptr},
    {"scan", "[--all] [--tsv]",
     "find the module: model, port and speed; --all: every module on every port, ports tried at once; --tsv: "
     "tab-separated fields for a script",
     R"roff(.B scan
Finds the module and names it: model, port, speed and the identity text it
reported.
.TP
.B scan \-\-tsv
The same as one line of tab-separated fields, for a shell script to take
whole: model, port, speed and identity text
.RB ( "ZD6\-01 (ODM)\etCOM3\et38400\etIMG\-K0852 V1.00" ).
A model name may hold blanks, a field never holds a tab.
With
.BR \-\-all ,
one such line per module.
.TP
.B scan \-\-all
Finds every module on every port.
The ports are tried all at once, each by a control of its own, at each of
the three speeds, so the whole scan takes about as long as the slowest
port (a silent port: its three attempts, about 110 ms).
One line per module found, in port order; the ports that could not be
opened on standard error (with
.BR \-\-json ,
also as objects on standard output).
The panel's own scan is not changed by this: it still tries one port after
the other.
)roff",
     ScanOptions, nullptr, nullptr, {}, nullptr, run_alone::scan, in_session::scan},
    {"read", "[PIN...]", "read every pin, or the pins named (0-11)",
     R"roff(.BR read " [\fIPIN\fR...]"
Reads every pin, 0 to 11, or only the pins named, in the order given.
Each pin reports its level: 0 low, 1 high, 2 released.
A read works in either auto mode and leaves it alone.
)roff",
     {}, readWords, nullptr, PinsKey, readJson, run_alone::read, in_session::read},
    {"check", "PIN=VALUE...", "read the pins named and say whether each reads as expected (exit 6 if not)",
     R"roff(.BI check " PIN\fB=\fPVALUE" "\fR...\fP"
Reads each pin named and compares it with the value it should read: 0 low,
1 high, 2 released.
Each pin reports the value it read and whether that was the one expected;
the exit status is 6 when a pin read otherwise.
Like
.BR read ,
it works in either auto mode and leaves it alone.
)roff",
     {}, checkWords, nullptr, PinsKey, checkJson, run_alone::check, in_session::check},
    {"write", "PIN VALUE [PIN VALUE...]", "drive pins: 0 low, 1 high, 2 released",
     R"roff(.BI write " PIN VALUE " "\fR[\fPPIN VALUE\fR...]"
Writes each pin in turn: 0 drives it low, 1 high, 2 releases it.
Each write reports its own result; a failed write does not stop the next.
)roff",
     {}, writeWords, nullptr, PinsKey, writeJson, run_alone::write, in_session::write},
    {"read-port", "", "read the port byte: pins 0 to 7, bit k = pin k",
     R"roff(.B read\-port
Reads the module's port byte: pins 0 to 7 at once, bit
.I k
set where pin
.I k
reads high (a released pin that nothing drives reads 0).
Like
.BR read ,
it works in either auto mode and leaves it alone.
)roff",
     {}, nullptr, nullptr, {}, nullptr, run_alone::readPort, in_session::readPort},
    {"write-port", "BYTE", "drive pins 0 to 7 at once: bit k high or low (BYTE 0-255 or 0x00-0xff)",
     R"roff(.BI write\-port " BYTE"
Writes the module's port byte: pin
.I k
of pins 0 to 7 is driven high where bit
.I k
of
.I BYTE
is set, low where it is not.
.I BYTE
is 0 to 255, or 0x00 to 0xff.
Auto mode is switched off for it as for
.BR write .
)roff",
     {}, portByteWords, nullptr, ByteKey, portByteJson, run_alone::writePort, in_session::writePort},
    {"auto", "on|off", "switch the module's auto mode",
     R"roff(.BR auto " on|off"
Switches the module's auto mode, and leaves it so.
)roff",
     {}, autoWords, nullptr, AutoKey, autoJson, run_alone::autoMode, in_session::autoMode},
    {"watch", "", "one line per interrupt until a limit or Ctrl-C",
     R"roff(.B watch
One line per interrupt the module raises, with a time stamp and the pin that
raised it, until
.B \-\-count
interrupts have come,
.B \-\-seconds
have passed (never sooner), or the program is told to stop (Ctrl-C, SIGTERM,
SIGHUP).
Without either option it runs until stopped.
To wait for one interrupt:
.BR "watch \-\-count 1" .
An event that names a pin the module does not have is reported as a
malformed interrupt, never as a pin, and is not counted.
A reader of its output that goes away
.RB ( "watch | head \-n1" )
ends the watch at once, the auto mode put back, with exit status 5: the
results could not be written.
)roff",
     WatchOptions, nullptr, watchCheck, WatchKeys, watchJson, run_alone::watch, in_session::watch},
    {"session", "[--keep-going]",
     "keep the module and take commands from standard input, one answer line each; --keep-going: "
     "go on past a command not done",
     R"roff(.BR session " [\fB\-\-keep\-going\fR]"
Finds the module once and keeps it: commands come from standard input, one
per line, and each is answered with one line on standard output (see
.BR SESSION ).
The first command that was not done ends the session with that command's
exit status;
.B \-\-keep\-going
goes on past it and ends with 0.
)roff",
     SessionOptions, nullptr, nullptr, {}, nullptr, run_alone::session, nullptr},
    // A session's own: the manual page's SESSION section tells of it.
    {"quit", "", "", "", {}, nullptr, nullptr, {}, nullptr, nullptr, in_session::quit},
};

// The handler pointers alone say where a command runs, so there is no separate flag to keep in
// step: ports and session have no session handler, and quit has no command-line one.
bool runsThere(const CliCommand& command, Where where) {
    return where == Where::CommandLine ? command.alone != nullptr : command.inSession != nullptr;
}

// --help's layout: the usage in a column of its own, the help beside it,
// wrapped within the terminal's 80 columns (HelpWidth).
constexpr size_t HelpIndent = 2;
// Indent and usage may come to 30 characters and still share a line with the help, which leaves
// one blank between them. "session [--keep-going]" comes to 24 and is padded; the usage of write
// comes to 32 and gets a line of its own.
constexpr size_t HelpColumn = 31;

}  // namespace

// Covers every row, quit included, whose `alone` is null, so a caller must test a handler before
// calling it. The span stays valid for the whole run.
std::span<const CliCommand> cliCommands() { return Table; }

// The name must match exactly. A command that exists but cannot run there gives null just as an
// unknown name does: "quit" on the command line, "ports" in a session. The pointer is into the
// static table and is not the caller's to free.
const CliCommand* findCommand(std::string_view name, Where where) {
    for (const CliCommand& command : Table)
        if (command.name == name && runsThere(command, where)) return &command;
    return nullptr;
}

// The names are gathered first because the final one is known only after filtering: the table's
// last row, quit, does not run on the command line, where the list ends with session.
std::string commandNames(Where where, std::string_view separator, std::string_view last) {
    std::vector<std::string_view> names;
    for (const CliCommand& command : Table)
        if (runsThere(command, where)) names.push_back(command.name);
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // `last` takes the separator's place before the final name, so ", " and " or " end a
        // session's list with "watch or quit". A single name would get neither.
        if (i > 0) text += i + 1 == names.size() ? last : separator;
        text += names[i];
    }
    return text;
}

std::string helpCommandList() {
    std::string text;
    for (const CliCommand& command : Table) {
        if (!command.alone) continue;
        std::string line(HelpIndent, ' ');
        line += command.name;
        if (!command.args.empty()) (line += ' ') += command.args;
        // A usage too long for its column has the help on the lines below.
        if (line.size() + 1 > HelpColumn) {
            // The usage goes out alone and the line is emptied, so the resize below makes it 31
            // blanks and the help still begins in its column.
            text += line + '\n';
            line.clear();
        }
        line.resize(HelpColumn, ' ');
        text += wrapped(command.help, line, HelpColumn);
    }
    return text;
}

// Writes the .TP of each entry itself, so a row's text starts with its tag line. That text must
// also end with a newline, as the present ones do, or the next .TP would run on from the paragraph
// and no longer be read as a request.
std::string manCommands() {
    std::string text = ".SH COMMANDS\n";
    for (const CliCommand& command : Table) {
        if (!command.alone) continue;
        text += ".TP\n";
        text += command.man;
    }
    return text;
}
