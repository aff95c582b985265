/*
 * Runs a session on one module: input lines wait in a queue, are turned into an Invocation from
 * JSON or command text, run, and answered through the context's output. runSession holds the event
 * loop and the queue and settles the exit code; SessionLines handles a single line and reports
 * back through its return value and lineDown(). Reads and writes gather their results per pin in a
 * Tally, which gives both the text and the JSON form of the answer. Write and watch call
 * autoModeOff first and go no further unless it returns Done.
 */
#include "cli/session.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cmath>
#include <deque>
#include <map>
#include <set>

#include "cli/exit_code.h"
#include "cli/port_name.h"
#include "cli/printable.h"
#include "cli/watch.h"

namespace {

using Command = Invocation::Command;

// How often an idle session looks whether the line and the reader are still there.
constexpr int IdleCheckMs = 100;

QString qs(const std::string& text) { return QString::fromStdString(text); }

const char* commandWord(Command command) {
    switch (command) {
    case Command::Scan: return "scan";
    case Command::Read: return "read";
    case Command::Write: return "write";
    case Command::Auto: return "auto";
    case Command::Watch: return "watch";
    case Command::Quit: return "quit";
    case Command::Ports: return "ports";
    case Command::Session: break;
    }
    return "session";
}

// A whole number that a JSON value holds exactly.
std::optional<long long> wholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The bound keeps the cast in range and far inside the integers that a double holds exactly:
    // 4.0 gives 4, while 4.5 and 2e9 give nothing.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 1e9) return std::nullopt;
    return static_cast<long long>(number);
}

std::string keyText(const QString& key) { return quoted(key.toStdString()); }

// A JSON value as it would be written, for a usage error that quotes it.
std::string jsonText(const QJsonValue& value) {
    // QJsonDocument takes only an array or an object, so the value goes in as the single element
    // of a list and the brackets are cut off again: ["5"] becomes "5", quotes kept.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return printable(list.mid(1, list.size() - 2).toStdString());
}

// The worst result among a command's accesses: failed, then refused, then done.
struct Tally {
    // Holds only pins whose access succeeded and brought a value; the others go into errors under
    // the same kind of key.
    QJsonObject values;
    QJsonObject errors;
    std::string text;
    Access::Kind worst = Access::Kind::Done;

    // `done` is the text for a success; otherwise the access's own text takes its place. Reading
    // pin 4 as 1 and pin 5 as 0 gives "4 1; 5 0".
    void add(uint8_t pin, const Access& access, const std::string& done, std::optional<uint8_t> value) {
        const QString key = QString::number(pin);
        if (!text.empty()) text += "; ";
        text += std::to_string(pin) + " " + (access.ok() ? done : access.text());
        if (access.ok() && value) values.insert(key, *value);
        if (!access.ok()) errors.insert(key, qs(access.text()));
        // The result only gets worse: Failed replaces anything, Refused replaces only Done, so a
        // refusal after a failure leaves Failed standing.
        if (access.kind == Access::Kind::Failed || (access.kind == Access::Kind::Refused && worst == Access::Kind::Done))
            worst = access.kind;
    }
    // The Access is made only for its word(), so the overall result is worded like that of a
    // single access. "errors" is there only when a pin has one.
    QJsonObject object() const {
        Access overall;
        overall.kind = worst;
        QJsonObject object{{"pins", values}, {"result", qs(overall.word())}};
        if (!errors.isEmpty()) object.insert(QStringLiteral("errors"), errors);
        return object;
    }
};

}  // namespace

