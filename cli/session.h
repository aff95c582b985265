#pragma once

#include <QJsonValue>
#include <string>

#include "cli/command_context.h"
#include "cli/module_session.h"

// The commands of a session, one input line at a time, on the module that
// `session` holds. Each line is answered with one result line (a watch adds
// one line per interrupt before it): text, or with --json one object that
// carries the request's "id". A line is either a command as on the command
// line ("read 4 5", "watch --count 3") or a JSON request such as
// {"id": 7, "cmd": "write", "pins": {"4": 1}}. Empty lines and lines that
// start with '#' are passed over without an answer.
class SessionLines {
public:
    SessionLines(ModuleSession& session, CommandContext& context);

    // False once the session is to end: after "quit", or when the module's
    // line went down (reported; lineDown() tells).
    bool handle(std::string line);
    bool lineDown() const { return m_lineDown; }

private:
    void answerError(const std::string& message, int exitCode, const QJsonValue& id);

    ModuleSession& m_session;
    CommandContext& m_context;
    const FoundModule& m_module;
    bool m_lineDown = false;
};

// Takes commands from the context's input until it ends, "quit", a signal,
// the module's line going down or the results' reader going away; the exit
// code of the session itself (a command that failed is reported in its
// answer and does not end it). The caller's finish() then puts back the
// module's auto mode as it was found.
int runSession(ModuleSession& session, CommandContext& context);

