// tarvolin-cli's commands on the scripted device control: what each command
// prints, which calls reach the control and in what order, and how every
// way of ending leaves the module. The program itself, over pseudo-terminals,
// is tested in cli_test.cpp.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>

#include "cli/command_table.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "tests/support/cli_fakes.h"

using cli_fake::Bench;
using cli_fake::Lines;
using cli_fake::RunResult;
using cli_fake::ScriptedInput;
using fake::FakeModule;
using testing::Contains;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::Not;

namespace {

FakeModule module(int port, const std::string& speed, const std::string& identity = "FWR-K0941 V2.13") {
    FakeModule m;
    m.port = port;
    m.speed = speed;
    m.identity = identity;
    return m;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// Calls of one kind ("SendCommand 18 4") among the control's calls.
long count(const Lines& calls, const std::string& call) { return std::count(calls.begin(), calls.end(), call); }

QJsonObject json(const std::string& line) { return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object(); }

const OpenFailure BusyCom3{OpenError::Busy, "held by pid 42 (tarvolin)"};

// --- which module a command reached -------------------------------------------

// Two modules listed, the first with an identity the catalogue does not know:
// every command names the module it did reach, in text and in JSON, and the
// one it passed over is named on stderr.
TEST(CliModule, EveryResultNamesPortModelAndSpeed) {
    Bench bench;
    bench.setup.portNames = {{0, "COM3"}, {1, "COM4"}};
    bench.setup.modules = {module(3, "19200", "FWR-X9999 V0.01"), module(4, "38400")};
    const std::string passedOver = R"j(tarvolin-cli: COM3: identity "FWR-X9999 V0.01" is not a model this program knows)j";
    struct Case {
        Lines args;
        std::string first;
    };
    for (const Case& c : std::vector<Case>{
             {{"write", "4", "1"}, "TKV350A on COM4 at 38400: 4 1 done"},
             {{"read", "4"}, "TKV350A on COM4 at 38400: 4 1"},
             {{"auto", "on"}, "TKV350A on COM4 at 38400: auto mode on done"},
             {{"scan"}, "TKV350A on COM4 at 38400 (FWR-K0941 V2.13)"},
         }) {
        RunResult run = bench.run(c.args);
        EXPECT_EQ(run.exitCode, 0) << joined(run.err);
        EXPECT_THAT(run.out, ElementsAre(c.first));
        EXPECT_THAT(run.err, ElementsAre(passedOver));

        Lines args = c.args;
        args.push_back("--json");
        run = bench.run(args);
        ASSERT_EQ(run.out.size(), 1u);
        const QJsonObject object = json(run.out[0]);
        EXPECT_EQ(object.value("port"), "COM4") << run.out[0];
        EXPECT_EQ(object.value("model"), "TKV350A") << run.out[0];
        EXPECT_EQ(object.value("speed"), 38400) << run.out[0];
    }
}

// A ZD6 on COM2 at 9600, whose interrupts the watch tests raise.
struct WatchBench : Bench {
    WatchBench() {
        setup.portNames = {{0, "COM2"}};
        setup.modules = {module(2, "9600", "FWR0317 V1.02")};
    }
};

TEST(CliModule, WatchNamesTheModuleAndThePinOfEachInterrupt) {
    WatchBench bench;
    QTimer::singleShot(20, [&] {
        bench.access().interrupt(9);
        bench.access().interrupt(std::nullopt);  // an event that names no pin
    });
    RunResult run = bench.run({"watch", "--count", "2"});
    EXPECT_EQ(run.exitCode, 0);
    const QRegularExpression line(R"(^ZD6 on COM2 at 9600: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z interrupt (\d)( pin 9)?$)");
    ASSERT_EQ(run.out.size(), 2u);
    const QRegularExpressionMatch first = line.match(QString::fromStdString(run.out[0]));
    const QRegularExpressionMatch second = line.match(QString::fromStdString(run.out[1]));
    EXPECT_TRUE(first.hasMatch() && first.captured(1) == "1" && first.captured(2) == " pin 9") << run.out[0];
    EXPECT_TRUE(second.hasMatch() && second.captured(1) == "2" && second.captured(2).isEmpty()) << run.out[1];

    QTimer::singleShot(20, [&] { bench.access().interrupt(11); });
    run = bench.run({"--json", "watch", "--count", "1"});
    ASSERT_EQ(run.out.size(), 1u);
    EXPECT_EQ(json(run.out[0]).value("pin"), 11);
    EXPECT_EQ(json(run.out[0]).value("port"), "COM2");
}

// An interrupt naming a pin the module does not have is malformed: reported
// as such in text and JSON, never as a pin (the old watch printed "pin 200"),
// and not counted towards --count.
TEST(CliModule, InterruptForNoPinOfTheModuleIsMalformed) {
    WatchBench bench;
    const auto raise = [&] {
        QTimer::singleShot(20, [&] {
            for (const uint8_t pin : {200, 12, 3}) bench.access().interrupt(pin);
        });
    };
    raise();
    RunResult run = bench.run({"watch", "--count", "1"});
    EXPECT_EQ(run.exitCode, 0);
    const QRegularExpression time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (std::string& line : run.out) line = QString::fromStdString(line).replace(time, "T").toStdString();
    EXPECT_THAT(run.out, ElementsAre("ZD6 on COM2 at 9600: T malformed interrupt: pin 200 is not a pin of the module",
                                     "ZD6 on COM2 at 9600: T malformed interrupt: pin 12 is not a pin of the module",
                                     "ZD6 on COM2 at 9600: T interrupt 1 pin 3"));
    raise();
    run = bench.run({"--json", "watch", "--count", "1"});
    ASSERT_EQ(run.out.size(), 3u);
    const QJsonObject stray = json(run.out[0]);
    EXPECT_EQ(stray.value("event"), "malformed");
    EXPECT_EQ(stray.value("reason"), "interrupt: pin 200 is not a pin of the module");
    EXPECT_FALSE(stray.contains("pin"));
    EXPECT_FALSE(stray.contains("count"));
    EXPECT_EQ(json(run.out[2]).value("pin"), 3);
    EXPECT_EQ(json(run.out[2]).value("count"), 1);
}

// watch --seconds S ends no earlier than S have passed on its clock, however
// early Qt's timer fires: here real time runs on and the clock stands still
// but for the test's steps. Interrupts up to the end are all reported (the
// old watch ended on its coarse timer, 50 ms of real time, and lost both).
TEST(CliModule, WatchSecondsAreNeverCutShort) {
    WatchBench bench;
    QTimer::singleShot(150, [&] {
        bench.access().interrupt(4);
        bench.clock.advance(40);
    });
    QTimer::singleShot(300, [&] {
        bench.access().interrupt(5);
        bench.clock.advance(20);
    });
    QTimer safety;  // should the watch never end by its time
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] { bench.stop.raise(SIGTERM); });
    safety.start(5000);
    const RunResult run = bench.run({"watch", "--seconds", "0.05"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(bench.stop.signalNumber(), 0) << "the watch did not end by its time";
    ASSERT_EQ(run.out.size(), 2u) << joined(run.out);
    EXPECT_TRUE(run.out[0].ends_with("Z interrupt 1 pin 4")) << run.out[0];
    EXPECT_TRUE(run.out[1].ends_with("Z interrupt 2 pin 5")) << run.out[1];
}

// scan --tsv gives a script fields it can take whole, a model name with
// blanks included; with --all one line per module; not with --json.
TEST(CliModule, ScanTsvFieldsAreTakenWhole) {
    Bench bench;
    bench.setup.portNames = {{0, "COM3"}, {1, "COM4"}};
    bench.setup.modules = {module(3, "38400", "IMG-K0852 V1.00"), module(4, "9600", "FWR-K0874 V1.0\t2")};
    RunResult run = bench.run({"scan", "--tsv"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, ElementsAre("ZD6-01 (ODM)\tCOM3\t38400\tIMG-K0852 V1.00"));
    run = bench.run({"scan", "--all", "--tsv"});
    EXPECT_THAT(run.out, ElementsAre("ZD6-01 (ODM)\tCOM3\t38400\tIMG-K0852 V1.00",
                                     "ZD6-02 (ODM)\tCOM4\t9600\tFWR-K0874 V1.0\\t2"));
    EXPECT_EQ(parseCommandLine({"tarvolin-cli", "--json", "scan", "--tsv"}).text,
              "--tsv is a format of its own: it does not go with --json");
    EXPECT_EQ(parseSessionLine("scan --tsv").text, "--tsv is not for a session line");
}

// --- ports that would not open --------------------------------------------------

TEST(CliPorts, BusyPortIsNamedWithItsHolderAndIsNoNotFound) {
    Bench bench;
    bench.setup.portNames = {{0, "COM3"}, {1, "COM4"}};
    bench.setup.openFailures = {{3, BusyCom3}};
    const std::string busy = "tarvolin-cli: COM3 could not be opened: busy, held by pid 42 (tarvolin)";

    // Nothing found, but the module may sit behind the busy port: exit 4.
    RunResult run = bench.run({"scan"});
    EXPECT_EQ(run.exitCode, exit_code::PortNotOpened);
    EXPECT_THAT(run.err, ElementsAre(busy, "tarvolin-cli: no module found; 1 port could not be opened"));

    // The scan goes on past it and finds the module: named all the same.
    bench.setup.modules = {module(4, "19200")};
    bench.rebuild();
    run = bench.run({"scan"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.err, ElementsAre(busy));

    // Without any port that failed to open, nothing found is exit 1.
    bench.setup.openFailures.clear();
    bench.setup.modules.clear();
    bench.rebuild();
    EXPECT_EQ(bench.run({"scan"}).exitCode, exit_code::NotFound);
}

TEST(CliPorts, NamedPortThatDoesNotOpenSaysWhy) {
    Bench bench;
    bench.setup.portNames = {{0, "COM3"}};
    bench.setup.openFailures = {{3, BusyCom3}};
    struct Case {
        std::string port;
        std::string err;
        std::string state;
    };
    for (const Case& c : std::vector<Case>{
             {"COM3", "COM3 could not be opened: busy, held by pid 42 (tarvolin)", "busy"},
             {"COM5", "COM5 could not be opened: missing (not in the port table)", "missing"},
         }) {
        RunResult run = bench.run({"--port", c.port, "read"});
        EXPECT_EQ(run.exitCode, exit_code::PortNotOpened);
        EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: " + c.err));
        EXPECT_THAT(run.out, IsEmpty());

        run = bench.run({"--port", c.port, "--json", "read"});
        EXPECT_THAT(run.out, ElementsAre(R"({"error":")" + c.err + R"(","exit":4,"port":")" + c.port +
                                         R"(","state":")" + c.state + R"("})"));
    }
}

// ports lists each port with its state, opening it for a moment only, and
// names the entries of the port list that the control refused.
TEST(CliPorts, PortsShowStatesAndRefusedEntries) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}, {1, "COM3"}, {2, "COM4"}};
    bench.setup.openFailures = {{3, BusyCom3}, {4, {OpenError::Missing, {}}}};
    bench.setup.rejected = {{"COM7=nothere", "not an absolute path"}};
    RunResult run = bench.run({"ports"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, ElementsAre("COM1 /dev/fake/com1 free",
                                     "COM3 /dev/fake/com3 busy, held by pid 42 (tarvolin)",
                                     "COM4 /dev/fake/com4 missing"));
    EXPECT_THAT(run.err, ElementsAre(R"(tarvolin-cli: ZD6AX_PORTS entry "COM7=nothere" ignored: not an absolute path)"));
    EXPECT_FALSE(bench.control().isOpen());

    run = bench.run({"--json", "ports"});
    EXPECT_THAT(run.out,
                ElementsAre(R"({"reason":"not an absolute path","rejected":"COM7=nothere"})",
                            R"({"number":1,"path":"/dev/fake/com1","port":"COM1","state":"free"})",
                            R"j({"number":3,"path":"/dev/fake/com3","port":"COM3","reason":"busy, held by pid 42 (tarvolin)","state":"busy"})j",
                            R"({"number":4,"path":"/dev/fake/com4","port":"COM4","reason":"missing","state":"missing"})"));

    // Every other command names the refused entries too.
    EXPECT_THAT(bench.run({"scan"}).err, Contains(run.err.front()));
}

// A port table without a port says so, and how to name one, for every
// command that looks at the table (the old ports printed nothing and
// exited 0; a scan said "no module found").
TEST(CliPorts, NoPortListedSaysWhyAndHowToNameOne) {
    const std::string none = "no port listed: ZD6AX_PORTS is set but names no usable port; unset it to use the "
                             "system's serial ports";
    const std::string system = "no port listed: the system has no serial port; name one in ZD6AX_PORTS, e.g. "
                               "ZD6AX_PORTS=COM1=/dev/ttyUSB0";
    for (const auto& [source, text] : {std::pair{"ZD6AX_PORTS", none}, std::pair{"system", system}}) {
        Bench bench;
        bench.setup.portSource = source;
        for (const Lines& args : {Lines{"ports"}, Lines{"scan"}, Lines{"scan", "--all"}, Lines{"read", "4"}}) {
            const RunResult run = bench.run(args);
            EXPECT_EQ(run.exitCode, exit_code::NotFound) << args[0];
            EXPECT_THAT(run.out, IsEmpty()) << args[0];
            EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: " + text)) << args[0];
        }
        const RunResult run = bench.run({"--json", "ports"});
        EXPECT_THAT(run.out, ElementsAre(R"({"error":")" + text + R"(","exit":1,"port":null})"));
    }
}

// The system's ports that a scan skips are listed in their place with why,
// and never opened; every port comes with what the system says it is.
TEST(CliPorts, PortsShowTheSkippedOnesAndWhatEachPortIs) {
    Bench bench;
    bench.setup.portNames = {{0, "COM3"}};
    bench.setup.skipped = {{1, "/dev/ttyS0", "the machine's console"}, {2, "/dev/ttyUSB0", "in use by pid 812 (agetty)"}};
    PortFacts adapter;
    adapter.device = "/dev/ttyUSB1";
    adapter.stableNames = {"/dev/serial/by-id/usb-FTDI_X-if00-port0"};
    adapter.usbId = "0403:6001";
    adapter.driver = "ftdi_sio";
    adapter.latencyTimerMs = 16;
    PortFacts uart;
    uart.driver = "serial";
    bench.setup.facts = {{1, uart}, {3, adapter}};
    RunResult run = bench.run({"ports"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, ElementsAre("COM1 /dev/ttyS0 skipped, the machine's console; driver serial",
                                     "COM2 /dev/ttyUSB0 skipped, in use by pid 812 (agetty)",
                                     "COM3 /dev/fake/com3 free; /dev/serial/by-id/usb-FTDI_X-if00-port0, USB 0403:6001, "
                                     "driver ftdi_sio, latency timer 16 ms"));
    EXPECT_THAT(bench.control().calls(), Not(Contains("PortNumber <- 1")));
    EXPECT_THAT(bench.control().calls(), Not(Contains("PortNumber <- 2")));

    run = bench.run({"--json", "ports"});
    EXPECT_THAT(run.out,
                ElementsAre(R"({"driver":"serial","number":1,"path":"/dev/ttyS0","port":"COM1","reason":"the machine's console","state":"skipped"})",
                            R"j({"number":2,"path":"/dev/ttyUSB0","port":"COM2","reason":"in use by pid 812 (agetty)","state":"skipped"})j",
                            R"({"by_id":["/dev/serial/by-id/usb-FTDI_X-if00-port0"],"device":"/dev/ttyUSB1","driver":"ftdi_sio","latency_timer_ms":16,"number":3,"path":"/dev/fake/com3","port":"COM3","state":"free","usb":"0403:6001"})"));
}

// A port named by its device path is used without a scan, under a number
// the control gives it, and every result names it as the user wrote it,
// with the device it led to beside it.
TEST(CliFind, PortNamedByPathIsNamedAsWrittenWithItsDevice) {
    Bench bench;
    const std::string byId = "/dev/serial/by-id/usb-FTDI_X-if00-port0";
    bench.setup.portNames = {{0, "COM3"}};
    bench.setup.namedPorts = {{byId, 300}};
    bench.setup.modules = {module(3, "19200"), module(300, "38400")};
    PortFacts facts;
    facts.device = "/dev/ttyUSB0";
    bench.setup.facts = {{300, facts}};

    RunResult run = bench.run({"--port", byId, "--speed", "38400", "read", "4"});
    EXPECT_EQ(run.exitCode, 0) << joined(run.err);
    EXPECT_THAT(run.out, ElementsAre("TKV350A on " + byId + " at 38400: 4 0"));
    EXPECT_THAT(bench.control().calls(), Contains("PortNumber <- 300"));
    EXPECT_THAT(bench.control().calls(), Not(Contains("PortNameAt 0")));

    run = bench.run({"--port", byId, "scan"});
    EXPECT_THAT(run.out, ElementsAre("TKV350A on " + byId + " at 38400 (FWR-K0941 V2.13), device /dev/ttyUSB0"));

    run = bench.run({"--port", byId, "--json", "auto", "on"});
    ASSERT_EQ(run.out.size(), 1u);
    EXPECT_EQ(json(run.out[0]).value("port"), QString::fromStdString(byId));
    EXPECT_EQ(json(run.out[0]).value("device"), "/dev/ttyUSB0");

    // One that does not open is named as written too.
    run = bench.run({"--port", "/dev/ttyUSB9", "--json", "read"});
    EXPECT_EQ(run.exitCode, exit_code::PortNotOpened);
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: /dev/ttyUSB9 could not be opened: missing (not in the port table)"));
    EXPECT_EQ(json(run.out.at(0)).value("port"), "/dev/ttyUSB9");
}

// What the control found likely made answers late is told at the end of
// every command that met it, found or not.
TEST(CliReplies, ASlowAdapterIsNamedAsTheLikelyCause) {
    Bench bench;
    bench.setup.portNames = {{0, "COM3"}};
    bench.setup.lateAnswers = {"COM3: no answer in time; the USB adapter's latency timer is 32 ms, above 16 ms"};
    const std::string note = "tarvolin-cli: " + bench.setup.lateAnswers.front();
    EXPECT_THAT(bench.run({"scan"}).err, ElementsAre("tarvolin-cli: no module found", note));
    bench.setup.modules = {module(3, "19200")};
    bench.rebuild();
    EXPECT_THAT(bench.run({"read", "4"}).err, ElementsAre(note));
}

// --- errors under --json --------------------------------------------------------------

TEST(CliJson, EveryFailureIsAnObjectOnStdoutAndTextOnStderr) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}};
    bench.setup.modules = {module(1, "19200")};
    struct Case {
        Lines args;
        std::function<void()> arrange;
        int exitCode;
        std::string object;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"--port", "COM1", "--speed", "38400", "read"}, {}, 1,
         R"({"error":"COM1 at 38400: no known module answers","exit":1,"port":"COM1"})",
         "COM1 at 38400: no known module answers"},
        // The module answers its identity, then goes quiet: the reads fail,
        // then auto mode cannot be put back.
        {{"write", "4", "1"}, [&] { bench.control().unansweredCommands = 2; }, 3,
         R"({"model":"TKV350A","pin":4,"port":"COM1","result":"failed","speed":19200,"value":1})", ""},
    };
    for (const Case& c : cases) {
        if (c.arrange) c.arrange();
        Lines args = c.args;
        args.push_back("--json");
        const RunResult run = bench.run(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << joined(run.err);
        EXPECT_THAT(run.out, ElementsAre(c.object));
        if (!c.err.empty()) {
            EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: " + c.err));
        }
    }
    bench.setup.modules.clear();
    bench.rebuild();
    const RunResult run = bench.run({"--json", "read"});
    EXPECT_EQ(run.exitCode, exit_code::NotFound);
    EXPECT_THAT(run.out, ElementsAre(R"({"error":"no module found","exit":1,"port":null})"));
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: no module found"));
}

