#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "control/serial_control.h"
#include "tests/support/emulator_process.h"
#include "tests/support/stretched_clock.h"

// The control against the module emulator: both sides of the wire protocol
// written apart must agree byte for byte.

namespace {

using namespace std::chrono_literals;

class ControlWithEmulator : public ::testing::Test {
protected:
    void start(std::vector<std::string> args) {
        emulator = std::make_unique<EmulatorProcess>(TARVOLIN_EMULATOR_BINARY, std::move(args));
        ASSERT_TRUE(emulator->start());
        ::setenv("ZD6AX_PORTS", ("COM2=" + emulator->slavePath()).c_str(), 1);
        control.setPortNumber(2);
    }
    void openAt(const std::string& speed) {
        control.setBaudRate(speed);
        control.setPortOpen(true);
        ASSERT_TRUE(control.PortOpen());
    }

    std::unique_ptr<EmulatorProcess> emulator;
    // The emulator is a process that a loaded machine may hold up past the
    // reply window: the control's deadlines run on a stretched clock.
    SerialControl control{std::make_unique<StretchedClock>(20)};
};

TEST_F(ControlWithEmulator, IdentifiesTheModuleOnlyAtItsSpeed) {
    start({"--model", "FWR-K0941", "--speed", "38400"});
    for (const char* speed : {"19200", "9600"}) {
        openAt(speed);
        EXPECT_LT(control.RequestVersion(0), 0) << speed;
        EXPECT_EQ(control.VersionText(), "");
    }
    openAt("38400");
    EXPECT_EQ(control.RequestVersion(0), 0);
    EXPECT_EQ(control.VersionText().substr(0, 10), "FWR-K0941 ");
    EXPECT_TRUE(emulator->waitForLine("REQ seq=2 cmd=0x10 data=00"));
}

TEST_F(ControlWithEmulator, DrivesPinsOnceAutoModeIsOff) {
    start({"--speed", "19200"});
    openAt("19200");
    EXPECT_EQ(control.AutoMode(), -1);
    EXPECT_EQ(control.ReplyByte(2), 1);  // on at power-up
    EXPECT_EQ(control.SendCommand(17, std::vector<uint8_t>{3, 1}), 0);
    EXPECT_EQ(control.ReplyByte(1), 3);  // refused while in auto mode

    bool off = false;
    EXPECT_EQ(control.AutoMode(off), -1);
    EXPECT_EQ(control.SendCommand(17, std::vector<uint8_t>{3, 1}), -1);
    EXPECT_EQ(control.SendCommand(18, uint8_t{3}), -1);
    EXPECT_EQ(control.ReplyByte(2), 1);
    EXPECT_EQ(control.WritePort(0, 0x81), -1);
    uint8_t port = 0;
    EXPECT_EQ(control.ReadPort(0, port, 1), -1);
    EXPECT_EQ(port, 0x81);
    EXPECT_EQ(control.SendCommand(18, uint8_t{12}), 0);
    EXPECT_EQ(control.ReplyByte(1), 2);  // no pin 12
}

// Behind a USB adapter's latency, with a trickle of stray bytes and noise on
// the way: every read is answered, and the pins read what was written.
TEST_F(ControlWithEmulator, ReadsThroughAnAdapterANoisyLineAndStrayBytes) {
    start({"--speed", "9600", "--adapter-latency", "16", "--trickle", "15", "--noise", "100"});
    openAt("9600");
    bool off = false;
    ASSERT_EQ(control.AutoMode(off), -1);
    for (uint8_t k = 0; k < 20; ++k) {
        SCOPED_TRACE(static_cast<int>(k));
        const uint8_t pin = k % 12, value = k % 2;
        EXPECT_EQ(control.SendCommand(17, std::vector<uint8_t>{pin, value}), -1);
        EXPECT_EQ(control.SendCommand(18, pin), -1);
        EXPECT_EQ(control.ReplyByte(2), value);
    }
}

TEST_F(ControlWithEmulator, InterruptReachesTheHandler) {
    start({"--speed", "9600"});
    int raised = 0;
    control.setOnIRQ([&] { ++raised; });
    openAt("9600");
    ASSERT_TRUE(emulator->waitForLine("CLIENT open"));
    emulator->command("irq 4");
    emulator->command("irq 5");
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (raised < 2 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(raised, 2);
}

TEST_F(ControlWithEmulator, KilledEmulatorLeavesAClosedPort) {
    start({"--speed", "19200"});
    openAt("19200");
    EXPECT_EQ(control.AutoMode(), -1);
    emulator->signal(SIGKILL);
    emulator->wait();
    EXPECT_EQ(control.AutoMode(), 0);
    EXPECT_LT(control.RequestVersion(0), 0);
    EXPECT_FALSE(control.PortOpen());
}

// A client process stopped and continued from outside, again and again,
// while it reads pins at 9600 bit/s and the module raises interrupts: the time
// it spends stopped is no pause on the line, so no reply and no interrupt
// that came meanwhile is lost.
TEST(StoppedClient, LosesNoReplyAndNoInterrupt) {
    EmulatorProcess emulator(TARVOLIN_EMULATOR_BINARY, {"--speed", "9600"});
    ASSERT_TRUE(emulator.start());
    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZD6AX_PORTS", QString::fromStdString("COM1=" + emulator.slavePath()));
    reader.setProcessEnvironment(env);
    reader.start(TARVOLIN_STALL_READER, {"150", "1500"});
    ASSERT_TRUE(reader.waitForStarted());
    ASSERT_TRUE(reader.waitForReadyRead(10000)) << reader.readAllStandardError().toStdString();
    ASSERT_EQ(reader.readLine().trimmed().toStdString(), "OPEN");

    // Stops of 400 ms, 40 ms to the reader's slowed clock, at varying points
    // of its exchanges; an interrupt between stops, so some arrive while it
    // is stopped and some while it reads.
    constexpr int Stops = 8, Interrupts = 16;
    int sent = 0;
    for (int stop = 0; stop < Stops; ++stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(97 + 31 * stop));
        emulator.command("irq " + std::to_string(sent++ % 12));
        ::kill(static_cast<pid_t>(reader.processId()), SIGSTOP);
        emulator.command("irq " + std::to_string(sent++ % 12));
        std::this_thread::sleep_for(400ms);
        ::kill(static_cast<pid_t>(reader.processId()), SIGCONT);
    }
    ASSERT_EQ(sent, Interrupts);
    ASSERT_TRUE(reader.waitForFinished(60000));
    const std::string result = reader.readAllStandardOutput().trimmed().toStdString();
    EXPECT_EQ(result, "reads=150 failed=0 irqs=" + std::to_string(Interrupts))
        << reader.readAllStandardError().toStdString();
}

}  // namespace
