#pragma once

#include <QJsonObject>
#include <optional>
#include <string>

#include "cli/command_context.h"
#include "cli/module_session.h"

struct CliCommand;
struct Invocation;

// One line of a session as its command sees it: the module the session
// holds, what the run works with, and how the line is answered.
class SessionTurn {
public:
    SessionTurn(ModuleSession& session, CommandContext& context, const CliCommand& command)
        : session(session), context(context), module(session.module()), m_command(command) {}

    ModuleSession& session;
    CommandContext& context;
    const FoundModule& module;
    // The command found the module's line down and said so: the session ends.
    bool lineDown = false;

    // The line's one answer; the object gets "cmd", "id" and the module's keys.
    void answer(const std::string& text, QJsonObject object);
    // "cmd" and "id": they tie an error reported elsewhere to the request it ended.
    QJsonObject requestKeys() const;
    // The line was not done in full: an access refused or unanswered
    // (ModuleFailed), or a check whose pins read otherwise (CheckDiffers).
    // The worst code counts; without --keep-going it ends the session.
    void notDone(int exitCode);
    std::optional<int> notDoneCode() const { return m_notDone; }

private:
    const CliCommand& m_command;
    std::optional<int> m_notDone;
};

// The commands as a session's lines, on the module the session holds (see
// the command table). Each answers its line; false ends the session.
namespace in_session {

bool scan(SessionTurn& turn, const Invocation& run);
bool read(SessionTurn& turn, const Invocation& run);
bool check(SessionTurn& turn, const Invocation& run);
bool write(SessionTurn& turn, const Invocation& run);
bool readPort(SessionTurn& turn, const Invocation& run);
bool writePort(SessionTurn& turn, const Invocation& run);
bool autoMode(SessionTurn& turn, const Invocation& run);
bool watch(SessionTurn& turn, const Invocation& run);
bool quit(SessionTurn& turn, const Invocation& run);

}  // namespace in_session
