#include <QCoreApplication>
#include <QJsonObject>
#include <memory>

#include "cli/commands.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/output.h"
#include "cli/serial_access.h"
#include "cli/standard_input.h"
#include "cli/standard_streams.h"
#include "cli/stop_signal.h"

int main(int argc, char* argv[]) {
    // First of all: no file the program opens may take the place of a
    // standard stream it was started without.
    StandardStreams streams;
    // The control's serial notifications, the interrupts of watch and a
    // session's input need an event loop; nothing here needs a screen.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvolin-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVOLIN_VERSION));

    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help:
    case ParsedCommandLine::Outcome::Version: {
        std::string text = parsed.text;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!streams.writeLine(text)) {
            streams.errorLine("tarvolin-cli: results could not be written: " + streams.failure());
            return exit_code::OutputLost;
        }
        return exit_code::Done;
    }
    case ParsedCommandLine::Outcome::UsageError: {
        Output out(streams, parsed.json);
        out.failure(parsed.text, exit_code::Usage);
        return out.failed() ? exit_code::OutputLost : exit_code::Usage;
    }
    case ParsedCommandLine::Outcome::Run:
        break;
    }

    StopSignal stop;
    SerialAccess access;
    Output out(streams, parsed.invocation.json);
    StandardInput input;
    CommandContext context{access, [] { return std::make_unique<SerialAccess>(); }, stop, out, &input};
    return runCommand(parsed.invocation, context);
}