// --- lost output -----------------------------------------------------------------------

// A result that cannot be written ends the command as a failure: no further
// access, auto mode back on, the port closed, exit 5.
TEST(CliOutput, ResultThatCannotBeWrittenEndsTheCommand) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}};
    bench.setup.modules = {module(1, "19200")};
    bench.sink.failAfter = 1;
    const RunResult run = bench.run({"write", "4", "1", "5", "1", "6", "1"});
    EXPECT_EQ(run.exitCode, exit_code::OutputLost);
    EXPECT_THAT(run.out, ElementsAre("TKV350A on COM1 at 19200: 4 1 done"));
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: results could not be written: Broken pipe"));
    const Lines& calls = bench.control().calls();
    EXPECT_EQ(count(calls, "SendCommand 17 [5 1]"), 1);  // its result was lost
    EXPECT_EQ(count(calls, "SendCommand 17 [6 1]"), 0);
    EXPECT_EQ(calls.back(), "PortOpen <- false");
    EXPECT_TRUE(bench.control().modules[0].autoMode);
}

// A reader that went away ends a watch without waiting for an interrupt that
// may never come.
TEST(CliOutput, WatchEndsWhenItsReaderHasGone) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}};
    bench.setup.modules = {module(1, "19200")};
    QTimer::singleShot(20, [&] { bench.sink.readerHasGone = true; });
    const RunResult run = bench.run({"watch"});
    EXPECT_EQ(run.exitCode, exit_code::OutputLost);
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: results could not be written: the reader of standard output has gone"));
    EXPECT_TRUE(bench.control().modules[0].autoMode);
    EXPECT_FALSE(bench.control().isOpen());
}

