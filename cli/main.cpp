#include <QCoreApplication>
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/output.h"
#include "cli/stop_signal.h"
#include "control/serial_control.h"

int main(int argc, char* argv[]) {
    // The control's serial notifications and the interrupts of watch need an
    // event loop; nothing here needs a screen.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvolin-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVOLIN_VERSION));

    const ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help:
    case ParsedCommandLine::Outcome::Version:
        std::fputs(parsed.text.c_str(), stdout);
        return exit_code::Done;
    case ParsedCommandLine::Outcome::UsageError:
        Output::error(parsed.text);
        return exit_code::Usage;
    case ParsedCommandLine::Outcome::Run:
        break;
    }

    StopSignal stop;
    SerialControl control;
    return runCommand(parsed.invocation, control, stop, Output(parsed.invocation.json));
}