// `command` is filled in while the request is being checked, so after an error it may be half
// filled and must not be run.
std::optional<std::string> requestFromJson(const QJsonObject& request, Invocation& command) {
    const QJsonValue cmd = request.value(QStringLiteral("cmd"));
    if (!cmd.isString()) return std::string("a request needs \"cmd\": one of scan, read, write, auto, watch, quit");
    // For each word, the command and the keys it takes besides "cmd" and "id". Ports has no entry,
    // so a JSON request for it ends as an unknown command.
    static const std::map<QString, std::pair<Command, std::set<QString>>> Commands{
        {"scan", {Command::Scan, {}}},
        {"read", {Command::Read, {"pins"}}},
        {"write", {Command::Write, {"pins"}}},
        {"auto", {Command::Auto, {"auto"}}},
        {"watch", {Command::Watch, {"count", "seconds"}}},
        {"quit", {Command::Quit, {}}},
    };
    const auto known = Commands.find(cmd.toString());
    if (known == Commands.end())
        return "unknown command " + keyText(cmd.toString()) + " (commands: scan, read, write, auto, watch, quit)";
    command.command = known->second.first;
    // A misspelt key would otherwise be passed over and the command run
    // without it.
    for (const QString& key : request.keys())
        if (key != QLatin1String("cmd") && key != QLatin1String("id") && !known->second.second.count(key))
            return "unknown key " + keyText(key) + " for " + cmd.toString().toStdString();

    const QJsonValue pins = request.value(QStringLiteral("pins"));
    switch (command.command) {
    case Command::Read:
        // Leaves command.pins empty, which SessionLines::read() takes as all pins.
        if (pins.isUndefined()) break;
        if (!pins.isArray()) return std::string("\"pins\" of read is a list of pin numbers");
        for (const QJsonValue pin : pins.toArray()) {
            const std::optional<long long> number = wholeNumber(pin);
            if (!number) return std::string("\"pins\" of read is a list of pin numbers");
            if (std::optional<std::string> error = pinError(*number)) return error;
            // The narrowing counts on pinError having turned down numbers outside the pin range. A
            // pin listed twice stays twice and is read twice.
            command.pins.push_back(static_cast<uint8_t>(*number));
        }
        break;
    case Command::Write: {
        if (!pins.isObject() || pins.toObject().isEmpty())
            return std::string("\"pins\" of write is an object of pin to value, e.g. {\"4\": 1}");
        // Keys are text: "10" sorts before "4". Written in pin order.
        std::map<long long, long long> writes;
        // Kept in a variable because toObject() returns a new object on each call, and begin() and
        // end() must belong to the same one.
        const QJsonObject object = pins.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool ok = false;
            const long long pin = it.key().toLongLong(&ok);
            // Printing the number back refuses other spellings: "04" converts to 4 but prints as
            // "4". Two keys can therefore not mean the same pin, and no write silently replaces
            // another in the map.
            if (!ok || QString::number(pin) != it.key()) return "pin " + keyText(it.key()) + " is not a pin number 0-11";
            if (std::optional<std::string> error = pinError(pin)) return error;
            const std::optional<long long> value = wholeNumber(it.value());
            if (!value) return "value for pin " + std::to_string(pin) + " is not 0, 1 or 2";
            if (std::optional<std::string> error = valueError(*value, static_cast<uint8_t>(pin))) return error;
            writes[pin] = *value;
        }
        for (const auto& [pin, value] : writes)
            command.writes.emplace_back(static_cast<uint8_t>(pin), static_cast<uint8_t>(value));
        break;
    }
    case Command::Auto: {
        // A missing "auto", or one that is not a string, becomes an empty string here and fails
        // the check below.
        const QString state = request.value(QStringLiteral("auto")).toString();
        if (state != QLatin1String("on") && state != QLatin1String("off"))
            return std::string("\"auto\" is \"on\" or \"off\"");
        command.autoOn = state == QLatin1String("on");
        break;
    }
    case Command::Watch: {
        const QJsonValue count = request.value(QStringLiteral("count"));
        const QJsonValue seconds = request.value(QStringLiteral("seconds"));
        // Later lines wait until a watch is over, so one without any limit would hold up
        // everything behind it, "quit" included.
        if (count.isUndefined() && seconds.isUndefined())
            return std::string("in a session, watch needs \"count\" or \"seconds\"");
        if (!count.isUndefined()) {
            const std::optional<long long> number = wholeNumber(count);
            // A count that is not a whole number is checked as 0, which leaves its refusal to
            // countError; the text as sent goes along for the message.
            if (std::optional<std::string> error = countError(number.value_or(0), jsonText(count))) return error;
            command.count = number;
        }
        if (!seconds.isUndefined()) {
            // NaN stands for a value that is not a number, so that secondsError handles both that
            // and a bad range.
            const double number = seconds.isDouble() ? seconds.toDouble() : std::nan("");
            if (std::optional<std::string> error = secondsError(number, jsonText(seconds))) return error;
            command.seconds = number;
        }
        break;
    }
    // Scan and quit carry no further keys; the other two are not in the table above and are listed
    // only to complete the switch.
    case Command::Scan:
    case Command::Quit:
    case Command::Ports:
    case Command::Session:
        break;
    }
    return std::nullopt;
}

