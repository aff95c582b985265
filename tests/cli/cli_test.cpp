// tarvolin-cli as a script runs it: the real program, the real serial control
// and emulated modules on pseudo-terminals. Each case names the exit code and
// the exact lines on standard output and standard error.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/quirky_module.h"
#include "tests/support/holding_process.h"
#include "tests/support/module_bench.h"
#include "tests/support/output_pipe.h"
#include "tests/support/pty_peer.h"

using cli_test::QuirkyModule;
using Bench = ModuleBench;
using testing::ElementsAreArray;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

namespace {

// What a run should leave behind.
struct Expected {
    int exitCode = 0;
    std::vector<std::string> out;
    std::vector<std::string> err;
    bool matches(const CliResult& result) const {
        return result.exitCode == exitCode && result.out == out && result.err == err;
    }
};

// How often a run or a scenario is tried when the machine keeps getting in
// the way, and the pause before try n (1, 2, ...): a loaded machine that
// stalled one try tends to stall the next one straight after.
constexpr int Tries = 4;
void pauseBeforeTry(int n) {
    if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250 << (n - 1)));
}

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
    for (int i = 0; i < Tries; ++i) {
        pauseBeforeTry(i);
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

// `signal` to a started run that still runs (a pid of 0 would reach the
// test's own process group).
void signalRun(QProcess& cli, int signal) {
    if (const qint64 pid = cli.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), signal);
}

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
    const std::string at = "TKV350A on COM3 at 38400: ";

    const std::vector<Step> steps{
        {{"ports"}, {0, {"COM1 " + dir + "/com1 free", "COM3 " + dir + "/com3 free"}, {}}, on + Released},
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
         {0, {at + "4 1 done", at + "11 0 done"}, {}},
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        {{"--port", "COM3", "--speed", "38400", "read", "4", "11", "0"},
         {0, {at + "4 1", at + "11 0", at + "0 2"}, {}},
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        // --port alone tries the speeds in the scan's order.
        {{"--port", "com3", "--json", "read", "4"},
         {0, {R"j({"description":"PIO 4 (Buzzer)","model":"TKV350A","pin":4,"port":"COM3","result":"done","speed":38400,"value":1})j"}, {}},
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        {{"write", "4", "2", "--json"},
         {0, {R"({"model":"TKV350A","pin":4,"port":"COM3","result":"done","speed":38400,"value":2})"}, {}},
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--port", "COM1", "--speed", "38400", "read"},
         {1, {}, {"tarvolin-cli: COM1 at 38400: no known module answers"}},
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--port", "COM2", "read"}, {4, {}, {"tarvolin-cli: COM2 could not be opened: missing (not in the port table)"}},
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"auto", "off"}, {0, {at + "auto mode off done"}, {}}, off + "2,2,2,2,2,2,2,2,2,2,2,0"},
        // Found with auto mode off: the write leaves it off.
        {{"write", "0", "1"}, {0, {at + "0 1 done"}, {}}, off + "1,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--json", "auto", "on"},
         {0, {R"({"auto":"on","model":"TKV350A","port":"COM3","result":"done","speed":38400})"}, {}},
         on + "1,2,2,2,2,2,2,2,2,2,2,0"},
        // The port byte drives pins 0 to 7, with auto mode off for the write only.
        {{"write-port", "0x5a"}, {0, {at + "port 0x5a done"}, {}}, on + "0,1,0,1,1,0,1,0,2,2,2,0"},
        {{"--json", "read-port"},
         {0, {R"({"byte":90,"model":"TKV350A","port":"COM3","result":"done","speed":38400})"}, {}},
         on + "0,1,0,1,1,0,1,0,2,2,2,0"},
        {{"check", "1=1", "2=1", "11=0"},
         {6, {at + "1 1 ok", at + "2 0 differs: expected 1", at + "11 0 ok"}, {}},
         on + "0,1,0,1,1,0,1,0,2,2,2,0"},
    };
    for (const Step& step : steps) {
        const std::string what = describe(step.args);
        // Every step may be repeated without changing the outcome.
        expectScenario([&](Try& t) { t.expectRun(bench.run(step.args), step.expected, what); });
        EXPECT_EQ(bench.state(3), step.state) << what;
    }
    // Every run closed the port it opened (the module may take a moment to
    // notice the last close).
    EmulatorProcess& module = bench.module(3);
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
    const Lines err{R"(tarvolin-cli: COM3: identity "FWR-X9999 V0.01" is not a model this program knows)",
                    "tarvolin-cli: no module found"};
    expectRun(bench.run({"scan"}), {1, {}, err}, "scan");
    expectRun(bench.run({"write", "4", "1"}), {1, {}, err}, "write");
    expectRun(bench.run({"--json", "read", "4"}), {1, {R"({"error":"no module found","exit":1,"port":null})"}, err},
              "--json read");
    // The unknown module was asked for its identity, and nothing was written.
    EXPECT_EQ(bench.state(3), "STATE automode=on pins=" + Released);
}