// --- auto mode given back -------------------------------------------------------------

// The switch back on at the end of a watch gets no answer in time, three
// times: where the module's replies said on all the same, only too late for
// their requests (noise on the line held them up), the switch took place and
// nothing is reported (the old watch said it could not switch back and
// exited 3); where no reply came at all, it says so.
TEST(CliAutoMode, SwitchBackIsReportedLostOnlyWhenNoReplySaidOn) {
    struct Case {
        const char* name;
        bool late;
        int exitCode;
        Lines err;
    };
    for (const Case& c : std::vector<Case>{
             {"replies too late", true, 0, {}},
             {"no reply at all", false, exit_code::ModuleFailed,
              {"tarvolin-cli: could not switch the module's auto mode back on"}},
         }) {
        Bench bench;
        bench.setup.portNames = {{0, "COM1"}};
        bench.setup.modules = {module(1, "19200")};
        QTimer::singleShot(20, [&] {
            bench.control().unansweredAutoMode = 3;
            bench.control().autoModeRepliesLate = c.late;
            bench.access().interrupt(4);
        });
        const RunResult run = bench.run({"watch", "--count", "1"});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(count(bench.control().calls(), "AutoMode true"), 3) << c.name;
        EXPECT_EQ(bench.control().modules[0].autoMode, c.late) << c.name;
    }
}