// The members are references, so the session and the context must outlive this object.
SessionLines::SessionLines(ModuleSession& session, CommandContext& context)
    : m_session(session), m_context(context), m_module(session.module()) {}

bool SessionLines::handle(std::string line) {
    // StandardInput drops the CR of a CR LF pair, but a last line without its LF, such as "quit\r"
    // at the end of the input, still carries one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;
    line.erase(0, start);

    Invocation command;
    // Undefined means that the request had no "id", and answers then leave the key out. A default
    // QJsonValue would be null, which is a value that a request may send and gets back.
    QJsonValue id(QJsonValue::Undefined);
    // The line has at least one character here, since blank lines have returned above, so front()
    // is valid. Leading blanks are gone, so an indented JSON request is recognised too.
    if (line.front() == '{') {
        QJsonParseError error{};
        const QJsonDocument request = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        if (!request.isObject()) {
            answerError(error.error != QJsonParseError::NoError
                            ? "the request is no JSON object: " + error.errorString().toStdString()
                            : std::string("the request is no JSON object"),
                        exit_code::Usage, id);
            return true;
        }
        // Taken before the request is checked, so that a usage error carries the id as well. Only
        // text that does not parse to an object is answered without one.
        id = request.object().value(QStringLiteral("id"));
        if (std::optional<std::string> usage = requestFromJson(request.object(), command)) {
            answerError(*usage, exit_code::Usage, id);
            return true;
        }
    } else {
        const ParsedCommandLine parsed = parseSessionLine(line);
        if (parsed.outcome != ParsedCommandLine::Outcome::Run) {
            answerError(parsed.text, exit_code::Usage, id);
            return true;
        }
        command = parsed.invocation;
    }
    run(command, id);
    if (command.command == Command::Quit) return false;
    // True does not keep the session going in these cases: runSession looks at the stop request
    // and the output itself after each line and picks the exit code for them.
    if (m_context.out.failed() || m_context.stop.requested()) return true;
    if (lineLost(m_context.access.control(), m_context.out, portName(m_module.port))) {
        // Both "quit" and a lost line return false; this flag lets runSession tell them apart and
        // end with ModuleFailed instead of Done.
        m_lineDown = true;
        return false;
    }
    return true;
}

// The exit code in the object belongs to this line alone; the session goes on and its own exit
// code is not touched.
void SessionLines::answerError(const std::string& message, int exitCode, const QJsonValue& id) {
    m_context.out.note(message);
    QJsonObject object{{"error", qs(message)}, {"exit", exitCode}, {"port", qs(portName(m_module.port))}};
    if (!id.isUndefined()) object.insert(QStringLiteral("id"), id);
    m_context.out.result("error: " + message, object);
}