// An empty port list says that no port is listed and how to list one, with
// exit 1, from `ports` as from a scan (the old `ports` printed nothing and
// exited 0). A port named but missing is named with its path.
TEST(Cli, NoPortListedAndAMissingPortAreNamed) {
    Bench bench;
    const std::string none = "tarvolin-cli: no port listed: ZD6AX_PORTS is set but names no usable port; unset it "
                             "to use the system's serial ports";
    expectRun(bench.run({"ports"}), {1, {}, {none}}, "ports");
    expectRun(bench.run({"scan"}), {1, {}, {none}}, "scan");
    bench.addLink(2, bench.dir() + "/unplugged");
    expectRun(bench.run({"--port", "COM2", "scan"}),
              {4, {}, {"tarvolin-cli: COM2 could not be opened: missing (" + bench.linkPath(2) + ")"}},
              "--port COM2");
}

// Lines end as the system's own programs end them: LF alone here (CR LF on
// Windows: tests/windows, LinesEndInCrLf), on standard output and error.
TEST(Cli, LinesEndInLfAlone) {
    Bench bench;
    bench.addEmulator(3, {"--speed", "38400"});
    expectScenario([&](Try& t) {
        QProcess& cli = bench.start({"--port", "COM3", "--speed", "38400", "read", "4", "12"});
        cli.waitForFinished(30000);
        t.expect(cli.readAllStandardOutput() == "", "output of a usage error");
        t.expect(cli.readAllStandardError() == "tarvolin-cli: pin \"12\" is not a pin number 0-11\n", "its error line");
        QProcess& read = bench.start({"--port", "COM3", "--speed", "38400", "read", "4", "5"});
        read.waitForFinished(30000);
        const QByteArray out = read.readAllStandardOutput();
        t.expect(out == "TKV350A on COM3 at 38400: 4 2\nTKV350A on COM3 at 38400: 5 2\n", "output: " + out.toStdString());
    });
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
        {{"frobnicate"}, R"(unknown command "frobnicate" (commands: ports, scan, read, check, write, read-port, write-port, auto, watch, session))"},
        {{"read", "12"}, R"(pin "12" is not a pin number 0-11)"},
        {{"write", "4", "1", "x", "0"}, R"(pin "x" is not a pin number 0-11)"},
        {{"write", "4", "3"}, R"(value "3" for pin 4 is not 0, 1 or 2)"},
        {{"write", "4"}, "write takes PIN VALUE pairs"},
        {{"--port", "COM", "read"}, R"(--port "COM" names no port (use COMn or a device path, e.g. COM3 or /dev/ttyUSB0))"},
        {{"--port", "ttyS0", "read"}, R"(--port "ttyS0" names no port (use COMn or a device path, e.g. COM3 or /dev/ttyUSB0))"},
        {{"--port", "COM3", "--speed", "115200", "read"}, R"(--speed "115200" is not one of 19200, 38400, 9600)"},
        {{"--speed", "38400", "scan"}, "--speed needs --port"},
        {{"auto"}, "auto takes on or off"},
        {{"scan", "now"}, R"(scan takes no arguments, got "now")"},
        {{"read", "--count", "2"}, "--count is for watch only"},
        {{"watch", "--count", "0"}, R"(--count "0" is not a whole number above 0)"},
        {{"watch", "--seconds", "-1"}, R"(--seconds "-1" is not a number of seconds above 0 and up to 1000000)"},
        {{"--verbose", "scan"}, "Unknown option 'verbose'."},
        {{"--port", "COM4", "--port", "COM3", "read"}, "--port given more than once"},
        {{"--port", "COM3", "--speed", "38400", "--speed", "9600", "read"}, "--speed given more than once"},
        {{"watch", "--count", "1", "--count", "2"}, "--count given more than once"},
        {{"read", "4\n"}, R"(pin "4\n" is not a pin number 0-11)"},
        {{"read", "--json", "12"}, R"(pin "12" is not a pin number 0-11)"},
    };
    for (const Case& c : cases) {
        const CliResult run = bench.run(c.args);
        // Under --json the error is an object on standard output as well.
        const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
        const Lines out = json ? Lines{R"j({"error":"pin \"12\" is not a pin number 0-11","exit":2,"port":null})j"}
                               : Lines{};
        expectRun(run, {2, out, {"tarvolin-cli: " + c.err}}, describe(c.args));
        EXPECT_THAT(run.trace, IsEmpty()) << describe(c.args);  // the control never came up
    }
    bench.state(3);
    const Lines& seen = bench.module(3).lines();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "CLIENT open"), 0);
}