// --- the scan's step, shared with the panel ------------------------------------------

// --port runs the scan's own step: the auto-mode query after every answered
// identity request, and the status range check.
TEST(CliFind, NamedPortTakesTheScansStep) {
    Bench bench;
    bench.setup.portNames = {{0, "COM3"}};
    bench.setup.modules = {module(3, "38400")};
    RunResult run = bench.run({"--port", "COM3", "--speed", "38400", "scan"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(bench.control().calls(),
                ElementsAre("PortNumber <- 3", "BaudRate <- 38400", "PortOpen <- true", "PortOpen", "RequestVersion 0",
                            "VersionText", "AutoMode", "PortNumber",
                            // how the module was found, from the auto-mode query's reply
                            "ReplyByte 0", "ReplyByte 1", "ReplyByte 2", "PortOpen <- false"));

    bench.control().clearCalls();
    bench.control().requestVersionResult = 40000;
    run = bench.run({"--port", "COM3", "scan"});
    EXPECT_EQ(run.exitCode, exit_code::NotFound);
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: scan stopped: version status out of range"));
    EXPECT_THAT(bench.control().calls(), Contains("RequestVersion 0").Times(1));
    EXPECT_FALSE(bench.control().isOpen());
}

// The scan of every listed port stops the same way at a status out of range:
// reported, the port closed, the ports after it not tried.
TEST(CliFind, StatusOutOfRangeStopsTheScan) {
    Bench bench;
    bench.setup.portNames = {{0, "COM3"}, {1, "COM4"}};
    bench.setup.modules = {module(4, "19200")};
    bench.control().requestVersionResult = 40000;
    const RunResult run = bench.run({"read", "4"});
    EXPECT_EQ(run.exitCode, exit_code::NotFound);
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: scan stopped: version status out of range"));
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(bench.control().calls(), Not(Contains("PortNumber <- 4")));
    EXPECT_FALSE(bench.control().isOpen());
}

// --- the reply policy -------------------------------------------------------------------

// After the identity, an access that got no answer is sent once more. (A
// refusal is an answer and is not: cli_test, RefusedWriteAndFailedRead.)
TEST(CliReplies, UnansweredAccessIsSentOnceMore) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}};
    bench.setup.modules = {module(1, "19200")};
    bench.access().fake().modules[0].pins[4] = 1;
    struct Case {
        Lines args;
        int unanswered;
        std::string call;
        long sent;
        int exitCode;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{
             {{"read", "4"}, 1, "SendCommand 18 4", 2, 0, "TKV350A on COM1 at 19200: 4 1"},
             {{"read", "4"}, 2, "SendCommand 18 4", 2, 3, "TKV350A on COM1 at 19200: 4 failed: no answer"},
             {{"auto", "off"}, 1, "AutoMode false", 1, 0, "TKV350A on COM1 at 19200: auto mode off done"},
         }) {
        bench.control().clearCalls();
        bench.control().unansweredCommands = c.unanswered;
        const RunResult run = bench.run({"--port", "COM1", "--speed", "19200", c.args[0], c.args[1]});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0];
        EXPECT_THAT(run.out, ElementsAre(c.out));
        EXPECT_EQ(count(bench.control().calls(), c.call), c.sent) << joined(bench.control().calls());
        bench.control().unansweredCommands = 0;
    }

}

// A named port that opens but where nothing answers gets its step a second
// time; a scan's port never does, so a silent port costs the scan no more.
TEST(CliReplies, SilentNamedPortIsAskedTwiceAndAScanPortOnce) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}};
    RunResult run = bench.run({"--port", "COM1", "--speed", "9600", "read"});
    EXPECT_EQ(run.exitCode, exit_code::NotFound);
    EXPECT_EQ(count(bench.control().calls(), "RequestVersion 0"), 2);

    bench.control().clearCalls();
    run = bench.run({"read"});
    EXPECT_EQ(run.exitCode, exit_code::NotFound);
    EXPECT_EQ(count(bench.control().calls(), "RequestVersion 0"), 3);  // once per speed
}

// --- check and the port byte ------------------------------------------------------------

