// tarvolin-cli.exe end to end under Wine: the Windows program, its Win32
// line and emulated modules reached through COM ports of the sandbox's Wine
// prefix, a bench session as a script would run it. Each run names its exit
// code and its exact lines; the module's own state is checked after each.
//
// Runs inside scripts/wine-sandbox.sh, from scripts/check-windows.sh, which
// names the program in TARVOLIN_CLI_EXE and Wine's runner in TARVOLIN_WINE_RUN.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/wine_bench.h"

namespace {

using Ms = EmulatorProcess::Ms;
using Lines = std::vector<std::string>;

// A Windows console program ends its lines with "\r\n".
Lines linesOf(const QByteArray& bytes) {
    Lines lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (!line.isEmpty()) lines.push_back(line.toStdString());
    }
    return lines;
}

struct CliRun {
    int exitCode = -1;
    Lines out, err, trace;
    bool replyMissed() const {
        for (const std::string& line : trace)
            if (line.find("no reply to") != std::string::npos) return true;
        return false;
    }
};

std::string describe(const std::vector<std::string>& args, const CliRun& run) {
    std::string text = "tarvolin-cli.exe";
    for (const std::string& arg : args) text += " " + arg;
    text += ": exit " + std::to_string(run.exitCode) + "\nstdout:";
    for (const std::string& line : run.out) text += "\n  " + line;
    text += "\nstderr:";
    for (const std::string& line : run.err) text += "\n  " + line;
    text += "\ntrace:";
    for (const std::string& line : run.trace) text += "\n  " + line;
    return text;
}

const std::string Released = "2,2,2,2,2,2,2,2,2,2,2,2";

class WineCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WineBench::missing("TARVOLIN_CLI_EXE"); !why.empty()) {
            if (WineBench::mustRun()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        m_cli = WineBench::env("TARVOLIN_CLI_EXE");
        m_bench = std::make_unique<WineBench>();
    }
    void TearDown() override { m_bench.reset(); }

    EmulatorProcess& module(int com, std::vector<std::string> args) { return m_bench->module(com, std::move(args)); }
    std::string state(int com) { return m_bench->state(com); }