TEST(Cli, HelpNamesEveryExitCodeAndVersionIsTheProjects) {
    Bench bench;
    const CliResult help = bench.run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* line : {"  0  done", "  1  no module found (also: no port listed)", "  2  usage error",
                             "  3  the module refused or failed an access (or the line went down)",
                             "  4  the port could not be opened (also: a scan found nothing and could not",
                             "  5  the results could not be written (standard output closed, full, or its"})
        EXPECT_THAT(help.out, testing::Contains(line));
    expectRun(bench.run({"--version"}), {0, {"tarvolin-cli " TARVOLIN_VERSION}, {}}, "--version");
}

// A module that refuses one pin write and leaves one pin read unanswered: each
// access reports its own result, the others go through, the run fails with 3,
// and auto mode is switched back on all the same, asked again when the first
// request to do so goes unanswered. The refusal says "auto mode on", so the
// module is asked for its auto mode; it says off, and nothing more is sent.
TEST(Cli, RefusedWriteAndFailedRead) {
    expectScenario([](Try& t) {
        QuirkyModule module;
        Bench bench;
        bench.addLink(5, module.slavePath());
        const std::vector<std::string> port{"--port", "COM5", "--speed", "19200"};

        module.dropNextAutoModeOn();
        std::vector<std::string> args = port;
        args.insert(args.end(), {"write", "4", "1", "5", "1"});
        const std::string at = "TKV350A on COM5 at 19200: ";
        t.expectRun(bench.run(args), {3, {at + "4 1 refused: status 3 (auto mode on)", at + "5 1 done"}, {}},
                    describe(args));
        const Lines requests = module.requestsAfterIdentity();
        t.expect(requests == Lines{"15", "15 00", "11 04 01", "15", "11 05 01", "15 01", "15 01"},
                 "requests of the write:" + joined(requests));

        args = port;
        args.insert(args.end(), {"--json", "read", "5", "7", "6"});
        t.expectRun(bench.run(args),
                    {3,
                     {R"j({"description":"PIO 5 (LED Green)","model":"TKV350A","pin":5,"port":"COM5","result":"done","speed":19200,"value":1})j",
                      R"j({"description":"PIO 7 (LED Orange)","model":"TKV350A","pin":7,"port":"COM5","result":"failed","speed":19200})j",
                      R"j({"description":"PIO 6 (LED Red)","model":"TKV350A","pin":6,"port":"COM5","result":"done","speed":19200,"value":2})j"},
                     {}},
                    describe(args));
        // The unanswered read was sent twice, the others once.
        const Lines reads = module.requestsAfterIdentity();
        t.expect(reads == Lines{"15", "12 05", "12 07", "12 07", "12 06"}, "requests of the read:" + joined(reads));
    });
}