// check reads each pin named and says whether it read as expected; its exit
// status tells a pin that differs (6) from an access that failed (3).
TEST(CliCheck, EachPinReadAndHeldAgainstItsValue) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}};
    bench.setup.modules = {module(1, "19200")};
    bench.access().fake().modules[0].pins = {0, 1, 2, 0, 1, 0, 0, 0, 0, 0, 0, 2};
    const std::string at = "TKV350A on COM1 at 19200: ";
    struct Case {
        Lines args;
        int unanswered;
        int exitCode;
        Lines out;
    };
    for (const Case& c : std::vector<Case>{
             {{"check", "1=1", "11=2"}, 0, 0, {at + "1 1 ok", at + "11 2 ok"}},
             {{"check", "4=0", "1=1"}, 0, exit_code::CheckDiffers, {at + "4 1 differs: expected 0", at + "1 1 ok"}},
             // The failed read outweighs the pin that differs.
             {{"check", "1=1", "4=0"}, 2, exit_code::ModuleFailed, {at + "1 failed: no answer", at + "4 1 differs: expected 0"}},
         }) {
        bench.control().unansweredCommands = c.unanswered;
        const RunResult run = bench.run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << joined(c.args);
        EXPECT_THAT(run.out, ElementsAreArray(c.out));
    }
    bench.control().clearCalls();
    const RunResult run = bench.run({"--json", "check", "4=0"});
    EXPECT_THAT(run.out, ElementsAre(R"({"expected":0,"match":false,"model":"TKV350A","pin":4,"port":"COM1","result":"done","speed":19200,"value":1})"));
    // A read: auto mode is not touched.
    EXPECT_EQ(count(bench.control().calls(), "AutoMode false"), 0);
    EXPECT_EQ(count(bench.control().calls(), "SendCommand 18 4"), 1);
}

// The port byte's commands reach the control's ReadPort and WritePort; a
// port write, like a pin write, switches auto mode off for itself and back on.
TEST(CliPortByte, ReadAndWriteReachTheControl) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}};
    bench.setup.modules = {module(1, "19200")};
    const std::string at = "TKV350A on COM1 at 19200: ";
    RunResult run = bench.run({"write-port", "0x5a"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, ElementsAre(at + "port 0x5a done"));
    const Lines& calls = bench.control().calls();
    const auto write = std::find(calls.begin(), calls.end(), "WritePort 0 90");
    ASSERT_NE(write, calls.end()) << joined(calls);
    EXPECT_NE(std::find(calls.begin(), write, "AutoMode false"), write) << "auto mode off before the write";
    EXPECT_NE(std::find(write, calls.end(), "AutoMode true"), calls.end()) << "and back on after it";
    EXPECT_TRUE(bench.control().modules[0].autoMode);

    bench.control().clearCalls();
    run = bench.run({"--json", "read-port"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, ElementsAre(R"({"byte":90,"model":"TKV350A","port":"COM1","result":"done","speed":19200})"));
    EXPECT_THAT(bench.control().calls(), Contains("ReadPort 0 &byte 1"));
    EXPECT_THAT(bench.control().calls(), Not(Contains("AutoMode false")));

    // Unanswered twice: sent twice, then failed.
    bench.control().clearCalls();
    bench.control().unansweredCommands = 2;
    run = bench.run({"--port", "COM1", "--speed", "19200", "read-port"});
    EXPECT_EQ(run.exitCode, exit_code::ModuleFailed);
    EXPECT_THAT(run.out, ElementsAre(at + "port failed: no answer"));
    EXPECT_EQ(count(bench.control().calls(), "ReadPort 0 &byte 1"), 2);
}

// --- scan --all -------------------------------------------------------------------------------

// Every port is tried at once, each on a control of its own: no port gets
// past its first open before every port has asked for one.
TEST(CliScanAll, PortsAreTriedAtTheSameTimeAndReportedInOrder) {
    Bench bench;
    bench.setup.portNames = {{0, "COM1"}, {1, "COM2"}, {2, "COM3"}, {3, "COM4"}, {4, "COM5"}};
    bench.setup.modules = {module(2, "9600", "FWR0317 V1.02"), module(5, "38400")};
    bench.setup.openFailures = {{4, BusyCom3}};
    std::mutex mutex;
    std::condition_variable allThere;
    int opening = 0;
    std::atomic<bool> waitedInVain = false;
    bench.onPortCall = [&](int32_t, const std::string& call) {
        if (call != "PortOpen <- true") return;
        std::unique_lock lock(mutex);
        ++opening;
        allThere.notify_all();
        if (!allThere.wait_for(lock, std::chrono::seconds(10), [&] { return opening >= 5; })) waitedInVain = true;
    };
    RunResult run = bench.run({"scan", "--all"});
    EXPECT_FALSE(waitedInVain) << "the ports were not tried at the same time";
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, ElementsAre("ZD6 on COM2 at 9600 (FWR0317 V1.02)", "TKV350A on COM5 at 38400 (FWR-K0941 V2.13)"));
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: COM4 could not be opened: busy, held by pid 42 (tarvolin)"));
    ASSERT_EQ(bench.made().size(), 5u);
    for (const auto& made : bench.made()) {
        EXPECT_FALSE(made->fake().isOpen());
        // Each control saw its own port only, through the scan's step.
        EXPECT_EQ(count(made->fake().calls(), "PortOpen <- false"), 1) << joined(made->fake().calls());
    }
    bench.onPortCall = nullptr;

    run = bench.run({"--json", "scan", "--all"});
    ASSERT_EQ(run.out.size(), 3u);
    EXPECT_EQ(json(run.out[0]).value("port"), "COM2");
    EXPECT_EQ(run.out[1], R"j({"port":"COM4","reason":"busy, held by pid 42 (tarvolin)","state":"busy"})j");
    EXPECT_EQ(json(run.out[2]).value("model"), "TKV350A");

    // Nothing found: exit 4 with a busy port, 1 without.
    bench.setup.modules.clear();
    EXPECT_EQ(bench.run({"scan", "--all"}).exitCode, exit_code::PortNotOpened);
    bench.setup.openFailures.clear();
    run = bench.run({"scan", "--all"});
    EXPECT_EQ(run.exitCode, exit_code::NotFound);
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: no module found"));
}

// --- the session ---------------------------------------------------------------------------

struct SessionBench : Bench {
    SessionBench() {
        setup.portNames = {{0, "COM3"}};
        setup.modules = {module(3, "38400")};
    }
    const FakeModule& onLine() { return control().modules[0]; }
};