// The object is taken by value, so the keys added here do not reach the caller's copy. insert()
// replaces a key that is already there.
void SessionLines::answer(const std::string& text, QJsonObject object, const char* command, const QJsonValue& id) {
    object.insert(QStringLiteral("cmd"), QString::fromLatin1(command));
    if (!id.isUndefined()) object.insert(QStringLiteral("id"), id);
    addModule(object, m_module);
    m_context.out.result(text, object);
}

void SessionLines::run(const Invocation& command, const QJsonValue& id) {
    switch (command.command) {
    // Does not search again: the answer comes from the Finding that the session already holds.
    case Command::Scan:
        answer(moduleLine(m_module), moduleObject(m_module), "scan", id);
        break;
    case Command::Read: read(command, id); break;
    case Command::Write: write(command, id); break;
    case Command::Auto: autoMode(command, id); break;
    case Command::Watch: watch(command, id); break;
    // Only answers; handle() ends the session by returning false afterwards.
    case Command::Quit:
        answer(moduleText(m_module) + ": quit done", {{"result", "done"}}, "quit", id);
        break;
    case Command::Ports:
    case Command::Session:  // refused by the parsers
        answerError(std::string(commandWord(command.command)) + " is not for a session line", exit_code::Usage, id);
        break;
    }
}

void SessionLines::read(const Invocation& command, const QJsonValue& id) {
    std::vector<uint8_t> pins = command.pins;
    if (pins.empty())
        for (uint8_t pin = 0; pin < PinCount; ++pin) pins.push_back(pin);
    Tally tally;
    for (const uint8_t pin : pins) {
        // A stop between two pins drops the whole answer, including pins already read; runSession
        // then ends with the signal's exit code.
        if (m_context.stop.requested()) return;
        uint8_t value = 0;
        const Access access = readPin(m_context.access.control(), pin, value);
        // After an access that did not succeed, the value passed here is ignored and the tally
        // takes the access's text instead.
        tally.add(pin, access, std::to_string(value), value);
    }
    answer(moduleText(m_module) + ": " + tally.text, tally.object(), "read", id);
}

namespace {

// Keys that tie an error reported elsewhere to the request it ended.
QJsonObject requestKeys(const char* command, const QJsonValue& id) {
    QJsonObject keys{{"cmd", command}};
    if (!id.isUndefined()) keys.insert(QStringLiteral("id"), id);
    return keys;
}

}  // namespace

void SessionLines::write(const Invocation& command, const QJsonValue& id) {
    // Nothing is answered from here when this fails; autoModeOff gets the request's keys so that
    // its report can be matched to the request.
    if (m_session.autoModeOff(requestKeys("write", id)) != exit_code::Done) return;
    Tally tally;
    QJsonObject written;
    for (const auto& [pin, value] : command.writes) {
        // Pins written before a stop stay written, though no answer tells of them.
        if (m_context.stop.requested()) return;
        const Access access = writePin(m_context.access.control(), pin, value);
        tally.add(pin, access, std::to_string(value) + " done", value);
        written.insert(QString::number(pin), value);
    }
    QJsonObject object = tally.object();
    // Replaces the tally's "pins", which has successes only, with the value tried for each pin. If
    // 4 to 1 succeeds and 5 to 0 is refused, "pins" shows both and "errors" names 5.
    object.insert(QStringLiteral("pins"), written);
    answer(moduleText(m_module) + ": " + tally.text, object, "write", id);
}

void SessionLines::autoMode(const Invocation& command, const QJsonValue& id) {
    const Access access = m_session.setAutoMode(command.autoOn);
    const char* const state = command.autoOn ? "on" : "off";
    QJsonObject object{{"auto", QString::fromLatin1(state)}};
    // The outcome goes into the answer whether or not the mode was set, so a failure here does not
    // end the session by itself.
    access.addTo(object);
    answer(moduleText(m_module) + ": auto mode " + state + " " + access.text(), object, "auto", id);
}