// A reply that says done but lacks its data byte is malformed, never read as
// 0: the pin read fails (the old program printed "8 0" and exited 0), and an
// auto-mode query answered so tells nothing, so the module is taken to be
// in auto mode and switched off for the write (the old program took it as
// off and had the write refused).
TEST(Cli, ReplyWithoutItsDataIsMalformed) {
    expectScenario([](Try& t) {
        QuirkyModule module;
        Bench bench;
        bench.addLink(5, module.slavePath());
        const std::string at = "TKV350A on COM5 at 19200: ";
        CliResult run = bench.run({"--port", "COM5", "--speed", "19200", "read", "8", "5"});
        const bool traced = std::any_of(run.trace.begin(), run.trace.end(), [](const std::string& line) {
            return line.ends_with("CMD 18 malformed: 0 data bytes, 1 needed");
        });
        t.expectRun(run, {3, {at + "8 failed: no answer", at + "5 2"}, {}}, "read of a pin answered without its value");
        t.expect(traced, "the trace does not say why:" + joined(run.trace));

        module.shortenAutoModeQueries();
        run = bench.run({"--port", "COM5", "--speed", "19200", "write", "5", "1"});
        t.expectRun(run, {0, {at + "5 1 done"}, {}}, "write on a module whose auto-mode query says nothing");
        const Lines requests = module.requestsAfterIdentity();
        t.expect(requests == Lines{"15", "15", "15", "15", "15 00", "11 05 01", "15 01"},
                 "requests of the write:" + joined(requests));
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
        t.expectRun(bench.finish(cli), {128 + SIGTERM, {"TKV350A on COM5 at 19200: 5 1 done"}, {}}, "SIGTERM mid-write");
        const Lines requests = module.requestsAfterIdentity();
        t.expect(requests == Lines{"15", "15 00", "11 05 01", "15 01"}, "requests:" + joined(requests));
    });
}

// Ctrl-C or SIGTERM ends watch as its normal end: the interrupts seen so far,
// auto mode back on, the port closed, exit 0.
TEST(Cli, SignalEndsWatchAndRestoresAutoMode) {
    const QRegularExpression interrupt(
        QStringLiteral(R"(^\{"count":1,"event":"interrupt","model":"TKV350A","pin":9,"port":"COM3","speed":38400,)"
                       R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\}$)"));
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        expectScenario([&](Try& t) {
            Bench bench;
            EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
            std::string first;
            QProcess* cli = startWatching(t, bench, module, {"watch", "--json"}, first);
            if (!cli) return;
            t.expect(interrupt.match(QString::fromStdString(first)).hasMatch(), "first line: " + first);

            signalRun(*cli, signal);
            t.expectRun(bench.finish(*cli), {0, {}, {}}, "watch ended by the signal");
            t.expect(module.waitForLine("AUTOMODE on").has_value(), "auto mode not back on");
            t.expect(module.waitForLine("CLIENT closed").has_value(), "port not closed");
        });
    }
}

// A signal ignored when the program started stays ignored, as `nohup
// tarvolin-cli watch ... > irq.log &` expects: SIGHUP does not end the watch
// (the old program ended at once with exit 0, its log cut short), while
// SIGTERM still does.
TEST(Cli, SignalIgnoredAtStartStaysIgnored) {
    expectScenario([](Try& t) {
        Bench bench;
        EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
        QProcess& cli = bench.start({"--port", "COM3", "--speed", "38400", "watch", "--count", "2"}, [](QProcess& p) {
            p.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        });
        if (!module.waitForLine("AUTOMODE off")) {
            t.failedRun(bench.finish(cli), "watch did not switch auto mode off");
            return;
        }
        signalRun(cli, SIGHUP);
        module.command("irq 9");
        const std::optional<std::string> first = bench.waitForOutputLine(cli);
        t.expect(first && first->ends_with("Z interrupt 1 pin 9"), "first line after SIGHUP: " + first.value_or("none"));
        t.expect(!cli.waitForFinished(300), "watch ended by an ignored SIGHUP");
        signalRun(cli, SIGTERM);
        t.expectRun(bench.finish(cli), {0, {}, {}}, "watch ended by SIGTERM");
        t.expect(module.waitForLine("AUTOMODE on").has_value(), "auto mode not back on");
    });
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
        t.expect(first.starts_with("TKV350A on COM3 at 38400: ") && first.ends_with("Z interrupt 1 pin 9"),
                 "first line: " + first);
        module.command("irq 2");
        const CliResult run = bench.finish(*cli);
        t.expectRun(run, {0, run.out, {}}, describe(args));
        t.expect(run.out.size() == 1 && run.out[0].ends_with("Z interrupt 2 pin 2"), "then:" + joined(run.out));
        t.expect(bench.state(3) == "STATE automode=on pins=" + Released, "auto mode not back on");
    });
}


