// The control's Windows line end to end: win_line_probe.exe (the Win32 line
// under the module link) runs under Wine and reaches tarvolin-emulator on a
// pseudo-terminal through a COM port of the sandbox's Wine prefix.
//
// Runs inside scripts/wine-sandbox.sh, from scripts/check-windows.sh, which
// names the probe in TARVOLIN_WIN_LINE_PROBE and Wine's runner in
// TARVOLIN_WINE_RUN. A COM link is only ever pointed at an emulator's link.
//
// Wine answers on a loaded machine more slowly than Windows would: a reply
// can miss its window. A scenario is tried again, as the CLI tests do, when
// one of its steps got no reply.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/wine_bench.h"

namespace {

using Ms = EmulatorProcess::Ms;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string Identity = "4657522d4b303934312056322e3133";  // "FWR-K0941 V2.13"

class WineLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WineBench::missing("TARVOLIN_WIN_LINE_PROBE"); !why.empty()) {
            if (WineBench::mustRun()) FAIL() << why;
            GTEST_SKIP() << why;
        }
        m_bench = std::make_unique<WineBench>();
    }
    void TearDown() override {
        m_probe.reset();
        m_bench.reset();
    }

    // A TKV350A at `speed` on COM<com> of the prefix.
    EmulatorProcess& module(int com, int speed) {
        return m_bench->module(com, {"--model", "TKV350A", "--speed", std::to_string(speed)});
    }

    EmulatorProcess& probe() {
        if (!m_probe) {
            m_probe = std::make_unique<EmulatorProcess>(
                WineBench::wineRun(), std::vector<std::string>{WineBench::env("TARVOLIN_WIN_LINE_PROBE")});
            if (!m_probe->start(Ms(60000))) throw std::runtime_error("the probe did not start under Wine");
        }
        return *m_probe;
    }

    // One command to the probe and its answer line.
    std::string ask(const std::string& command, const std::string& answer, Ms timeout = Ms(10000)) {
        probe().command(command);
        return probe().waitForLine(answer, timeout).value_or("(no answer to " + command + ")");
    }

    std::string open(int com, int baud) {
        return ask("open \\\\.\\COM" + std::to_string(com) + " " + std::to_string(baud), "OPEN");
    }

    // One try of a scenario: what did not hold, and whether a missed reply
    // may explain it.
    struct Attempt {
        std::vector<std::string> problems;
        bool missed = false;
        void expect(const std::string& answer, const std::string& wanted) {
            if (answer.starts_with("TX noreply")) missed = true;
            if (!answer.starts_with(wanted)) problems.push_back("\"" + answer + "\", wanted \"" + wanted + "...\"");
        }
    };

    // Runs a scenario until it holds, at most four times, but again only
    // when a step got no reply: on a loaded machine Wine can miss a window
    // that the module kept.
    template <typename Scenario>
    void tryHard(Scenario scenario) {
        for (int attempt = 1;; ++attempt) {
            Attempt result;
            scenario(result);
            if (result.problems.empty()) return;
            if (!result.missed || attempt == 4) {
                for (const std::string& problem : result.problems) ADD_FAILURE() << problem;
                return;
            }
            std::this_thread::sleep_for(Ms(200 * attempt));
        }
    }

    // A request until it is answered, for steps that a retry cannot spoil.
    std::string answered(const std::string& request) {
        std::string answer;
        for (int attempt = 0; attempt < 4 && !answer.starts_with("TX answered"); ++attempt)
            answer = ask("tx " + request, "TX");
        return answer;
    }

private:
    std::unique_ptr<WineBench> m_bench;
    std::unique_ptr<EmulatorProcess> m_probe;
};

// The scan: at each speed only the module that listens there answers.
TEST_F(WineLine, IdentityOnlyAtTheModulesSpeed) {
    module(5, 9600);
    module(6, 19200);
    module(7, 38400);
    for (const int com : {5, 6, 7}) {
        const int own = com == 5 ? 9600 : com == 6 ? 19200 : 38400;
        ASSERT_EQ(open(com, 9600), "OPEN ok");
        for (const int baud : {9600, 19200, 38400}) {
            ASSERT_EQ(ask("baud " + std::to_string(baud), "BAUD"), "BAUD ok");
            if (baud == own)
                EXPECT_THAT(answered("10 00"), StartsWith("TX answered status=00 data=" + Identity)) << "COM" << com;
            else
                EXPECT_THAT(ask("tx 10 00", "TX"), StartsWith("TX noreply")) << "COM" << com << " at " << baud;
        }
        ASSERT_EQ(ask("close", "CLOSED"), "CLOSED");
    }
}

// Speed changes while bytes keep arriving: each drops what came, and the
// line stays up through all of them.
TEST_F(WineLine, SpeedChangesWhileBytesArriveKeepTheLineUp) {
    EmulatorProcess& emulator = module(6, 19200);
    ASSERT_EQ(open(6, 19200), "OPEN ok");
    emulator.command("noise 2000");  // a second of bytes at 19200 bit/s
    std::vector<std::string> answers;
    for (int round = 0; round < 40; ++round)
        for (const char* baud : {"baud 38400", "baud 19200"}) answers.push_back(ask(baud, "BAUD"));
    EXPECT_THAT(answers, ::testing::Each(std::string("BAUD ok")));
    EXPECT_EQ(ask("hungup", "HUNGUP"), "HUNGUP 0");
    std::this_thread::sleep_for(Ms(1500));
    ASSERT_EQ(ask("baud 19200", "BAUD"), "BAUD ok");
    EXPECT_THAT(answered("10 00"), StartsWith("TX answered status=00 data=" + Identity));
}