    QProcessEnvironment environment(const char* ports) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZD6AX_TRACE", "1");
        if (ports)
            environment.insert("ZD6AX_PORTS", ports);
        else
            environment.remove("ZD6AX_PORTS");
        return environment;
    }

    void start(QProcess& process, const std::vector<std::string>& args, const char* ports) const {
        QStringList arguments{QString::fromStdString(m_cli)};
        for (const std::string& arg : args) arguments << QString::fromStdString(arg);
        process.setProcessEnvironment(environment(ports));
        process.start(QString::fromStdString(WineBench::wineRun()), arguments);
    }

    static CliRun collect(QProcess& process) {
        if (!process.waitForFinished(60'000)) process.kill(), process.waitForFinished(5000);
        CliRun run;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = linesOf(process.readAllStandardOutput());
        for (const std::string& line : linesOf(process.readAllStandardError()))
            (line.starts_with("zd6ax ") ? run.trace : run.err).push_back(line);
        return run;
    }

    // One run, tried again (at most four times) only when it did not give
    // what was expected and the control missed a reply on the way: Wine on
    // a loaded machine can miss a window that the module kept.
    CliRun expectRun(const std::vector<std::string>& args, int exitCode, const Lines& out, const Lines& err = {},
                  const char* ports = Ports) {
        CliRun run;
        for (int attempt = 1; attempt <= 4; ++attempt) {
            QProcess process;
            start(process, args, ports);
            run = collect(process);
            if ((run.exitCode == exitCode && run.out == out && run.err == err) || !run.replyMissed()) break;
            std::this_thread::sleep_for(Ms(200 * attempt));
        }
        EXPECT_EQ(run.exitCode, exitCode) << describe(args, run);
        EXPECT_EQ(run.out, out) << describe(args, run);
        EXPECT_EQ(run.err, err) << describe(args, run);
        return run;
    }

    static constexpr const char* Ports = R"(COM1=\\.\COM1,COM3=\\.\COM3)";
    std::string m_cli;

private:
    std::unique_ptr<WineBench> m_bench;
};

// The demo bench: nothing answers on COM1, a TKV350A at 38400 on COM3.
TEST_F(WineCli, BenchSession) {
    module(1, {"--model", "FWR-K0941", "--speed", "38400", "--silent"});
    module(3, {"--model", "FWR-K0941", "--speed", "38400"});
    const std::string on = "STATE automode=on pins=";
    const std::string off = "STATE automode=off pins=";

    expectRun({"ports"}, 0, {R"(COM1 \\.\COM1 free)", R"(COM3 \\.\COM3 free)"});
    expectRun({"scan"}, 0, {"TKV350A on COM3 at 38400 (FWR-K0941 V2.13)"});
    EXPECT_EQ(state(3), on + Released);

    expectRun({"--port", "COM3", "--speed", "38400", "write", "4", "1", "11", "0"}, 0, {"TKV350A on COM3 at 38400: 4 1 done", "TKV350A on COM3 at 38400: 11 0 done"});
    EXPECT_EQ(state(3), on + "2,2,2,2,1,2,2,2,2,2,2,0");
    expectRun({"--port", "COM3", "--speed", "38400", "read", "4", "11", "0"}, 0,
              {"TKV350A on COM3 at 38400: 4 1", "TKV350A on COM3 at 38400: 11 0", "TKV350A on COM3 at 38400: 0 2"});
    expectRun({"--json", "read", "4"}, 0,
              {R"j({"description":"PIO 4 (Buzzer)","model":"TKV350A","pin":4,"port":"COM3","result":"done","speed":38400,"value":1})j"});

    expectRun({"auto", "off"}, 0, {"TKV350A on COM3 at 38400: auto mode off done"});
    EXPECT_EQ(state(3), off + "2,2,2,2,1,2,2,2,2,2,2,0");
    expectRun({"auto", "on"}, 0, {"TKV350A on COM3 at 38400: auto mode on done"});
    EXPECT_EQ(state(3), on + "2,2,2,2,1,2,2,2,2,2,2,0");

    expectRun({"--port", "COM1", "--speed", "38400", "read"}, 1, {},
              {"tarvolin-cli: COM1 at 38400: no known module answers"});
    expectRun({"--port", "COM2", "read"}, 4, {}, {"tarvolin-cli: COM2 could not be opened: missing (not in the port table)"});
}

// watch switches auto mode off, prints the module's interrupt as it comes,
// stops at its count and puts auto mode back on.
TEST_F(WineCli, WatchSeesAnInterruptAndRestoresAutoMode) {
    EmulatorProcess& emulator = module(3, {"--model", "FWR-K0941", "--speed", "38400"});
    CliRun run;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        QProcess process;
        start(process, {"--port", "COM3", "--speed", "38400", "watch", "--count", "1", "--seconds", "60"}, Ports);
        bool off = false;
        while (!off && !process.waitForFinished(0)) off = emulator.waitForLine("AUTOMODE off", Ms(100)).has_value();
        if (off) emulator.command("irq 9");
        run = collect(process);
        if (run.exitCode == 0 || !run.replyMissed()) break;
    }
    EXPECT_EQ(run.exitCode, 0) << describe({"watch"}, run);
    ASSERT_EQ(run.out.size(), 1u) << describe({"watch"}, run);
    EXPECT_TRUE(run.out[0].starts_with("TKV350A on COM3 at 38400: ")) << run.out[0];
    EXPECT_TRUE(run.out[0].ends_with("Z interrupt 1 pin 9")) << run.out[0];
    EXPECT_EQ(state(3), "STATE automode=on pins=" + Released);
}