// A run whose results cannot be written fails, says so, and still leaves the
// module as it found it: a full disk, a closed standard output, a reader
// that went away after its first line.
TEST(Cli, LostOutputFailsTheRun) {
    Bench bench;
    EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
    const auto toFull = [](QProcess& p) { p.setStandardOutputFile(QStringLiteral("/dev/full")); };
    const auto closed = [](QProcess& p) {
        p.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    };
    const std::string full = "tarvolin-cli: results could not be written: No space left on device";
    expectScenario([&](Try& t) { t.expectRun(bench.run({"read", "4"}, toFull), {5, {}, {full}}, "read > /dev/full"); });
    expectScenario([&](Try& t) {
        t.expectRun(bench.run({"--json", "scan"}, toFull), {5, {}, {full}}, "--json scan > /dev/full");
    });
    expectScenario([&](Try& t) {
        t.expectRun(bench.run({"read", "4"}, closed),
                    {5, {}, {"tarvolin-cli: results could not be written: standard output is closed"}}, "read >&-");
    });

    // `read | head -1`: a long read, its reader gone after the first line.
    std::vector<std::string> longRead{"--port", "COM3", "--speed", "38400", "read"};
    for (int i = 0; i < 200; ++i) longRead.push_back("4");
    expectScenario([&](Try& t) {
        OutputPipe pipe;
        QProcess& cli = bench.start(longRead, pipe.attach());
        t.expect(pipe.readLine().has_value(), "no first line");
        pipe.closeReader();
        t.expectRun(bench.finish(cli), {5, {}, {"tarvolin-cli: results could not be written: Broken pipe"}},
                    "read | head -1");
    });

    // `watch | head -n1`: ends at once, not at the next interrupt, and puts
    // auto mode back.
    expectScenario([&](Try& t) {
        OutputPipe pipe;
        QProcess& cli = bench.start({"watch"}, pipe.attach());
        if (!module.waitForLine("AUTOMODE off")) {
            t.failedRun(bench.finish(cli), "watch did not switch auto mode off");
            return;
        }
        module.command("irq 9");
        t.expect(pipe.readLine().has_value(), "no first line");
        pipe.closeReader();
        t.expectRun(bench.finish(cli),
                    {5, {}, {"tarvolin-cli: results could not be written: the reader of standard output has gone"}},
                    "watch | head -n1");
        t.expect(module.waitForLine("AUTOMODE on").has_value(), "auto mode not back on");
        t.expect(module.waitForLine("CLIENT closed").has_value(), "port not closed");
    });
}

// A reader that takes nothing more (`| sleep 100`) blocks the run's next
// write; a stop request still ends that write: the run exits with 128 +
// SIGTERM, the module has its auto mode back, and standard error says that
// the results were dropped. The old program stayed in the write for good.
TEST(Cli, StopEndsAWriteThatNoReaderTakes) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Makes the run write far more than the pipe holds.
        std::function<void(QProcess&, EmulatorProcess&)> flood;
    };
    const std::vector<Case> cases{
        {"session", {"--port", "COM3", "--speed", "38400", "--json", "session"},
         [](QProcess& cli, EmulatorProcess&) {
             std::string lines = R"({"id": 0, "cmd": "write", "pins": {"4": 1}})" "\n";
             for (int i = 0; i < 400; ++i) lines += R"({"cmd": "read", "pins": [4]})" "\n";
             cli.write(QByteArray::fromStdString(lines));
             cli.waitForBytesWritten(5000);
         }},
        {"watch", {"--port", "COM3", "--speed", "38400", "watch"},
         [](QProcess&, EmulatorProcess& module) {
             if (!module.waitForLine("AUTOMODE off")) return;
             for (int i = 0; i < 100; ++i) module.command("irq 9");
         }},
    };
    const Expected stopped{128 + SIGTERM, {},
                           {"tarvolin-cli: results could not be written: standard output took nothing more, "
                            "and the program was asked to stop"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectScenario([&](Try& t) {
            Bench bench;
            EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
            OutputPipe pipe;
            pipe.limit(4096);
            QProcess& cli = bench.start(c.args, pipe.attach());
            c.flood(cli, module);
            // Full, and the run has stopped asking the module: it waits in its write.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (pipe.unread() < 4096 - 512 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (pipe.unread() < 4096 - 512) {
                cli.kill();
                t.failedRun(bench.finish(cli), std::string(c.name) + " never filled its pipe");
                return;
            }
            while (module.waitForLine("REQ ", EmulatorProcess::Ms(300))) {
            }
            signalRun(cli, SIGTERM);
            t.expectRun(bench.finish(cli), stopped, std::string(c.name) + " stopped in a blocked write");
            t.expect(module.waitForLine("AUTOMODE on").has_value(), "auto mode not back on");
            t.expect(module.waitForLine("CLIENT closed").has_value(), "port not closed");
        });
    }
}