// One answer line per command, text or JSON with the request's id; usage
// errors are answered and the session goes on; found in auto mode, the
// module gets it back at the end of input.
TEST(CliSession, AnswersEachLineAndPutsAutoModeBack) {
    SessionBench bench;
    RunResult run = bench.run({"session"}, {{"read 4 5"},
                                      {"write 4 1 5 0"},
                                      {""},
                                      {"# a comment"},
                                      {"read 4 12"},
                                      {"read 4 5"},
                                      {"watch"},
                                      {"scan"}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, ElementsAre("TKV350A on COM3 at 38400: 4 0; 5 0", "TKV350A on COM3 at 38400: 4 1 done; 5 0 done",
                                     R"(error: pin "12" is not a pin number 0-11)", "TKV350A on COM3 at 38400: 4 1; 5 0",
                                     "error: in a session, watch needs --count or --seconds",
                                     "TKV350A on COM3 at 38400 (FWR-K0941 V2.13)"));
    EXPECT_TRUE(bench.onLine().autoMode);
    EXPECT_FALSE(bench.control().isOpen());
    // One scan, one auto-mode query, off once and on once.
    const Lines& calls = bench.control().calls();
    EXPECT_EQ(count(calls, "RequestVersion 0"), 2);  // 19200 unheard, 38400
    EXPECT_EQ(count(calls, "AutoMode false"), 1);
    EXPECT_EQ(count(calls, "AutoMode true"), 1);

    run = bench.run({"--json", "session"},
                    {{R"({"id": 7, "cmd": "write", "pins": {"4": 1, "10": 2}})"},
                     {R"({"id": "r1", "cmd": "read", "pins": [10, 4]})"},
                     {R"({"id": 8, "cmd": "read", "pin": [1]})"},
                     {R"({"cmd": "auto", "auto": "off"})"},
                     {R"(not json)"},
                     {R"({"id": 9, "cmd": "quit"})"},
                     {"read"}});
    EXPECT_EQ(run.exitCode, 0);
    const std::string at = R"("model":"TKV350A","port":"COM3",)";
    EXPECT_THAT(run.out,
                ElementsAre(R"({"cmd":"write","id":7,"model":"TKV350A","pins":{"10":2,"4":1},"port":"COM3","result":"done","speed":38400})",
                            R"({"cmd":"read","id":"r1","model":"TKV350A","pins":{"10":2,"4":1},"port":"COM3","result":"done","speed":38400})",
                            R"({"error":"unknown key \"pin\" for read","exit":2,"id":8,"port":"COM3"})",
                            R"({"auto":"off","cmd":"auto",)" + at + R"("result":"done","speed":38400})",
                            R"j({"error":"unknown command \"not\" (commands: scan, read, check, write, read-port, write-port, auto, watch, quit)","exit":2,"port":"COM3"})j",
                            R"({"cmd":"quit","id":9,)" + at + R"("result":"done","speed":38400})"));
    // "auto off" within a session is undone with the session too.
    EXPECT_TRUE(bench.onLine().autoMode);
    EXPECT_EQ(bench.onLine().pins[10], 2);
}

TEST(CliSession, WatchInASessionNamesEachPinAndThenAnswers) {
    SessionBench bench;
    const RunResult run = bench.run({"--json", "session"},
                              {{R"({"id": 1, "cmd": "watch", "count": 2})"},
                               [&] { bench.access().interrupt(4); },
                               [&] { bench.access().interrupt(6); },
                               {R"({"id": 2, "cmd": "read", "pins": [4]})"}});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.out.size(), 4u) << joined(run.out);
    EXPECT_EQ(json(run.out[0]).value("pin"), 4);
    EXPECT_EQ(json(run.out[0]).value("id"), 1);
    EXPECT_EQ(json(run.out[1]).value("pin"), 6);
    EXPECT_EQ(json(run.out[2]).value("count"), 2);
    EXPECT_EQ(json(run.out[2]).value("result"), "done");
    EXPECT_EQ(json(run.out[3]).value("id"), 2);
}

// A switch of auto mode off that the module did not hear (it was silent for a
// moment) or undid (it went back to its auto mode): the write it refuses
// with "auto mode on" makes the session ask, and switch it off again before
// the refusal is reported, once per refused write; the writes after it go
// through (the old session had every later write refused; --keep-going lets
// the session go on past the refusal). (A refusal from a
// module that says its auto mode is off asks no more: cli_test,
// RefusedWriteAndFailedRead.)
TEST(CliSession, AutoModeFoundOnAgainIsSwitchedOffAgain) {
    const std::string at = "TKV350A on COM3 at 38400: ";
    const std::string refused = at + "4 refused: status 3 (auto mode on)";
    struct Case {
        const char* name;
        std::function<void(SessionBench&)> upset;  // after the first line
        std::string first;                         // and its answer
        Lines out;                                 // the answers to "write 4 1", "write 4 1"
    };
    for (const Case& c : std::vector<Case>{
             {"silent during the first switch", [](SessionBench& b) { b.control().unansweredAutoMode = 4; }, "read 4",
              {at + "4 0", "error: the module did not switch its auto mode off", refused, at + "4 1 done"}},
             {"back in auto mode after it", [](SessionBench& b) { b.control().modules[0].autoMode = true; },
              "write 4 0", {at + "4 0 done", refused, at + "4 1 done"}},
         }) {
        SessionBench bench;
        std::vector<ScriptedInput::Step> steps{c.first, [&] { c.upset(bench); }};
        for (size_t k = 1; k < c.out.size(); ++k) steps.emplace_back("write 4 1");
        const RunResult run = bench.run({"session", "--keep-going"}, steps);
        EXPECT_EQ(run.exitCode, 0) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name << joined(run.out);
        EXPECT_THAT(run.err, Contains("tarvolin-cli: the module was in auto mode again: switched it off")) << c.name;
        EXPECT_EQ(bench.onLine().pins[4], 1) << c.name;
        EXPECT_TRUE(bench.onLine().autoMode) << c.name;
    }
}

// Every command of a text session gets exactly one line on standard output,
// a failure included, so that a script reading line by line stays in step
// (the old session said "did not switch its auto mode off" on stderr only).
TEST(CliSession, TextSessionAnswersAFailureOnStandardOutputToo) {
    SessionBench bench;
    const RunResult run = bench.run({"session", "--keep-going"}, {"read 4", [&] { bench.control().unansweredAutoMode = 4; },
                                                  "write 4 1", "read 4"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out, ElementsAre("TKV350A on COM3 at 38400: 4 0",
                                     "error: the module did not switch its auto mode off",
                                     "TKV350A on COM3 at 38400: 4 0"));
    EXPECT_THAT(run.err, ElementsAre("tarvolin-cli: the module did not switch its auto mode off"));
    EXPECT_TRUE(bench.onLine().autoMode);
}

// Every line written for a request carries its id exactly as written: a
// number a double cannot hold (it came back as 12345678901234567000), a
// number written its own way, a text with an escape, a list; in an answer,
// a usage error, a watch's interrupts, and a request that is no JSON but
// shows its id first.
TEST(CliSession, IdsComeBackExactlyAsWritten) {
    SessionBench bench;
    const std::string at = R"("model":"TKV350A","pins":{"4":0},"port":"COM3","result":"done","speed":38400})";
    const RunResult run = bench.run(
        {"--json", "session"},
        {{R"({"id": 12345678901234567890, "cmd": "read", "pins": [4]})"},
         {R"({"id":9007199254740993,"cmd":"read","pins":[4]})"},
         {R"({"cmd": "read", "id": 1.50e0, "pins": [4]})"},
         {R"({"id": "r\u0031", "cmd": "read", "pins": [4]})"},
         {R"({"id": [1, {"a": "}"}], "cmd": "read", "pins": [4]})"},
         {R"({"id": 1, "cmd": "read", "pins": [4], "id": -0})"},
         {R"({"id": 18446744073709551616, "cmd": "read", "pin": [4]})"},
         {R"({"id": 7e400, "cmd": "read"})"},
         {R"({"id": 99999999999999999999, "cmd": read})"},
         {R"({"id": 123456789012345678901, "cmd": "watch", "count": 1})"},
         [&] { bench.access().interrupt(4); }});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.out,
                ElementsAre(R"({"cmd":"read","id":12345678901234567890,)" + at,
                            R"({"cmd":"read","id":9007199254740993,)" + at,
                            R"({"cmd":"read","id":1.50e0,)" + at,
                            R"({"cmd":"read","id":"r\u0031",)" + at,
                            R"({"cmd":"read","id":[1, {"a": "}"}],)" + at,
                            R"({"cmd":"read","id":-0,)" + at,
                            R"({"error":"unknown key \"pin\" for read","exit":2,"id":18446744073709551616,"port":"COM3"})",
                            // No JSON reader takes 7e400: the request is refused without an id.
                            R"({"error":"the request is no JSON object: illegal number","exit":2,"port":"COM3"})",
                            R"({"error":"the request is no JSON object: illegal number","exit":2,"id":99999999999999999999,"port":"COM3"})",
                            testing::StartsWith(R"({"cmd":"watch","count":1,"event":"interrupt","id":123456789012345678901,"model":"TKV350A","pin":4,)"),
                            R"({"cmd":"watch","count":1,"id":123456789012345678901,"model":"TKV350A","port":"COM3","result":"done","speed":38400})"));
}

