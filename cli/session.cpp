/*
 * Runs a session: input is queued, run one line after the other on one module, and answered
 * through the context's output until something ends the run with an exit code. runSession holds
 * the event loop and the queue and settles why the session ends; SessionLines turns one line into
 * a command, runs it and tells whether to go on. A watch runs the event loop inside a command, so
 * a busy flag keeps a second command from starting meanwhile.
 */
#include "cli/session.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <deque>

#include "cli/command_table.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/request_id.h"
#include "cli/session_commands.h"
#include "cli/watch.h"

namespace {

// How often an idle session looks whether the line and the reader are still there.
constexpr int IdleCheckMs = 100;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The id of the request whose line is run, as written, for the lines that
// answer it.
class IdScope {
public:
    // Tied to a scope so that each early return in handle() clears the id too, and the next line
    // cannot be answered with this one's.
    IdScope(Output& out, std::optional<std::string> id) : m_out(out) { m_out.setRequestId(std::move(id)); }
    ~IdScope() { m_out.setRequestId(std::nullopt); }
    IdScope(const IdScope&) = delete;
    IdScope& operator=(const IdScope&) = delete;

private:
    Output& m_out;
};

// The id of a line that is a JSON request, where one can be read.
std::optional<std::string> idOf(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] != '{') return std::nullopt;
    return requestIdText(line.substr(start));
}

}  // namespace

SessionLines::SessionLines(ModuleSession& session, CommandContext& context, bool keepGoing)
    : m_session(session), m_context(context), m_module(session.module()), m_keepGoing(keepGoing) {}

// A line refused for its usage also gives true: it is answered but ends no session, even without
// keepGoing.
bool SessionLines::handle(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;
    line.erase(0, start);

    Invocation command;
    // Taken from the raw text before the parse, so that the answer to a broken request can still
    // carry its id.
    const IdScope id(m_context.out, idOf(line));
    if (line.front() == '{') {
        QJsonParseError error{};
        const QJsonDocument request = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        if (!request.isObject()) {
            answerError(error.error != QJsonParseError::NoError
                            ? "the request is no JSON object: " + error.errorString().toStdString()
                            : std::string("the request is no JSON object"),
                        exit_code::Usage);
            return true;
        }
        if (std::optional<std::string> usage = requestFromJson(request.object(), command)) {
            answerError(*usage, exit_code::Usage);
            return true;
        }
    } else {
        const ParsedCommandLine parsed = parseSessionLine(line);
        if (parsed.outcome != ParsedCommandLine::Outcome::Run) {
            answerError(parsed.text, exit_code::Usage);
            return true;
        }
        command = parsed.invocation;
    }
    // Each command answers its line (see the command table); a failure that
    // ends it is its answer.
    SessionTurn turn(m_session, m_context, *command.command);
    m_context.out.setAnswering(true);
    const bool more = command.command->inSession(turn, command);
    m_context.out.setAnswering(false);
    if (turn.lineDown) {
        m_lineDown = true;
        return false;
    }
    if (!more) return false;
    // True does not mean "go on" here: runSession tests both conditions before it looks at this
    // result, and picks their exit codes.
    if (m_context.out.failed() || m_context.stop.requested()) return true;
    if (lineLost(m_context.access.control(), m_context.out, m_module.portText)) {
        m_lineDown = true;
        return false;
    }
    // A check whose pins read otherwise leaves CheckDiffers here: with keepGoing the session goes
    // on, without it that code becomes endCode().
    if (const std::optional<int> code = turn.notDoneCode(); code && !m_keepGoing) {
        m_endCode = *code;
        return false;
    }
    return true;
}

void SessionLines::handleTooLong(const std::string& head, size_t length) {
    // The head is cut text, so an id counts only where its value ends before the cut: {"id": 7,
    // "cmd": "wri gives 7, but {"id": 12 gives none, as more digits may have followed.
    const IdScope id(m_context.out, idOf(head));
    answerError("a line of " + std::to_string(length) + " bytes is longer than the " +
                    std::to_string(LineSource::MaxLineBytes) + " a line may have: discarded",
                exit_code::Usage);
}

void SessionLines::answerError(const std::string& message, int exitCode) {
    m_context.out.note(message);
    QJsonObject object{{"error", qs(message)}, {"exit", exitCode}, {"port", qs(m_module.portText)}};
    m_context.out.addRequestId(object);
    m_context.out.result("error: " + message, object);
}

int runSession(ModuleSession& session, CommandContext& context, bool keepGoing) {
    SessionLines lines(session, context, keepGoing);
    StopRequest& stop = context.stop;
    Output& out = context.out;
    QEventLoop loop;
    // What came in, in order: lines, lines too long to take, the end.
    struct Input {
        enum class Kind { Line, TooLong, End } kind;
        std::string text;
        size_t length = 0;
    };
    std::deque<Input> queue;
    bool busy = false;
    bool ended = false;
    int code = exit_code::Done;
    const auto end = [&](int withCode) {
        // The first reason to end wins; later calls leave the code as it is.
        if (ended) return;
        ended = true;
        code = withCode;
        loop.quit();
    };
    const auto onStop = [&] { end(exit_code::stoppedBy(stop.signalNumber())); };
    // One command at a time: lines that come while one runs (a watch runs
    // the event loop) wait their turn.
    const auto pump = [&] {
        // A line that comes in during a watch is already queued by take(); this inner call
        // returns, and the outer loop runs the line once the watch is over.
        if (busy) return;
        busy = true;
        while (!queue.empty() && !ended) {
            Input input = std::move(queue.front());
            queue.pop_front();
            // The end is queued like a line, so whatever came before it still runs.
            if (input.kind == Input::Kind::End) {
                end(exit_code::Done);
                break;
            }
            bool more = true;
            if (input.kind == Input::Kind::TooLong)
                lines.handleTooLong(input.text, input.length);
            else
                more = lines.handle(std::move(input.text));
            // A watch takes the stop request for its run; the session's own
            // handler goes back after it.
            stop.onRaised(onStop);
            // The order settles the code where several conditions hold: a stop counts before a
            // line that went down. endCode() comes last, because handle() gives false for a lost
            // line too.
            if (stop.requested())
                end(exit_code::stoppedBy(stop.signalNumber()));
            else if (out.failed())
                end(exit_code::OutputLost);
            else if (lines.lineDown())
                end(exit_code::ModuleFailed);
            else if (!more)
                end(lines.endCode());
        }
        busy = false;
    };
    stop.onRaised(onStop);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        // The timer also fires while a watch runs the event loop; the checks after the command
        // then see to any loss.
        if (busy) return;
        if (out.lost())
            end(exit_code::OutputLost);
        else if (lineLost(context.access.control(), out, session.module().portText))
            end(exit_code::ModuleFailed);
    });
    check.start(IdleCheckMs);
    const auto take = [&](Input input) {
        queue.push_back(std::move(input));
        pump();
    };
    context.input->start({[&](std::string line) { take({Input::Kind::Line, std::move(line)}); },
                          [&](std::string head, size_t length) { take({Input::Kind::TooLong, std::move(head), length}); },
                          [&] { take({Input::Kind::End, {}}); }});

    // A quit() before exec() does not keep the loop from running, so a stop or an end that came
    // early has to be caught by testing ended.
    if (stop.requested()) end(exit_code::stoppedBy(stop.signalNumber()));
    if (!ended) loop.exec();
    // The handlers refer to this function's locals, so the input and the stop request must let go
    // of them before it returns.
    context.input->stop();
    stop.onRaised(nullptr);
    return code;
}
