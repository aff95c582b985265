// tarvolin-cli as a script runs it: the real program, the real serial control
// and emulated modules on pseudo-terminals. Each case names the exit code and
// the exact lines on standard output and standard error.
#include <QCoreApplication>
#include <QRegularExpression>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/cli_rig.h"

using cli_test::Bench;
using cli_test::QuirkyModule;
using cli_test::CliResult;
using cli_test::Expected;
using testing::ElementsAreArray;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

namespace {

struct Step {
    std::vector<std::string> args;
    Expected expected;
    // The module on COM3 afterwards, as its emulator reports it.
    std::string state;
};

std::string describe(const std::vector<std::string>& args) {
    std::string text = "tarvolin-cli";
    for (const std::string& arg : args) text += " " + arg;
    return text;
}

std::string joined(const Lines& lines, const char* indent = "\n  ") {
    std::string text;
    for (const std::string& line : lines) text += indent + line;
    return text;
}

// How a run differs from what was expected, with the control's trace; empty
// when it does not.
std::string mismatch(const CliResult& run, const Expected& expected, const std::string& what) {
    if (expected.matches(run)) return {};
    return what + ": exit " + std::to_string(run.exitCode) + " (expected " + std::to_string(expected.exitCode) +
           ")\nstdout:" + joined(run.out) + "\nexpected stdout:" + joined(expected.out) + "\nstderr:" +
           joined(run.err) + "\nexpected stderr:" + joined(expected.err) + "\ntrace:" + joined(run.trace);
}

void expectRun(const CliResult& run, const Expected& expected, const std::string& what) {
    const std::string differs = mismatch(run, expected, what);
    if (!differs.empty()) ADD_FAILURE() << differs;
}

// One try of a scenario that cannot be repeated step by step: what did not
// hold, and whether a reply the control missed may explain it.
class Try {
public:
    void expect(bool ok, const std::string& what) {
        if (!ok) m_problems.push_back(what);
    }
    void expectRun(const CliResult& run, const Expected& expected, const std::string& what) {
        m_replyMissed = m_replyMissed || run.replyMissed();
        const std::string differs = mismatch(run, expected, what);
        if (!differs.empty()) m_problems.push_back(differs);
    }
    void failedRun(const CliResult& run, const std::string& what) {
        m_replyMissed = m_replyMissed || run.replyMissed();
        m_problems.push_back(what + ": exit " + std::to_string(run.exitCode) + "\nstdout:" + joined(run.out) +
                             "\nstderr:" + joined(run.err) + "\ntrace:" + joined(run.trace));
    }
    bool passed() const { return m_problems.empty(); }
    bool replyMissed() const { return m_replyMissed; }
    const Lines& problems() const { return m_problems; }

private:
    Lines m_problems;
    bool m_replyMissed = false;
};

// Runs a scenario on fresh modules until it holds, Tries times at most, and
// again only after a try in which the control missed a reply: a module process
// the loaded machine did not schedule in time fails the same way.
template <typename Scenario>
void expectScenario(Scenario&& scenario) {
    Try last;
    for (int i = 0; i < cli_test::Tries; ++i) {
        cli_test::pauseBeforeTry(i);
        last = Try();
        scenario(last);
        if (last.passed() || !last.replyMissed()) break;
    }
    for (const std::string& problem : last.problems()) ADD_FAILURE() << problem;
}

// Starts `args` (a watch) and lets the module raise interrupt 9 once auto mode
// is off; the run once it has printed its first line, or null.
QProcess* startWatching(Try& t, Bench& bench, EmulatorProcess& module, const std::vector<std::string>& args,
                        std::string& firstLine) {
    QProcess& cli = bench.start(args);
    bool off = false;
    // waitForFinished(0) also notices an exit; state() would need an event loop.
    while (!off && !cli.waitForFinished(0))
        off = module.waitForLine("AUTOMODE off", EmulatorProcess::Ms(100)).has_value();
    if (off) {
        module.command("irq 9");
        if (std::optional<std::string> line = bench.waitForOutputLine(cli)) {
            firstLine = *line;
            return &cli;
        }
    }
    if (cli.state() != QProcess::NotRunning) cli.terminate();
    t.failedRun(bench.finish(cli), describe(args) + " never reported its first interrupt");
    return nullptr;
}

const std::string Released = "2,2,2,2,2,2,2,2,2,2,2,2";

// The demo bench: nothing answers on COM1, a TKV350A at 38400 on COM3. One
// session as a bench script would run it, the module checked after each step:
// it ends in auto mode unless the step was `auto off`, or found it off.
TEST(Cli, BenchSession) {
    Bench bench;
    bench.addEmulator(1, {"--model", "FWR-K0941", "--speed", "38400", "--silent"});
    bench.addEmulator(3, {"--model", "FWR-K0941", "--speed", "38400"});
    const std::string dir = bench.dir();
    const std::string on = "STATE automode=on pins=";
    const std::string off = "STATE automode=off pins=";

    const std::vector<Step> steps{
        {{"ports"}, {0, {"COM1 " + dir + "/com1", "COM3 " + dir + "/com3"}, {}}, on + Released},
        {{"scan"}, {0, {"TKV350A on COM3 at 38400 (FWR-K0941 V2.13)"}, {}}, on + Released},
        {{"scan", "--json"},
         {0,
          {R"j({"identity":"FWR-K0941 V2.13","model":"TKV350A","pins":["PIO 0 (JTAG)","PIO 1 (JTAG)",)j"
           R"j("PIO 2 (JTAG)","PIO 3 (JTAG)","PIO 4 (Buzzer)","PIO 5 (LED Green)","PIO 6 (LED Red)",)j"
           R"j("PIO 7 (LED Orange)","PIO 8 (TXEN)","PIO 9 (IRQ)","DO1 (Output Only)","DO2 (Output Only)"],)j"
           R"j("port":"COM3","speed":38400})j"},
          {}},
         on + Released},
        {{"--port", "COM3", "--speed", "38400", "write", "4", "1", "11", "0"},
         {0, {"4 1 done", "11 0 done"}, {}},
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        {{"--port", "COM3", "--speed", "38400", "read", "4", "11", "0"},
         {0, {"4 1", "11 0", "0 2"}, {}},
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        // --port alone tries the speeds in the scan's order.
        {{"--port", "com3", "--json", "read", "4"},
         {0, {R"j({"description":"PIO 4 (Buzzer)","pin":4,"result":"done","value":1})j"}, {}},
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        {{"write", "4", "2", "--json"}, {0, {R"({"pin":4,"result":"done","value":2})"}, {}},
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--port", "COM1", "--speed", "38400", "read"},
         {1, {}, {"tarvolin-cli: COM1 at 38400: no known module answers"}},
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--port", "COM2", "read"}, {4, {}, {"tarvolin-cli: COM2: the port could not be opened"}},
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"auto", "off"}, {0, {"auto mode off done"}, {}}, off + "2,2,2,2,2,2,2,2,2,2,2,0"},
        // Found with auto mode off: the write leaves it off.
        {{"write", "0", "1"}, {0, {"0 1 done"}, {}}, off + "1,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--json", "auto", "on"}, {0, {R"({"auto":"on","result":"done"})"}, {}}, on + "1,2,2,2,2,2,2,2,2,2,2,0"},
    };
    for (const Step& step : steps) {
        const std::string what = describe(step.args);
        // Every step may be repeated without changing the outcome.
        expectScenario([&](Try& t) { t.expectRun(bench.run(step.args), step.expected, what); });
        EXPECT_EQ(bench.state(3), step.state) << what;
    }
    // Every run closed the port it opened (the module may take a moment to
    // notice the last close).
    EmulatorProcess& module = bench.emulator(3);
    const auto closedAsOpened = [&] {
        const Lines& seen = module.lines();
        return std::count(seen.begin(), seen.end(), "CLIENT open") ==
               std::count(seen.begin(), seen.end(), "CLIENT closed");
    };
    for (int wait = 0; wait < 50 && !closedAsOpened(); ++wait)
        module.waitForLine("CLIENT closed", EmulatorProcess::Ms(100));
    EXPECT_TRUE(closedAsOpened()) << joined(module.lines());
}

TEST(Cli, NoKnownModule) {
    Bench bench;
    bench.addEmulator(1, {"--speed", "38400", "--silent"});
    bench.addEmulator(3, {"--identity", "FWR-X9999 V0.01", "--speed", "19200"});
    const Expected notFound{1, {}, {"tarvolin-cli: no module found"}};
    for (const auto& args : std::vector<std::vector<std::string>>{{"scan"}, {"--json", "read", "4"}, {"write", "4", "1"}})
        expectRun(bench.run(args), notFound, describe(args));
    // The unknown module was asked for its identity, and nothing was written.
    EXPECT_EQ(bench.state(3), "STATE automode=on pins=" + Released);
}

// Bad command lines: one line on stderr, exit 2, and no port opened.
TEST(Cli, UsageErrors) {
    Bench bench;
    bench.addEmulator(3, {"--speed", "38400"});
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases{
        {{}, "no command given (try --help)"},
        {{"frobnicate"}, R"(unknown command "frobnicate" (commands: ports, scan, read, write, auto, watch))"},
        {{"read", "12"}, R"(pin "12" is not a pin number 0-11)"},
        {{"write", "4", "1", "x", "0"}, R"(pin "x" is not a pin number 0-11)"},
        {{"write", "4", "3"}, R"(value "3" for pin 4 is not 0, 1 or 2)"},
        {{"write", "4"}, "write takes PIN VALUE pairs"},
        {{"--port", "COM", "read"}, R"(--port "COM" names no port number (use COMn, e.g. COM3))"},
        {{"--port", "ttyS0", "read"}, R"(--port "ttyS0" names no port number (use COMn, e.g. COM3))"},
        {{"--port", "COM3", "--speed", "115200", "read"}, R"(--speed "115200" is not one of 19200, 38400, 9600)"},
        {{"--speed", "38400", "scan"}, "--speed needs --port"},
        {{"auto"}, "auto takes on or off"},
        {{"scan", "now"}, R"(scan takes no arguments, got "now")"},
        {{"read", "--count", "2"}, "--count is for watch only"},
        {{"watch", "--count", "0"}, R"(--count "0" is not a whole number above 0)"},
        {{"watch", "--seconds", "-1"}, R"(--seconds "-1" is not a number of seconds above 0 and up to 1000000)"},
        {{"--verbose", "scan"}, "Unknown option 'verbose'."},
    };
    for (const Case& c : cases) {
        const CliResult run = bench.run(c.args);
        expectRun(run, {2, {}, {"tarvolin-cli: " + c.err}}, describe(c.args));
        EXPECT_THAT(run.trace, IsEmpty()) << describe(c.args);  // the control never came up
    }
    bench.state(3);
    const Lines& seen = bench.emulator(3).lines();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "CLIENT open"), 0);
}

