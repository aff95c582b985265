#include <QCoreApplication>
#include <QJsonObject>
#include <memory>
#include <string_view>

#include "cli/commands.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/output.h"
#include "cli/serial_access.h"
#include "cli/standard_input.h"
#include "cli/standard_streams.h"
#include "cli/stop_signal.h"
#include "control/steady_clock.h"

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
        // Line by line, each with the system's line end.
        std::string_view text = parsed.text;
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        for (bool more = true; more;) {
            const size_t end = text.find('\n');
            more = end != std::string_view::npos;
            if (!streams.writeLine(text.substr(0, end))) {
                streams.errorLine("tarvolin-cli: results could not be written: " + streams.failure());
                return exit_code::OutputLost;
            }
            if (more) text.remove_prefix(end + 1);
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
    // From here on no write to a reader that has stopped reading can keep
    // the module from getting its auto mode back.
    const struct StopScope {
        StandardStreams& streams;
        ~StopScope() { streams.stopWith(nullptr); }
    } scope{streams};
    streams.stopWith(&stop);
    SerialAccess access;
    Output out(streams, parsed.invocation.json);
    StandardInput input;
    const SteadyClock clock;
    CommandContext context{access, [] { return std::make_unique<SerialAccess>(); }, stop, out, clock, &input};
    return runCommand(parsed.invocation, context);
}