// A session reads its requests from a pipe as they come, one answer each,
// lines ended as Windows ends them or not; the end of input puts the auto
// mode back and ends the program.
TEST_F(WineCli, SessionAnswersEachLineAsItComes) {
    module(3, {"--model", "FWR-K0941", "--speed", "38400"});
    CliRun run;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        QProcess process;
        start(process, {"--port", "COM3", "--speed", "38400", "session"}, Ports);
        Lines answers;
        const auto ask = [&](const char* line) {
            process.write(line);
            QByteArray answer;
            while (!answer.endsWith('\n') && process.waitForReadyRead(30'000)) answer += process.readLine();
            answers.push_back(answer.trimmed().toStdString());
        };
        ask("write 4 1\r\n");
        const std::string mid = state(3);  // the module held: its auto mode off between requests
        ask("read 4 5\n");
        process.closeWriteChannel();
        run = collect(process);
        run.out.insert(run.out.begin(), answers.begin(), answers.end());
        if ((run.exitCode == 0 && mid.starts_with("STATE automode=off")) || !run.replyMissed()) {
            EXPECT_EQ(mid, "STATE automode=off pins=2,2,2,2,1,2,2,2,2,2,2,2");
            break;
        }
    }
    EXPECT_EQ(run.exitCode, 0) << describe({"session"}, run);
    EXPECT_EQ(run.out, (Lines{"TKV350A on COM3 at 38400: 4 1 done", "TKV350A on COM3 at 38400: 4 1; 5 2"}))
        << describe({"session"}, run);
    EXPECT_EQ(state(3), "STATE automode=on pins=2,2,2,2,1,2,2,2,2,2,2,2");
}

// A Windows console program ends its lines with CR LF, on standard output
// and standard error alike, as a script reading them there expects (the old
// program ended them with LF alone).
TEST_F(WineCli, LinesEndInCrLf) {
    module(3, {"--model", "FWR-K0941", "--speed", "38400"});
    const auto raw = [&](const std::vector<std::string>& args) {
        for (int attempt = 1;; ++attempt) {
            QProcess process;
            start(process, args, Ports);
            if (!process.waitForFinished(60'000)) process.kill(), process.waitForFinished(5000);
            const QByteArray out = process.readAllStandardOutput();
            const QByteArray err = process.readAllStandardError();
            if (process.exitCode() == 0 || attempt == 4 || !err.contains("no reply to")) return std::pair{out, err};
        }
    };
    const auto [out, trace] = raw({"--port", "COM3", "--speed", "38400", "read", "4", "5"});
    EXPECT_EQ(out.toStdString(), "TKV350A on COM3 at 38400: 4 2\r\nTKV350A on COM3 at 38400: 5 2\r\n");
    const auto [none, err] = raw({"read", "12"});
    EXPECT_EQ(none.toStdString(), "");
    EXPECT_EQ(err.toStdString(), "tarvolin-cli: pin \"12\" is not a pin number 0-11\r\n");
}

// A system that lists no serial port, as a fresh prefix does: ports says so
// and how to name one, with exit 1 (the old program printed nothing and
// exited 0).
TEST_F(WineCli, NoSerialPortAtAllIsSaid) {
    expectRun({"ports"}, 1, {},
              {R"(tarvolin-cli: no port listed: the system has no serial port; name one in ZD6AX_PORTS, e.g. )"
               R"(ZD6AX_PORTS=COM1=\\.\COM1)"},
              nullptr);
}

// A port named by its device name, as Windows users write it, is used
// without a scan and named in the results as written.
TEST_F(WineCli, PortByItsDeviceName) {
    module(3, {"--model", "FWR-K0941", "--speed", "38400"});
    expectRun({"--port", R"(\\.\COM3)", "--speed", "38400", "read", "4"}, 0, {R"(TKV350A on \\.\COM3 at 38400: 4 2)"});
    expectRun({"--port", "COM3", "--speed", "38400", "read", "4"}, 0, {"TKV350A on COM3 at 38400: 4 2"});
}

// --help speaks of what stops a console program on Windows and where its
// manual is, not of signals and man pages.
TEST_F(WineCli, HelpSpeaksWindowsWords) {
    QProcess process;
    start(process, {"--help"}, Ports);
    const CliRun run = collect(process);
    EXPECT_EQ(run.exitCode, 0) << describe({"--help"}, run);
    // The words as read, whatever the lines they were wrapped into.
    std::string text;
    for (const std::string& line : run.out) text += QString::fromStdString(line).simplified().toStdString() + " ";
    for (const char* words : {"Ctrl-C, Ctrl-Break or the closing of the console window", "129 by the closing of",
                              "tarvolin-cli.txt", R"(\\.\COM7)"})
        EXPECT_THAT(text, ::testing::HasSubstr(words)) << text;
    for (const char* words : {"SIGTERM", "tarvolin-cli(1)", "128+N", "/dev/"})
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(words))) << text;
}

// Without ZD6AX_PORTS the ports are the system's, by their own names: the
// registry's list of serial ports, here holding the emulated COM3.
TEST_F(WineCli, SystemPortsByTheirOwnNames) {
    module(3, {"--model", "FWR-K0941", "--speed", "19200"});
    const auto reg = [&](const QStringList& args) {
        QProcess process;
        process.start(QString::fromStdString(WineBench::wineRun()), QStringList{"reg"} + args);
        return process.waitForFinished(60'000) && process.exitCode() == 0;
    };
    const QString key = R"(HKLM\HARDWARE\DEVICEMAP\SERIALCOMM)";
    ASSERT_TRUE(reg({"add", key, "/v", R"(\Device\Serial2)", "/t", "REG_SZ", "/d", "COM3", "/f"}));
    expectRun({"ports"}, 0, {R"(COM3 \\.\COM3 free)"}, {}, nullptr);
    expectRun({"scan"}, 0, {"TKV350A on COM3 at 19200 (FWR-K0941 V2.13)"}, {}, nullptr);
    EXPECT_TRUE(reg({"delete", key, "/v", R"(\Device\Serial2)", "/f"}));
}

}  // namespace

// QProcess and the emulator driver want an application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