// A port that another program holds is named with its holder, whether the
// scan met it or it was named; a scan that found nothing behind it says it
// could not look rather than that there is no module.
TEST(Cli, BusyPortIsNamedWithItsHolder) {
    expectScenario([](Try& t) {
        Bench bench;
        EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
        bench.addListEntry("COM7=nothere");
        QProcess& holder = bench.start({"--port", "COM3", "--speed", "38400", "watch"});
        if (!module.waitForLine("AUTOMODE off")) {
            t.failedRun(bench.finish(holder), "the holder did not take the port");
            return;
        }
        const std::string busy = "COM3 could not be opened: busy, held by pid " +
                                 std::to_string(holder.processId()) + " (tarvolin-cli)";
        const std::string rejected = R"(tarvolin-cli: ZD6AX_PORTS entry "COM7=nothere" ignored: not an absolute path)";
        t.expectRun(bench.run({"scan"}),
                    {4, {}, {rejected, "tarvolin-cli: " + busy, "tarvolin-cli: no module found; 1 port could not be opened"}},
                    "scan");
        t.expectRun(bench.run({"--port", "COM3", "read"}), {4, {}, {rejected, "tarvolin-cli: " + busy}}, "--port COM3");
        t.expectRun(bench.run({"ports"}),
                    {0, {"COM3 " + bench.dir() + "/com3 busy, held by pid " + std::to_string(holder.processId()) +
                         " (tarvolin-cli)"},
                     {rejected}},
                    "ports");
        holder.terminate();
        t.expectRun(bench.finish(holder), {0, {}, {rejected}}, "the holder");
    });
}

// A bench PC: a port named by its path (a link in the bench's own folder,
// as a /dev/serial/by-id name is a link), and a port that another program
// holds open without any lock: --port refuses it naming that program, a
// scan passes it, naming it too, and finds the module on the next port.
TEST(Cli, PortsByPathAndAPortAnotherProgramHolds) {
    expectScenario([](Try& t) {
        Bench bench;
        EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
        PtyPeer heldLine;
        bench.addLink(1, heldLine.slavePath());
        HoldingProcess holder(heldLine.slavePath());
        if (!holder.running()) {
            t.expect(false, "the holder did not start");
            return;
        }
        const std::string held =
            "busy, held by pid " + std::to_string(holder.pid()) + " (" + HoldingProcess::Name + ")";
        const std::string byPath = bench.linkPath(3);

        t.expectRun(bench.run({"--port", byPath, "--speed", "38400", "read", "4"}),
                    {0, {"TKV350A on " + byPath + " at 38400: 4 2"}, {}}, "--port by path");
        const CliResult json = bench.run({"--port", byPath, "--json", "scan"});
        const QJsonObject found =
            QJsonDocument::fromJson(QByteArray::fromStdString(json.out.empty() ? "" : json.out[0])).object();
        t.expect(json.exitCode == 0 && found.value("port").toString().toStdString() == byPath &&
                     found.value("device").toString().toStdString() == module.slavePath(),
                 "--json scan names the port as given and its device: " + joined(json.out));

        t.expectRun(bench.run({"scan"}),
                    {0, {"TKV350A on COM3 at 38400 (FWR-K0941 V2.13)"}, {"tarvolin-cli: COM1 could not be opened: " + held}},
                    "scan");
        t.expectRun(bench.run({"--port", heldLine.slavePath(), "read"}),
                    {4, {}, {"tarvolin-cli: " + heldLine.slavePath() + " could not be opened: " + held}}, "--port held");
        t.expectRun(bench.run({"ports"}), {0, {"COM1 " + bench.linkPath(1) + " " + held, "COM3 " + byPath + " free"}, {}},
                    "ports");
        t.expect(heldLine.requests().empty(), "a frame went to the held line");
    });
}

