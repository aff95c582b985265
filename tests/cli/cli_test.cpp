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
using testing::ElementsAreArray;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

namespace {

struct Step {
    std::vector<std::string> args;
    int exitCode;
    Lines out;
    Lines err;
    // The module on COM3 afterwards, as its emulator reports it.
    std::string state;
};

std::string describe(const std::vector<std::string>& args) {
    std::string text = "tarvolin-cli";
    for (const std::string& arg : args) text += " " + arg;
    return text;
}

void expectRun(const CliResult& run, int exitCode, const Lines& out, const Lines& err, const std::string& what) {
    EXPECT_EQ(run.exitCode, exitCode) << what;
    EXPECT_THAT(run.out, ElementsAreArray(out)) << what;
    EXPECT_THAT(run.err, ElementsAreArray(err)) << what;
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
    const Lines noError;

    const std::vector<Step> steps{
        {{"ports"}, 0, {"COM1 " + dir + "/com1", "COM3 " + dir + "/com3"}, noError, on + Released},
        {{"scan"}, 0, {"TKV350A on COM3 at 38400 (FWR-K0941 V2.13)"}, noError, on + Released},
        {{"scan", "--json"},
         0,
         {R"j({"identity":"FWR-K0941 V2.13","model":"TKV350A","pins":["PIO 0 (JTAG)","PIO 1 (JTAG)",)j"
          R"j("PIO 2 (JTAG)","PIO 3 (JTAG)","PIO 4 (Buzzer)","PIO 5 (LED Green)","PIO 6 (LED Red)",)j"
          R"j("PIO 7 (LED Orange)","PIO 8 (TXEN)","PIO 9 (IRQ)","DO1 (Output Only)","DO2 (Output Only)"],)j"
          R"("port":"COM3","speed":38400})"},
         noError,
         on + Released},
        {{"--port", "COM3", "--speed", "38400", "write", "4", "1", "11", "0"},
         0,
         {"4 1 done", "11 0 done"},
         noError,
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        {{"--port", "COM3", "--speed", "38400", "read", "4", "11", "0"}, 0, {"4 1", "11 0", "0 2"}, noError,
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        // --port alone tries the speeds in the scan's order.
        {{"--port", "com3", "--json", "read", "4"},
         0,
         {R"j({"description":"PIO 4 (Buzzer)","pin":4,"result":"done","value":1})j"},
         noError,
         on + "2,2,2,2,1,2,2,2,2,2,2,0"},
        {{"write", "4", "2", "--json"},
         0,
         {R"({"pin":4,"result":"done","value":2})"},
         noError,
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--port", "COM1", "--speed", "38400", "read"}, 1, {}, {"tarvolin-cli: COM1 at 38400: no known module answers"},
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--port", "COM2", "read"}, 4, {}, {"tarvolin-cli: COM2: the port could not be opened"},
         on + "2,2,2,2,2,2,2,2,2,2,2,0"},
        {{"auto", "off"}, 0, {"auto mode off done"}, noError, "STATE automode=off pins=2,2,2,2,2,2,2,2,2,2,2,0"},
        // Found with auto mode off: the write leaves it off.
        {{"write", "0", "1"}, 0, {"0 1 done"}, noError, "STATE automode=off pins=1,2,2,2,2,2,2,2,2,2,2,0"},
        {{"--json", "auto", "on"}, 0, {R"({"auto":"on","result":"done"})"}, noError,
         on + "1,2,2,2,2,2,2,2,2,2,2,0"},
    };
    for (const Step& step : steps) {
        const std::string what = describe(step.args);
        expectRun(bench.run(step.args), step.exitCode, step.out, step.err, what);
        EXPECT_EQ(bench.state(3), step.state) << what;
    }
    // Every run closed the port it opened.
    const Lines& seen = bench.emulator(3).lines();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "CLIENT open"),
              std::count(seen.begin(), seen.end(), "CLIENT closed"));
}

TEST(Cli, NoKnownModule) {
    Bench bench;
    bench.addEmulator(1, {"--speed", "38400", "--silent"});
    bench.addEmulator(3, {"--identity", "FWR-X9999 V0.01", "--speed", "19200"});
    for (const auto& args : std::vector<std::vector<std::string>>{{"scan"}, {"--json", "read", "4"}, {"write", "4", "1"}})
        expectRun(bench.run(args), 1, {}, {"tarvolin-cli: no module found"}, describe(args));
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
    for (const Case& c : cases) expectRun(bench.run(c.args), 2, {}, {"tarvolin-cli: " + c.err}, describe(c.args));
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
    expectRun(bench.run({"--version"}), 0, {"tarvolin-cli " TARVOLIN_VERSION}, {}, "--version");
}

// A module that refuses one pin write and leaves one pin read unanswered: each
// access reports its own result, the others go through, the run fails with 3,
// and auto mode is switched back on all the same.
TEST(Cli, RefusedWriteAndFailedRead) {
    QuirkyModule module;
    Bench bench;
    bench.addLink(5, module.slavePath());
    const std::vector<std::string> port{"--port", "COM5", "--speed", "19200"};
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), port.begin(), port.end());
        return args;
    };

    auto args = with({"write", "4", "1", "5", "1"});
    expectRun(bench.run(args), 3, {"4 1 refused: status 3 (auto mode on)", "5 1 done"}, {}, describe(args));
    EXPECT_THAT(module.requestsAfterIdentity(), ElementsAreArray({"15", "15 00", "11 04 01", "11 05 01", "15 01"}));

    args = with({"--json", "read", "5", "7", "6"});
    expectRun(bench.run(args), 3,
              {R"j({"description":"PIO 5 (LED Green)","pin":5,"result":"done","value":1})j",
               R"j({"description":"PIO 7 (LED Orange)","pin":7,"result":"failed"})j",
               R"j({"description":"PIO 6 (LED Red)","pin":6,"result":"done","value":2})j"},
              {}, describe(args));
}

