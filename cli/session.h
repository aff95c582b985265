#pragma once

#include <cstddef>
#include <string>

#include "cli/command_context.h"
#include "cli/module_session.h"

// The commands of a session, one input line at a time, on the module that
// `session` holds. Each line is answered with one result line (a watch adds
// one line per interrupt before it): text, or with --json one object that
// carries the request's "id". A line is either a command as on the command
// line ("read 4 5", "watch --count 3") or a JSON request such as
// {"id": 7, "cmd": "write", "pins": {"4": 1}}, whose id every line written
// for it carries exactly as written. Empty lines and lines that start with
// '#' are passed over without an answer.
class SessionLines {
public:
    // `keepGoing`: a command that was not done does not end the session.
    SessionLines(ModuleSession& session, CommandContext& context, bool keepGoing = false);

    // False once the session is to end: after "quit", when the module's
    // line went down (reported; lineDown() tells), or after a command that
    // was not done unless the session keeps going (endCode() tells).
    bool handle(std::string line);
    // A line too long to be taken (LineSource::MaxLineBytes): nothing of it
    // runs; it is answered once, with its id where its head shows one.
    void handleTooLong(const std::string& head, size_t length);
    bool lineDown() const { return m_lineDown; }
    // The exit code the session ends with when handle() gave false: Done
    // after "quit", the code of the command that was not done otherwise.
    int endCode() const { return m_endCode; }

private:
    void answerError(const std::string& message, int exitCode);

    ModuleSession& m_session;
    CommandContext& m_context;
    const FoundModule& m_module;
    bool m_keepGoing;
    bool m_lineDown = false;
    int m_endCode = 0;
};

// Takes commands from the context's input until it ends, "quit", a signal,
// the module's line going down, the results' reader going away or the first
// command that was not done; the exit code of the session itself: that
// command's (ModuleFailed, CheckDiffers) where one ended it. With
// `keepGoing` a command that was not done is reported in its answer and the
// session goes on. The caller's finish() then puts back the module's auto
// mode as it was found.
int runSession(ModuleSession& session, CommandContext& context, bool keepGoing = false);

