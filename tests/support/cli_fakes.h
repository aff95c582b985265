#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/device_access.h"
#include "cli/line_source.h"
#include "cli/output_sink.h"
#include "cli/stop_request.h"
#include "tests/support/fake_zd6ax.h"
#include "tests/support/manual_clock.h"

// tarvolin-cli's commands against the scripted device control: no port, no
// process, every call the control sees on record.
namespace cli_fake {

using Lines = std::vector<std::string>;

// The bench that every fake control is set up from: port names, modules, and
// why the ports that do not open fail.
struct BenchSetup {
    std::map<int16_t, std::string> portNames;  // index -> name
    std::vector<fake::FakeModule> modules;
    std::map<int32_t, OpenFailure> openFailures;  // port number -> why it does not open
    std::vector<PortTable::Rejected> rejected;
    std::string portSource = "ZD6AX_PORTS";
    std::vector<PortTable::Skipped> skipped;
    std::map<std::string, int16_t> namedPorts;  // device path -> the number the control gives it
    std::map<int32_t, PortFacts> facts;         // port number -> what the system says it is
    std::vector<std::string> lateAnswers;       // as the control would note them
};

// DeviceAccess over the scripted control.
class FakeAccess : public DeviceAccess {
public:
    explicit FakeAccess(const BenchSetup& setup);

    fake::FakeZD6Ax& fake() { return m_control; }
    ZD6Ax& control() override { return m_control; }
    OpenFailure lastOpenFailure() override;
    std::string devicePath() override { return "/dev/fake/com" + std::to_string(m_control.portNumberHeld()); }
    std::vector<PortTable::Rejected> rejectedPorts() override { return m_setup.rejected; }
    std::string portSource() override { return m_setup.portSource; }
    std::optional<uint8_t> interruptPin() override { return m_pin; }
    AutoModeHeard autoModeHeard() override { return {m_control.autoModeReplies, m_control.autoModeReplyOn}; }
    std::vector<PortTable::Skipped> skippedPorts() override { return m_setup.skipped; }
    // The number of the setup's namedPorts; a path it does not name is missing.
    int16_t namePort(const std::string& path) override;
    PortFacts portFacts(int16_t port) override;
    std::vector<std::string> lateAnswers() override { return m_setup.lateAnswers; }

    // The module raises an interrupt for `pin`, as the control raises it
    // from the event loop.
    void interrupt(std::optional<uint8_t> pin);

private:
    fake::FakeZD6Ax m_control;
    BenchSetup m_setup;
    std::optional<uint8_t> m_pin;
};

// Standard output and error as lines, with a standard output that can fail.
class RecordingSink : public OutputSink {
public:
    Lines out;
    Lines err;
    // Writes after this many lines fail with "Broken pipe".
    std::optional<size_t> failAfter;
    bool readerHasGone = false;

    bool writeLine(std::string_view line) override;
    void errorLine(std::string_view line) override { err.emplace_back(line); }
    bool readerGone() override { return readerHasGone; }
    std::string failure() const override { return "Broken pipe"; }
};

class FakeStop : public StopRequest {
public:
    ~FakeStop() override { *m_alive = false; }
    int signalNumber() const override { return m_signal; }
    void onRaised(std::function<void()> handler) override { m_handler = std::move(handler); }
    // As a signal does: noted at once, the handler run from the event loop.
    void raise(int signal);

private:
    int m_signal = 0;
    std::function<void()> m_handler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A session's input: each step a line (or one too long, as its head and
// length) or something that happens meanwhile, one step per turn of the
// event loop, then the end of input (unless `endOfInput` is false: the input
// then stays open).
class ScriptedInput : public LineSource {
public:
    struct Step {
        Step(const char* text) : line(text) {}
        Step(std::string text) : line(std::move(text)) {}
        template <std::invocable Happen>
        Step(Happen happen) : action(std::move(happen)) {}
        static Step tooLong(std::string head, size_t length) {
            Step step(std::move(head));
            step.length = length;
            return step;
        }
        std::string line;
        std::optional<size_t> length;  // a line too long to take, `line` its head
        std::function<void()> action;  // run instead of a line when set
    };
    explicit ScriptedInput(std::vector<Step> steps, bool endOfInput = true)
        : m_steps(steps.begin(), steps.end()), m_endOfInput(endOfInput) {}
    // Steps still due on the event loop are dropped.
    ~ScriptedInput() override { *m_alive = false; }

    void start(Handlers handlers) override;
    void stop() override;

private:
    void next();

    std::deque<Step> m_steps;
    bool m_endOfInput;
    Handlers m_handlers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

struct RunResult {
    int exitCode = -1;
    Lines out;
    Lines err;
};

// One tarvolin-cli run on a fake bench: the main control is made from the
// setup when the run starts; `scan --all` makes one per port (made(), in the
// order made).
class Bench {
public:
    BenchSetup setup;

    RunResult run(const Lines& args, std::vector<ScriptedInput::Step> input = {}, bool endOfInput = true);

    // The main control of the last run (or of the next, before it starts).
    // It lives from run to run, as a bench's modules do.
    FakeAccess& access();
    // The next run starts with a control made afresh from the setup.
    void rebuild() { m_access.reset(); }
    fake::FakeZD6Ax& control() { return access().fake(); }
    FakeStop stop;
    RecordingSink sink;
    // What a watch's seconds are counted on: it moves only when told to.
    ManualClock clock;
    // Runs in each control made for scan --all, on its thread, at every call.
    std::function<void(int32_t port, const std::string& call)> onPortCall;
    std::vector<std::unique_ptr<FakeAccess>>& made() { return m_made; }

private:
    std::unique_ptr<FakeAccess> m_access;
    std::mutex m_madeMutex;
    std::vector<std::unique_ptr<FakeAccess>> m_made;
};

}  // namespace cli_fake