// SIGTERM while the control waits for a write's answer: that write still
// reports, the rest are skipped, auto mode goes back on and the run ends with
// 128 + SIGTERM.
TEST(Cli, SignalMidWriteRestoresAutoMode) {
    QuirkyModule module;
    Bench bench;
    bench.addLink(5, module.slavePath());
    QProcess& cli = bench.start({"--port", "COM5", "--speed", "19200", "write", "5", "1", "6", "1", "8", "0"});
    module.signalOnFirstWrite(cli.processId(), SIGTERM);
    expectRun(bench.finish(cli), 128 + SIGTERM, {"5 1 done"}, {}, "SIGTERM mid-write");
    EXPECT_THAT(module.requestsAfterIdentity(), ElementsAreArray({"15", "15 00", "11 05 01", "15 01"}));
}

// Ctrl-C or SIGTERM ends watch as its normal end: the interrupts seen so far,
// auto mode back on, the port closed, exit 0.
TEST(Cli, SignalEndsWatchAndRestoresAutoMode) {
    for (const int signal : {SIGINT, SIGTERM}) {
        Bench bench;
        EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
        QProcess& cli = bench.start({"watch", "--json"});
        ASSERT_TRUE(module.waitForLine("AUTOMODE off")) << signal;
        module.command("irq 9");
        ASSERT_TRUE(module.waitForLine("IRQ 9")) << signal;
        const std::string first = bench.waitForOutputLine(cli).value_or("");
        EXPECT_TRUE(QRegularExpression(QStringLiteral(
                        R"(^\{"count":1,"event":"interrupt","time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"\}$)"))
                        .match(QString::fromStdString(first))
                        .hasMatch())
            << first;

        ::kill(static_cast<pid_t>(cli.processId()), signal);
        expectRun(bench.finish(cli), 0, {}, {}, "watch ended by signal " + std::to_string(signal));
        EXPECT_TRUE(module.waitForLine("AUTOMODE on")) << signal;
        EXPECT_TRUE(module.waitForLine("CLIENT closed")) << signal;
    }
}

// The module's line goes away while watch waits: exit 3, both failures named.
TEST(Cli, HangUpMidWatch) {
    Bench bench;
    EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
    QProcess& cli = bench.start({"watch", "--count", "5"});
    // Its first interrupt line shows that watch is under way.
    ASSERT_TRUE(module.waitForLine("AUTOMODE off"));
    module.command("irq 2");
    ASSERT_TRUE(bench.waitForOutputLine(cli));
    module.signal(SIGKILL);
    module.wait();
    const CliResult run = bench.finish(cli);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_THAT(run.err, ElementsAreArray({"tarvolin-cli: the line to the module went down",
                                           "tarvolin-cli: could not switch the module's auto mode back on"}));
}

TEST(Cli, WatchStopsAtItsCount) {
    Bench bench;
    EmulatorProcess& module = bench.addEmulator(3, {"--speed", "38400"});
    QProcess& cli = bench.start({"watch", "--count", "2", "--seconds", "60"});
    ASSERT_TRUE(module.waitForLine("AUTOMODE off"));
    module.command("irq 1");
    module.command("irq 2");
    const CliResult run = bench.finish(cli);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.out.size(), 2u);
    EXPECT_THAT(run.out[1], testing::EndsWith("Z interrupt 2"));
    EXPECT_EQ(bench.state(3), "STATE automode=on pins=" + Released);
}

}  // namespace

// The emulator driver and QProcess want an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