// A request written just before the line closes reaches the module: the
// close lets the output go out first instead of dropping it.
TEST_F(WineLine, WhatWasWrittenJustBeforeTheCloseReachesTheModule) {
    EmulatorProcess& emulator = module(3, 19200);
    ASSERT_EQ(open(3, 19200), "OPEN ok");
    ASSERT_EQ(ask("sendclose 15 00", "SENTCLOSED"), "SENTCLOSED");
    EXPECT_TRUE(emulator.waitForLine("AUTOMODE off", Ms(10000)).has_value());
}

// Pin write refused in auto mode, then written and read back with auto mode
// off, then auto mode back on; the module's own state confirms each step.
TEST_F(WineLine, PinWriteRefusedThenWrittenAndRead) {
    EmulatorProcess& emulator = module(3, 19200);
    ASSERT_EQ(open(3, 19200), "OPEN ok");
    tryHard([&](Attempt& attempt) {
        // From auto mode on, whatever an earlier attempt left.
        attempt.expect(ask("tx 15 01", "TX"), "TX answered status=00 data=01");
        attempt.expect(ask("tx 11 05 01", "TX"), "TX answered status=03");
        attempt.expect(ask("tx 15 00", "TX"), "TX answered status=00 data=00");
        attempt.expect(ask("tx 11 05 01", "TX"), "TX answered status=00");
        attempt.expect(ask("tx 12 05", "TX"), "TX answered status=00 data=01");
        attempt.expect(ask("tx 15 01", "TX"), "TX answered status=00 data=01");
    });
    emulator.command("state");
    const auto state = emulator.waitForLine("STATE ");
    ASSERT_TRUE(state.has_value());
    EXPECT_THAT(*state, HasSubstr("automode=on"));
    EXPECT_THAT(*state, HasSubstr("pins=2,2,2,2,2,1,"));
}

// With no request pending the line sits still (its wake event is not
// signalled) until the module raises an interrupt, which then arrives.
TEST_F(WineLine, InterruptWhileIdleWakesTheLine) {
    EmulatorProcess& emulator = module(4, 38400);
    ASSERT_EQ(open(4, 38400), "OPEN ok");
    EXPECT_EQ(ask("wakes 600", "WAKES"), "WAKES signalled=0 notified=0");

    probe().command("idle 8000");
    std::this_thread::sleep_for(Ms(300));
    emulator.command("irq 9");
    const std::string idle = probe().waitForLine("IDLE", Ms(15000)).value_or("(no answer)");
    EXPECT_THAT(idle, StartsWith("IDLE woke=1 down=0 events=irq:9 "));
    // The wait ended with the interrupt, long before its 8 s were up.
    const auto ms = std::stol(idle.substr(idle.rfind("ms=") + 3));
    EXPECT_LT(ms, 7000);
    EXPECT_EQ(ask("hungup", "HUNGUP"), "HUNGUP 0");
    EXPECT_THAT(answered("12 00"), StartsWith("TX answered"));
}

// The module goes away while a request waits for its answer: that request
// gets none, and the line is down from then on.
TEST_F(WineLine, ModuleKilledMidRequest) {
    EmulatorProcess& emulator = module(8, 19200);
    ASSERT_EQ(open(8, 19200), "OPEN ok");
    emulator.command("late 3000");
    ASSERT_TRUE(emulator.waitForLine("LATE 3000").has_value());
    probe().command("tx 12 05");
    ASSERT_TRUE(emulator.waitForLine("REQ ", Ms(10000)).has_value());
    emulator.signal(SIGKILL);
    emulator.wait(Ms(5000));

    const std::string during = probe().waitForLine("TX", Ms(10000)).value_or("(no answer)");
    EXPECT_THAT(during, ::testing::AnyOf(StartsWith("TX noreply"), StartsWith("TX linedown")));
    EXPECT_EQ(ask("hungup", "HUNGUP"), "HUNGUP 1");
    EXPECT_THAT(ask("tx 12 05", "TX"), StartsWith("TX linedown"));
}

// The module goes away while nobody waits: the idle line wakes and is down.
TEST_F(WineLine, ModuleGoneWhileIdle) {
    EmulatorProcess& emulator = module(9, 9600);
    ASSERT_EQ(open(9, 9600), "OPEN ok");
    probe().command("idle 8000");
    std::this_thread::sleep_for(Ms(300));
    emulator.command("quit");
    const std::string idle = probe().waitForLine("IDLE", Ms(15000)).value_or("(no answer)");
    EXPECT_THAT(idle, StartsWith("IDLE woke=1 down=1 "));
    EXPECT_EQ(ask("hungup", "HUNGUP"), "HUNGUP 1");
}

// A port whose link leads nowhere is missing; so is one with no link.
TEST_F(WineLine, MissingPortsAreMissing) {
    EXPECT_EQ(open(42, 19200), "OPEN failed missing: missing");
}

}  // namespace