void SessionLines::watch(const Invocation& command, const QJsonValue& id) {
    if (m_session.autoModeOff(requestKeys("watch", id)) != exit_code::Done) return;
    long long seen = 0;
    const int code = watchInterrupts(
        m_context.access, m_context.stop, m_context.out, {command.count, command.seconds},
        [&](const Interrupt& interrupt) {
            // Each interrupt gets a fresh object with the request's keys, so its line can be told
            // from those of other watches.
            QJsonObject object = requestKeys("watch", id);
            interrupt.addTo(object);
            addModule(object, m_module);
            return m_context.out.result(moduleText(m_module) + ": " + interrupt.text(), object);
        },
        seen);
    // A stop, a line gone or lost results end the session; no answer is owed.
    if (code != exit_code::Done || m_context.stop.requested()) return;
    answer(moduleText(m_module) + ": watch done, " + std::to_string(seen) + (seen == 1 ? " interrupt" : " interrupts"),
           {{"result", "done"}, {"count", seen}}, "watch", id);
}

int runSession(ModuleSession& session, CommandContext& context) {
    SessionLines lines(session, context);
    StopRequest& stop = context.stop;
    Output& out = context.out;
    QEventLoop loop;
    std::deque<std::optional<std::string>> queue;  // nullopt: the end of input
    // Set while pump() is at work. Input arriving during a watch calls pump() again from the inner
    // event loop, and that call must only leave its line in the queue.
    bool busy = false;
    bool ended = false;
    int code = exit_code::Done;
    // Commands, the timer and the stop handler all end the session through here, and the first
    // call fixes the exit code. A later one changes nothing.
    const auto end = [&](int withCode) {
        if (ended) return;
        ended = true;
        code = withCode;
        loop.quit();
    };
    const auto onStop = [&] { end(exit_code::stoppedBy(stop.signalNumber())); };
    // One command at a time: lines that come while one runs (a watch runs
    // the event loop) wait their turn.
    const auto pump = [&] {
        if (busy) return;
        busy = true;
        // `ended` is tested on each round because the stop handler may call end() while a line is
        // being handled; the lines left are then not run.
        while (!queue.empty() && !ended) {
            std::optional<std::string> line = std::move(queue.front());
            queue.pop_front();
            // The end of input queues up behind the lines, so those that came before it are still
            // run.
            if (!line) {
                end(exit_code::Done);
                break;
            }
            const bool more = lines.handle(std::move(*line));
            // A watch takes the stop request for its run; the session's own
            // handler goes back after it.
            stop.onRaised(onStop);
            // The order decides which cause wins when several hold: a "quit" whose answer could
            // not be written ends with OutputLost, not Done.
            if (stop.requested())
                end(exit_code::stoppedBy(stop.signalNumber()));
            else if (out.failed())
                end(exit_code::OutputLost);
            else if (lines.lineDown())
                end(exit_code::ModuleFailed);
            else if (!more)
                end(exit_code::Done);
        }
        busy = false;
    };
    stop.onRaised(onStop);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        // The timer also fires in the event loop of a running watch. Checking the line then would
        // use the control in the middle of a command, and handle() makes the same check after each
        // one.
        if (busy) return;
        if (out.lost())
            end(exit_code::OutputLost);
        else if (lineLost(context.access.control(), out, portName(session.module().port)))
            end(exit_code::ModuleFailed);
    });
    check.start(IdleCheckMs);
    context.input->start(
        [&](std::string line) {
            queue.push_back(std::move(line));
            pump();
        },
        [&] {
            queue.push_back(std::nullopt);
            pump();
        });

    // Also catches a stop that was requested before the handler was in place.
    if (stop.requested()) end(exit_code::stoppedBy(stop.signalNumber()));
    // quit() has no effect on a loop that is not yet running, so a session that has already ended
    // must not enter exec().
    if (!ended) loop.exec();
    // The input callbacks and the stop handler refer to local variables of this function, so both
    // are taken down before it returns.
    context.input->stop();
    stop.onRaised(nullptr);
    return code;
}