// The named port takes the scan's step: after the identity, the auto-mode
// query, as the panel's scan sends it.
TEST(Cli, NamedPortAsksForAutoModeAsTheScanDoes) {
    Bench bench;
    EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
    expectScenario([&](Try& t) {
        t.expectRun(bench.run({"--port", "COM3", "--speed", "38400", "scan"}),
                    {0, {"TKV350A on COM3 at 38400 (FWR-K0941 V2.13)"}, {}}, "scan of COM3");
        t.expect(module.waitForLine("REQ seq=").value_or("").find("cmd=0x10") != std::string::npos, "no identity");
        t.expect(module.waitForLine("REQ seq=").value_or("").find("cmd=0x15 data=") != std::string::npos,
                 "no auto-mode query after the identity");
    });
}

TEST(Cli, ScanAllFindsEveryModule) {
    Bench bench;
    bench.addEmulator(1, {"--speed", "38400", "--silent"});
    bench.addEmulator(2, {"--model", "TKV350", "--speed", "9600"});
    bench.addEmulator(3, {"--model", "ZD6", "--speed", "38400"});
    bench.addLink(4, bench.dir() + "/nothing-here");
    expectScenario([&](Try& t) {
        t.expectRun(bench.run({"scan", "--all"}),
                    {0,
                     {"TKV350 on COM2 at 9600 (FWR-K0925 V2.04)", "ZD6 on COM3 at 38400 (FWR-K0317 V1.10)"},
                     // The path listed is named: a link to nothing.
                     {"tarvolin-cli: COM4 could not be opened: missing (" + bench.linkPath(4) + ")"}},
                    "scan --all");
    });
}

// One device under two names is listed once: the second name is refused
// with both entries named, and the module is found once (the old program
// tried both, and found the second "busy, held by" itself).
TEST(Cli, OneDeviceUnderTwoNamesIsListedOnce) {
    Bench bench;
    bench.addEmulator(3, {"--speed", "38400"});
    bench.addListEntry("COM4=" + bench.linkPath(3));
    const std::string refused = "tarvolin-cli: ZD6AX_PORTS entry \"COM4=" + bench.linkPath(3) +
                                "\" ignored: the same device as COM3=" + bench.linkPath(3);
    expectScenario([&](Try& t) {
        t.expectRun(bench.run({"scan", "--all"}), {0, {"TKV350A on COM3 at 38400 (FWR-K0941 V2.13)"}, {refused}},
                    "scan --all");
    });
}

// A session over a pipe, as a test runner drives it: one answer per request,
// one module found once, and auto mode back at the end of input or on
// SIGTERM.
TEST(Cli, SessionOverAPipe) {
    const auto ask = [](Bench& bench, QProcess& cli, const std::string& line) {
        cli.write(QByteArray::fromStdString(line + "\n"));
        return bench.waitForOutputLine(cli).value_or("(no answer)");
    };
    expectScenario([&](Try& t) {
        Bench bench;
        EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
        QProcess& cli = bench.start({"--json", "session"});
        std::string answer = ask(bench, cli, R"({"id": 1, "cmd": "write", "pins": {"4": 1, "5": 0}})");
        t.expect(answer == R"({"cmd":"write","id":1,"model":"TKV350A","pins":{"4":1,"5":0},"port":"COM3","result":"done","speed":38400})",
                 "write: " + answer);
        answer = ask(bench, cli, R"({"id": 2, "cmd": "read", "pins": [4, 5]})");
        t.expect(answer == R"({"cmd":"read","id":2,"model":"TKV350A","pins":{"4":1,"5":0},"port":"COM3","result":"done","speed":38400})",
                 "read: " + answer);
        cli.write("watch --count 1\n");
        module.command("irq 7");
        answer = bench.waitForOutputLine(cli).value_or("");
        t.expect(answer.find(R"("pin":7)") != std::string::npos, "interrupt: " + answer);
        answer = bench.waitForOutputLine(cli).value_or("");
        t.expect(answer.find(R"("result":"done")") != std::string::npos, "watch: " + answer);
        cli.closeWriteChannel();
        t.expectRun(bench.finish(cli), {0, {}, {}}, "session to its end of input");
        t.expect(bench.state(3) == "STATE automode=on pins=2,2,2,2,1,0,2,2,2,2,2,2", "state: " + bench.state(3));
        const auto identityRequests = std::count_if(module.lines().begin(), module.lines().end(), [](const std::string& l) {
            return l.starts_with("REQ ") && l.find("cmd=0x10") != std::string::npos;
        });
        t.expect(identityRequests == 1, "identity asked " + std::to_string(identityRequests) + " times");

        QProcess& again = bench.start({"session"});
        answer = ask(bench, again, "write 6 1");
        t.expect(answer == "TKV350A on COM3 at 38400: 6 1 done", "text write: " + answer);
        again.terminate();
        t.expectRun(bench.finish(again), {128 + SIGTERM, {}, {}}, "session ended by SIGTERM");
        t.expect(bench.state(3) == "STATE automode=on pins=2,2,2,2,1,0,1,2,2,2,2,2", "state: " + bench.state(3));
    });
}