TEST(Cli, HelpNamesEveryExitCodeAndVersionIsTheProjects) {
    Bench bench;
    const CliResult help = bench.run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* line : {"  0  done", "  1  no module found", "  2  usage error",
                             "  3  the module refused or failed an access (or the line went down)",
                             "  4  the port could not be opened"})
        EXPECT_THAT(help.out, testing::Contains(line));
    expectRun(bench.run({"--version"}), {0, {"tarvolin-cli " TARVOLIN_VERSION}, {}}, "--version");
}

// A module that refuses one pin write and leaves one pin read unanswered: each
// access reports its own result, the others go through, the run fails with 3,
// and auto mode is switched back on all the same, asked again when the first
// request to do so goes unanswered.
TEST(Cli, RefusedWriteAndFailedRead) {
    expectScenario([](Try& t) {
        QuirkyModule module;
        Bench bench;
        bench.addLink(5, module.slavePath());
        const std::vector<std::string> port{"--port", "COM5", "--speed", "19200"};

        module.dropNextAutoModeOn();
        std::vector<std::string> args = port;
        args.insert(args.end(), {"write", "4", "1", "5", "1"});
        t.expectRun(bench.run(args), {3, {"4 1 refused: status 3 (auto mode on)", "5 1 done"}, {}}, describe(args));
        const Lines requests = module.requestsAfterIdentity();
        t.expect(requests == Lines{"15", "15 00", "11 04 01", "11 05 01", "15 01", "15 01"},
                 "requests of the write:" + joined(requests));

        args = port;
        args.insert(args.end(), {"--json", "read", "5", "7", "6"});
        t.expectRun(bench.run(args),
                    {3,
                     {R"j({"description":"PIO 5 (LED Green)","pin":5,"result":"done","value":1})j",
                      R"j({"description":"PIO 7 (LED Orange)","pin":7,"result":"failed"})j",
                      R"j({"description":"PIO 6 (LED Red)","pin":6,"result":"done","value":2})j"},
                     {}},
                    describe(args));
    });
}