// However the session ends, the module gets its auto mode back and the port
// is closed: a signal, a line that went down, a reader that went away.
TEST(CliSession, EveryEndPutsAutoModeBack) {
    struct Case {
        const char* name;
        std::function<void(SessionBench&)> happen;
        int exitCode;
        Lines err;
    };
    const std::vector<Case> cases{
        {"signal", [](SessionBench& b) { b.stop.raise(SIGTERM); }, 128 + SIGTERM, {}},
        {"reader gone", [](SessionBench& b) { b.sink.readerHasGone = true; }, exit_code::OutputLost,
         {"tarvolin-cli: results could not be written: the reader of standard output has gone"}},
        // The control closes a port whose line went down.
        {"line down", [](SessionBench& b) { b.control().setPortOpen(false); }, exit_code::ModuleFailed,
         {"tarvolin-cli: the line to the module went down", "tarvolin-cli: could not switch the module's auto mode back on"}},
    };
    // Each end while the session waits for its next line, and while a watch
    // waits for interrupts: the line going down is said once (a watch that
    // found it used to have the session say it again).
    for (const char* command : {"write 4 1", "watch --count 5"})
    for (const Case& c : cases) {
        SCOPED_TRACE(command);
        SessionBench bench;
        const RunResult run = bench.run({"session"}, {command, [&] { c.happen(bench); }}, false);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_FALSE(bench.control().isOpen()) << c.name;
        if (std::string(c.name) != "line down") {
            EXPECT_TRUE(bench.onLine().autoMode) << c.name;
        }
    }
}

// A session ends after the first command that was not done, with that
// command's exit code, unless --keep-going; either way the module gets its
// auto mode back. Usage errors never end it.
TEST(CliSession, FirstCommandNotDoneEndsItUnlessKeepGoing) {
    const std::string at = "TKV350A on COM3 at 38400: ";
    struct Case {
        const char* name;
        std::vector<ScriptedInput::Step> (*steps)(SessionBench&);
        int exitCode;
        Lines out;
        int keepGoingExit;
        Lines keepGoingOut;
    };
    const std::vector<Case> cases{
        {"check that differs",
         [](SessionBench&) { return std::vector<ScriptedInput::Step>{"read 9", "check 4=1", "read 4"}; }, exit_code::CheckDiffers,
         {at + "9 0", at + "4 0 differs: expected 1"}, 0, {at + "9 0", at + "4 0 differs: expected 1", at + "4 0"}},
        {"read that got no answer",
         [](SessionBench& b) {
             return std::vector<ScriptedInput::Step>{"read 12", [&b] { b.control().unansweredCommands = 2; }, "read 4", "read 5"};
         },
         exit_code::ModuleFailed, {R"(error: pin "12" is not a pin number 0-11)", at + "4 failed: no answer"}, 0,
         {R"(error: pin "12" is not a pin number 0-11)", at + "4 failed: no answer", at + "5 0"}},
        {"port write that got no answer",
         [](SessionBench& b) {
             return std::vector<ScriptedInput::Step>{"write 4 1", [&b] { b.control().unansweredCommands = 2; }, "write-port 3",
                                                     "check 4=1"};
         },
         exit_code::ModuleFailed, {at + "4 1 done", at + "port 0x03 failed: no answer"}, 0,
         {at + "4 1 done", at + "port 0x03 failed: no answer", at + "4 1 ok"}},
    };
    for (const Case& c : cases) {
        for (const bool keepGoing : {false, true}) {
            SessionBench bench;
            Lines args{"session"};
            if (keepGoing) args.push_back("--keep-going");
            const RunResult run = bench.run(args, c.steps(bench));
            EXPECT_EQ(run.exitCode, keepGoing ? c.keepGoingExit : c.exitCode) << c.name << " keep going " << keepGoing;
            EXPECT_EQ(run.out, keepGoing ? c.keepGoingOut : c.out) << c.name << " keep going " << keepGoing;
            EXPECT_TRUE(bench.onLine().autoMode) << c.name;
            EXPECT_FALSE(bench.control().isOpen()) << c.name;
        }
    }
}

// check and the port byte in a session: one answer each, text and JSON.
TEST(CliSession, CheckAndThePortByteAnswerOnALine) {
    SessionBench bench;
    const RunResult run = bench.run({"--json", "session", "--keep-going"},
                                    {{R"({"id": 1, "cmd": "write-port", "byte": 5})"},
                                     {R"({"id": 2, "cmd": "read-port"})"},
                                     {R"({"id": 3, "cmd": "check", "pins": {"2": 1, "0": 1, "1": 1}})"},
                                     {R"({"id": 4, "cmd": "check", "pins": [1]})"},
                                     {R"({"id": 5, "cmd": "write-port", "byte": 256})"}});
    EXPECT_EQ(run.exitCode, 0);
    const std::string at = R"("model":"TKV350A","port":"COM3",)";
    EXPECT_THAT(run.out,
                ElementsAre(R"({"byte":5,"cmd":"write-port","id":1,)" + at + R"("result":"done","speed":38400})",
                            R"({"byte":5,"cmd":"read-port","id":2,)" + at + R"("result":"done","speed":38400})",
                            R"({"cmd":"check","differs":[1],"expected":{"0":1,"1":1,"2":1},"id":3,"match":false,)"
                            R"("model":"TKV350A","pins":{"0":1,"1":0,"2":1},"port":"COM3","result":"done","speed":38400})",
                            R"({"error":"\"pins\" of check is an object of pin to value, e.g. {\"4\": 1}","exit":2,"id":4,"port":"COM3"})",
                            R"({"error":"\"byte\" of write-port is a whole number 0-255","exit":2,"id":5,"port":"COM3"})"));
}

// --- command lines -----------------------------------------------------------------------

