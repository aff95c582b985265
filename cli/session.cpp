#include "cli/session.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <deque>

#include "cli/command_table.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/session_commands.h"
#include "cli/watch.h"
#include "device/port_name.h"

namespace {

// How often an idle session looks whether the line and the reader are still there.
constexpr int IdleCheckMs = 100;

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

SessionLines::SessionLines(ModuleSession& session, CommandContext& context, bool keepGoing)
    : m_session(session), m_context(context), m_module(session.module()), m_keepGoing(keepGoing) {}

bool SessionLines::handle(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') return true;
    line.erase(0, start);

    Invocation command;
    QJsonValue id(QJsonValue::Undefined);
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
    // Each command answers its line (see the command table).
    SessionTurn turn(m_session, m_context, *command.command, id);
    if (!command.command->inSession(turn, command)) return false;
    if (m_context.out.failed() || m_context.stop.requested()) return true;
    if (lineLost(m_context.access.control(), m_context.out, portName(m_module.port))) {
        m_lineDown = true;
        return false;
    }
    if (const std::optional<int> code = turn.notDoneCode(); code && !m_keepGoing) {
        m_endCode = *code;
        return false;
    }
    return true;
}

void SessionLines::answerError(const std::string& message, int exitCode, const QJsonValue& id) {
    m_context.out.note(message);
    QJsonObject object{{"error", qs(message)}, {"exit", exitCode}, {"port", qs(portName(m_module.port))}};
    if (!id.isUndefined()) object.insert(QStringLiteral("id"), id);
    m_context.out.result("error: " + message, object);
}

int runSession(ModuleSession& session, CommandContext& context, bool keepGoing) {
    SessionLines lines(session, context, keepGoing);
    StopRequest& stop = context.stop;
    Output& out = context.out;
    QEventLoop loop;
    std::deque<std::optional<std::string>> queue;  // nullopt: the end of input
    bool busy = false;
    bool ended = false;
    int code = exit_code::Done;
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
        while (!queue.empty() && !ended) {
            std::optional<std::string> line = std::move(queue.front());
            queue.pop_front();
            if (!line) {
                end(exit_code::Done);
                break;
            }
            const bool more = lines.handle(std::move(*line));
            // A watch takes the stop request for its run; the session's own
            // handler goes back after it.
            stop.onRaised(onStop);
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

    if (stop.requested()) end(exit_code::stoppedBy(stop.signalNumber()));
    if (!ended) loop.exec();
    context.input->stop();
    stop.onRaised(nullptr);
    return code;
}