// SIGTERM while the control waits for a write's answer: that write still
// reports, the rest are skipped, auto mode goes back on and the run ends with
// 128 + SIGTERM.
TEST(Cli, SignalMidWriteRestoresAutoMode) {
    expectScenario([](Try& t) {
        QuirkyModule module;
        Bench bench;
        bench.addLink(5, module.slavePath());
        module.signalOnNextWrite(SIGTERM);
        QProcess& cli = bench.start({"--port", "COM5", "--speed", "19200", "write", "5", "1", "6", "1", "8", "0"});
        module.signalTarget(cli.processId());
        t.expectRun(bench.finish(cli), {128 + SIGTERM, {"5 1 done"}, {}}, "SIGTERM mid-write");
        const Lines requests = module.requestsAfterIdentity();
        t.expect(requests == Lines{"15", "15 00", "11 05 01", "15 01"}, "requests:" + joined(requests));
    });
}

// Ctrl-C or SIGTERM ends watch as its normal end: the interrupts seen so far,
// auto mode back on, the port closed, exit 0.
TEST(Cli, SignalEndsWatchAndRestoresAutoMode) {
    const QRegularExpression interrupt(
        QStringLiteral(R"(^\{"count":1,"event":"interrupt","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\}$)"));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        expectScenario([&](Try& t) {
            Bench bench;
            EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
            std::string first;
            QProcess* cli = startWatching(t, bench, module, {"watch", "--json"}, first);
            if (!cli) return;
            t.expect(interrupt.match(QString::fromStdString(first)).hasMatch(), "first line: " + first);

            ::kill(static_cast<pid_t>(cli->processId()), signal);
            t.expectRun(bench.finish(*cli), {0, {}, {}}, "watch ended by the signal");
            t.expect(module.waitForLine("AUTOMODE on").has_value(), "auto mode not back on");
            t.expect(module.waitForLine("CLIENT closed").has_value(), "port not closed");
        });
    }
}