TEST(CliCommandLine, RepeatedOptionsAndControlCharactersAreUsageErrors) {
    struct Case {
        QStringList args;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"--port", "COM4", "--port", "COM3", "read"}, "--port given more than once"},
             {{"--port", "COM4", "--speed", "38400", "--speed", "9600", "read"}, "--speed given more than once"},
             {{"watch", "--count", "1", "--count", "2"}, "--count given more than once"},
             {{"--json", "--json", "scan"}, "--json given more than once"},
             {{"read", "4\n"}, R"(pin "4\n" is not a pin number 0-11)"},
             {{"read", "\x1b[2J"}, R"(pin "\e[2J" is not a pin number 0-11)"},
             {{"--port", "C\"OM\\", "read"}, R"(--port "C\"OM\\" names no port (use COMn or a device path, e.g. COM3 or /dev/ttyUSB0))"},
             {{"--all", "read"}, "--all is for scan only"},
             {{"--port", "COM1", "scan", "--all"}, "--all scans every port: it does not go with --port"},
         }) {
        const ParsedCommandLine parsed = parseCommandLine(QStringList{"tarvolin-cli"} + c.args);
        EXPECT_EQ(parsed.outcome, ParsedCommandLine::Outcome::UsageError) << c.error;
        EXPECT_EQ(parsed.text, c.error);
        EXPECT_EQ(parsed.text.find('\n'), std::string::npos);
    }
    // The option parser's own complaint stays on one line as well.
    EXPECT_EQ(parseCommandLine({"tarvolin-cli", "--x\ny", "scan"}).text, R"(Unknown option 'x\ny'.)");
    EXPECT_TRUE(parseCommandLine({"tarvolin-cli", "--json", "--bad"}).json);
}

TEST(CliCommandLine, SessionLinesTakeOnlyTheirOwnCommandsAndOptions) {
    struct Case {
        std::string line;
        std::string error;  // empty: runs
    };
    for (const Case& c : std::vector<Case>{
             {"read 4 5", ""},
             {"  watch   --seconds 0.5 ", ""},
             {"quit", ""},
             {"ports", R"(unknown command "ports" (commands: scan, read, check, write, read-port, write-port, auto, watch, quit))"},
             {"session", R"(unknown command "session" (commands: scan, read, check, write, read-port, write-port, auto, watch, quit))"},
             {"check 4=1 11=2", ""},
             {"write-port 0xff", ""},
             {"check", "check takes PIN=VALUE words, e.g. 4=1"},
             {"check 4 1", R"("4" is not PIN=VALUE, e.g. 4=1)"},
             {"check 12=1", R"(pin "12" is not a pin number 0-11)"},
             {"check 4=3", R"(value "3" for pin 4 is not 0, 1 or 2)"},
             {"write-port", "write-port takes one byte: 0-255, or 0x00-0xff"},
             {"write-port 256", R"(byte "256" is not 0-255 or 0x00-0xff)"},
             {"write-port 0x100", R"(byte "0x100" is not 0-255 or 0x00-0xff)"},
             {"write-port 0x-1", R"(byte "0x-1" is not 0-255 or 0x00-0xff)"},
             {"read-port 1", R"(read-port takes no arguments, got "1")"},
             {"--keep-going read", "--keep-going is not for a session line"},
             {"--port COM3 read", "--port is not for a session line"},
             {"--json read", "--json is not for a session line"},
             {"watch", "in a session, watch needs --count or --seconds"},
         }) {
        const ParsedCommandLine parsed = parseSessionLine(c.line);
        EXPECT_EQ(parsed.outcome == ParsedCommandLine::Outcome::Run, c.error.empty()) << c.line;
        if (!c.error.empty()) {
            EXPECT_EQ(parsed.text, c.error);
        }
    }
    // "quit" belongs to a session only.
    EXPECT_EQ(parseCommandLine({"tarvolin-cli", "quit"}).outcome, ParsedCommandLine::Outcome::UsageError);
}

// --help and the manual page both come from the command table: every command
// of the command line is listed with its usage, and the session's own are not.
TEST(CliCommandTable, HelpListsTheCommandsOfTheCommandLine) {
    const ParsedCommandLine help = parseCommandLine({"tarvolin-cli", "--help"});
    ASSERT_EQ(help.outcome, ParsedCommandLine::Outcome::Help);
    ASSERT_FALSE(cliCommands().empty());
    for (const CliCommand& c : cliCommands()) {
        std::string usage = "\n  " + std::string(c.name);
        if (!c.args.empty()) (usage += ' ') += c.args;
        EXPECT_EQ(help.text.find(usage) != std::string::npos, c.alone != nullptr) << usage;
    }
    // Wrapped for a terminal of 80 columns.
    std::istringstream lines(helpCommandList());
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// The manual's way to wait for one interrupt works as it says: run on a
// bench that raises two, it ends after the first with exit 0. The same entry
// says what a reader that goes away (`| head -n1`) means for the exit status.
// (The old entry offered `watch | head -n1`, which exits 5.)
TEST(CliCommandTable, ManualWaysToWaitForOneInterruptDoWhatTheySay) {
    const CliCommand* watch = findCommand("watch", Where::CommandLine);
    ASSERT_NE(watch, nullptr);
    const std::string entry(watch->man);
    const std::string lead = "To wait for one interrupt:\n.BR \"";
    const size_t at = entry.find(lead);
    ASSERT_NE(at, std::string::npos) << entry;
    std::string example = entry.substr(at + lead.size(), entry.find('"', at + lead.size()) - at - lead.size());
    for (size_t dash; (dash = example.find("\\-")) != std::string::npos;) example.erase(dash, 1);
    Lines args;
    std::istringstream words(example);
    for (std::string word; words >> word;) args.push_back(word);
    ASSERT_EQ(args.front(), "watch") << example;

    Bench bench;
    bench.setup.portNames = {{0, "COM1"}};
    bench.setup.modules = {module(1, "19200")};
    QTimer::singleShot(20, [&] {
        bench.access().interrupt(4);
        bench.access().interrupt(5);
    });
    const RunResult run = bench.run(args);
    EXPECT_EQ(run.exitCode, 0) << example;
    EXPECT_EQ(run.out.size(), 1u) << example << joined(run.out);
    EXPECT_NE(entry.find("watch | head \\-n1"), std::string::npos) << entry;
    EXPECT_NE(entry.find("with exit status 5"), std::string::npos) << entry;
}

TEST(CliCommandTable, ManualPageCarriesTheCommandsOfTheTable) {
    std::ifstream in(TARVOLIN_CLI_MAN_SOURCE);
    ASSERT_TRUE(in) << TARVOLIN_CLI_MAN_SOURCE;
    std::ostringstream page;
    page << in.rdbuf();
    const std::string section = manCommands();
    EXPECT_NE(page.str().find(section + ".SH "), std::string::npos)
        << "docs/man/tarvolin-cli.1.in is out of step with the command table: replace its COMMANDS section with\n"
        << section;
}

}  // namespace

// Watches and sessions run the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
