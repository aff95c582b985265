/*
 * Stands in for the devices, signals, input and output of the command-line program, so that a test
 * can run a whole command in-process and look at what it wrote. Bench::run parses the arguments,
 * wires the fakes into a CommandContext and hands that to runCommand. Stop requests and scripted
 * input arrive through zero or one millisecond timers, so they take effect only while an event
 * loop runs. The bench's own access lasts from run to run, while the factory builds a new one at
 * each call and keeps it in m_made.
 */
#include "tests/support/cli_fakes.h"

#include <QTimer>

#include "cli/commands.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/output.h"

namespace cli_fake {

namespace {

// Hands a worker thread a control that the bench keeps after the thread let
// go of it, so that a test can look at its calls.
class ForwardingAccess : public DeviceAccess {
public:
    explicit ForwardingAccess(FakeAccess& access) : m_access(access) {}
    ZD6Ax& control() override { return m_access.control(); }
    OpenFailure lastOpenFailure() override { return m_access.lastOpenFailure(); }
    std::string devicePath() override { return m_access.devicePath(); }
    std::vector<PortTable::Rejected> rejectedPorts() override { return m_access.rejectedPorts(); }
    std::string portSource() override { return m_access.portSource(); }
    std::optional<uint8_t> interruptPin() override { return m_access.interruptPin(); }
    AutoModeHeard autoModeHeard() override { return m_access.autoModeHeard(); }
    std::vector<PortTable::Skipped> skippedPorts() override { return m_access.skippedPorts(); }
    int16_t namePort(const std::string& path) override { return m_access.namePort(path); }
    PortFacts portFacts(int16_t port) override { return m_access.portFacts(port); }
    std::vector<std::string> lateAnswers() override { return m_access.lateAnswers(); }

private:
    // Not owned: the access must outlive this wrapper, which holds because Bench stores it in
    // m_made.
    FakeAccess& m_access;
};

}  // namespace

FakeAccess::FakeAccess(const BenchSetup& setup) : m_setup(setup) {
    m_control.portNames = setup.portNames;
    m_control.modules = setup.modules;
    for (const auto& [port, failure] : setup.openFailures) m_control.unopenable.insert(port);
    // Ports reachable by path only are marked unlisted, keyed by number and not by path.
    for (const auto& [path, port] : setup.namedPorts) m_control.unlisted.insert(port);
}

OpenFailure FakeAccess::lastOpenFailure() {
    if (m_control.isOpen()) return {};
    const auto failure = m_setup.openFailures.find(m_control.portNumberHeld());
    if (failure != m_setup.openFailures.end()) return failure->second;
    return {OpenError::Missing, "not in the port table"};
}

// An unknown path gets a number 100 past the table's maximum, so it cannot be mistaken for a port
// within the table's range.
int16_t FakeAccess::namePort(const std::string& path) {
    const auto named = m_setup.namedPorts.find(path);
    return named != m_setup.namedPorts.end() ? named->second : static_cast<int16_t>(PortTable::MaxNumber + 100);
}

PortFacts FakeAccess::portFacts(int16_t port) {
    const auto facts = m_setup.facts.find(port);
    return facts != m_setup.facts.end() ? facts->second : PortFacts{};
}

// The pin is set only while the control's interrupt runs, then cleared, so a later look finds
// none.
void FakeAccess::interrupt(std::optional<uint8_t> pin) {
    m_pin = pin;
    m_control.interrupt();
    m_pin.reset();
}

bool RecordingSink::writeLine(std::string_view line) {
    // With failAfter at 2, two lines are stored and the third is refused and not kept.
    if (failAfter && out.size() >= *failAfter) return false;
    out.emplace_back(line);
    return true;
}

void FakeStop::raise(int signal) {
    // The first signal wins, yet each raise queues a handler call. The alive flag is tested before
    // any member is read, as the timer may outlast this object.
    if (m_signal == 0) m_signal = signal;
    QTimer::singleShot(0, [this, alive = m_alive] {
        if (*alive && m_handler) m_handler();
    });
}

void ScriptedInput::start(Handlers handlers) {
    m_handlers = std::move(handlers);
    QTimer::singleShot(0, [this, alive = m_alive] {
        if (*alive) next();
    });
}

void ScriptedInput::stop() { m_handlers = {}; }

void ScriptedInput::next() {
    if (!m_handlers.line) return;
    if (m_steps.empty()) {
        // Called through a copy, because the callback may call stop(), which empties m_handlers.
        if (const auto end = m_handlers.end; m_endOfInput && end) end();
        return;
    }
    // Taken off the queue before it runs, since a step that spins the event loop re-enters next().
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    // The next step is due on the next turn of the event loop, also while a
    // command (a watch) runs the loop itself: as a real input goes on.
    QTimer::singleShot(1, [this, alive = m_alive] {
        if (*alive) next();
    });
    if (step.action) {
        step.action();
    } else if (step.length) {
        const auto tooLong = m_handlers.tooLong;
        tooLong(std::move(step.line), *step.length);
    } else {
        const auto line = m_handlers.line;
        line(std::move(step.line));
    }
}

FakeAccess& Bench::access() {
    if (!m_access) m_access = std::make_unique<FakeAccess>(setup);
    return *m_access;
}

RunResult Bench::run(const Lines& args, std::vector<ScriptedInput::Step> input, bool endOfInput) {
    sink.out.clear();
    sink.err.clear();
    QStringList arguments{QStringLiteral("tarvolin-cli")};
    for (const std::string& arg : args) arguments << QString::fromStdString(arg);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    RunResult result;
    // Any outcome but Run ends here with the usage code and the parser's text as the error output;
    // no command is started.
    if (parsed.outcome != ParsedCommandLine::Outcome::Run) {
        result.exitCode = exit_code::Usage;
        result.err = {parsed.text};
        return result;
    }
    ScriptedInput lines(std::move(input), endOfInput);
    Output out(sink, parsed.invocation.json);
    const DeviceAccessFactory make = [this] {
        auto made = std::make_unique<FakeAccess>(setup);
        FakeAccess* access = made.get();
        made->fake().onCall = [this, access](const std::string& call) {
            if (onPortCall) onPortCall(access->fake().portNumberHeld(), call);
        };
        // The factory may be called from worker threads, so the list is locked. Moving the owning
        // pointer leaves the object in place, which keeps `access` valid in the callback and the
        // wrapper.
        std::lock_guard lock(m_madeMutex);
        m_made.push_back(std::move(made));
        return std::make_unique<ForwardingAccess>(*access);
    };
    CommandContext context{access(), make, stop, out, clock, &lines};
    result.exitCode = runCommand(parsed.invocation, context);
    result.out = sink.out;
    result.err = sink.err;
    return result;
}

}  // namespace cli_fake