// The module's line goes away while watch waits: exit 3, both failures named.
TEST(Cli, HangUpMidWatch) {
    expectScenario([](Try& t) {
        Bench bench;
        EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
        std::string first;
        QProcess* cli = startWatching(t, bench, module, {"watch", "--count", "5"}, first);
        if (!cli) return;
        module.signal(SIGKILL);
        module.wait();
        t.expectRun(bench.finish(*cli),
                    {3, {}, {"tarvolin-cli: the line to the module went down",
                             "tarvolin-cli: could not switch the module's auto mode back on"}},
                    "hang-up mid-watch");
    });
}

TEST(Cli, WatchStopsAtItsCount) {
    expectScenario([](Try& t) {
        Bench bench;
        EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
        std::string first;
        const std::vector<std::string> args{"--port", "COM3", "--speed", "38400", "watch", "--count", "2",
                                            "--seconds", "60"};
        QProcess* cli = startWatching(t, bench, module, args, first);
        if (!cli) return;
        t.expect(first.ends_with("Z interrupt 1"), "first line: " + first);
        module.command("irq 2");
        const CliResult run = bench.finish(*cli);
        t.expectRun(run, {0, run.out, {}}, describe(args));
        t.expect(run.out.size() == 1 && run.out[0].ends_with("Z interrupt 2"), "then:" + joined(run.out));
        t.expect(bench.state(3) == "STATE automode=on pins=" + Released, "auto mode not back on");
    });
}

}  // namespace

// The emulator driver and QProcess want an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