// A line is a line however long: one longer than 64 KiB is discarded whole
// and answered once, with its id where its head shows one, and nothing of it
// runs (the old program cut it and ran its tail: the comment's "write 4 1"
// wrote pin 4). A line of 64 KiB exactly is taken, also ended by CR LF.
TEST(Cli, OverlongLineIsDiscardedWholeAndAnsweredOnce) {
    const size_t max = 64 * 1024;
    const auto padded = [](std::string line, size_t length) {
        line.resize(length, ' ');
        return line;
    };
    const auto discarded = [](size_t length, const std::string& id = {}) {
        return R"({"error":"a line of )" + std::to_string(length) +
               R"( bytes is longer than the 65536 a line may have: discarded","exit":2,)" + id + R"("port":"COM3"})";
    };
    const std::string at = R"("model":"TKV350A",)";
    const std::string request = R"({"id": 5, "cmd": "write", "pins": {"4": 1}, "note": ")" + std::string(72000, 'y') + "\"}";
    const std::vector<std::pair<std::string, std::string>> lines{
        {'#' + std::string(69631, 'x') + "write 4 1", discarded(69641)},
        {request, discarded(request.size(), R"("id":5,)")},
        {std::string(10'000'000, 'x'), discarded(10'000'000)},
        {padded("write 5 1", max), R"({"cmd":"write",)" + at + R"("pins":{"5":1},"port":"COM3","result":"done","speed":38400})"},
        {padded("write 4 1", max + 1) + "\r", discarded(max + 1)},
        {padded("write 6 1", max) + "\r", R"({"cmd":"write",)" + at + R"("pins":{"6":1},"port":"COM3","result":"done","speed":38400})"},
        {"read 4 5 6", R"({"cmd":"read",)" + at + R"("pins":{"4":2,"5":1,"6":1},"port":"COM3","result":"done","speed":38400})"},
    };
    Lines answers;
    std::string input;
    for (const auto& [line, answer] : lines) {
        input += line + "\n";
        answers.push_back(answer);
    }
    expectScenario([&](Try& t) {
        Bench bench;
        bench.addEmulator(3, {"--speed", "38400"});
        QProcess& cli = bench.start({"--port", "COM3", "--speed", "38400", "--json", "session"});
        cli.write(QByteArray::fromStdString(input));
        cli.closeWriteChannel();
        CliResult run = bench.finish(cli);
        // Standard error repeats each error's words.
        Lines errors;
        for (const std::string& line : run.err) errors.push_back(line.substr(0, line.find(": discarded")));
        run.err.clear();
        t.expectRun(run, {0, answers, {}}, "a session of long lines");
        t.expect(errors.size() == 4, "errors:" + joined(errors));
        t.expect(bench.state(3) == "STATE automode=on pins=2,2,2,2,2,1,1,2,2,2,2,2", "state: " + bench.state(3));
    });
}
}  // namespace

// The emulator driver and QProcess want an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
