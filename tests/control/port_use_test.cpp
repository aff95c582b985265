// What the control learns of a port from the system without opening it: who
// else holds it, whether it is the machine's console, what it is; and the
// system's port table, which leaves out what is taken. All against a system
// tree the test makes (tests/control/fake_system.h) over ptys of its own;
// the machine's own /proc only where a real process of the test's holds a
// pty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "control/port_facts.h"
#include "control/port_table.h"
#include "tests/control/fake_system.h"
#include "tests/support/holding_process.h"
#include "tests/support/pty_peer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

dev_t deviceNumber(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) throw std::runtime_error("no " + path);
    return file.st_rdev;
}

std::vector<std::string> skippedTexts(const PortTable& table) {
    std::vector<std::string> texts;
    for (const PortTable::Skipped& port : table.skipped()) texts.push_back(port.text());
    return texts;
}

// A process holds a device through an open file on it, under whatever name
// it opened it; one whose files this process may not read, through its
// controlling terminal. This process's own files never count.
TEST(PortUse, OtherProcessesHoldADeviceByTheirFilesOrTheirTerminal) {
    PtyPeer held, ours, terminal;
    FakeSystem system;
    // /dev/null stands for a serial device that is no pty (it is only
    // stat'ed): this system's sysfs files it as a UART's tty.
    system.addTty(FakeSystem::Tty("ttyS9", "/dev/null").driver("serial").uart(4));
    system.addProcess(812, "agetty", {"/dev/null", held.slavePath()});
    system.addProcess(::getpid(), "tarvolin", {ours.slavePath()});
    system.addProcess(901, "getty", {}, deviceNumber("/dev/null"), true);
    // A pty as a hidden process's terminal says nothing: every devpts
    // numbers its ptys from 0, so the number may be another's pty.
    system.addProcess(902, "bash", {}, deviceNumber(terminal.slavePath()), true);

    struct Case {
        std::string path;
        std::string use;
        std::string refusal;
    };
    for (const Case& c : std::vector<Case>{
             {held.slavePath(), "in use by pid 812 (agetty)", "busy, held by pid 812 (agetty)"},
             {"/dev/null", "in use by pid 812 (agetty), pid 901 (getty)", "busy, held by pid 812 (agetty), pid 901 (getty)"},
             {ours.slavePath(), "", ""},
             {terminal.slavePath(), "", ""},
             {system.roots().sys, "", ""},
             {system.roots().sys + "/nothing", "", ""},
         }) {
        const PortUse use = portUse(c.path, system.roots());
        EXPECT_EQ(use.text(), c.use) << c.path;
        EXPECT_EQ(use.refusal().text(), c.refusal) << c.path;
    }
    // A device that is no terminal is nobody's line: opening it tells what
    // it is. Here /dev/null as the machine's sysfs files it.
    EXPECT_FALSE(portUse("/dev/null", SystemRoots{.proc = system.roots().proc}).taken());
    // One look for many paths gives each its own.
    const std::vector<PortUse> uses = portUses({ours.slavePath(), held.slavePath()}, system.roots());
    EXPECT_FALSE(uses[0].taken());
    EXPECT_EQ(uses[1].text(), "in use by pid 812 (agetty)");
}

TEST(PortUse, AProgramThatHoldsAPtyWithoutALockIsFound) {
    PtyPeer peer;
    SystemRoots roots;
    FakeSystem system;
    roots.sys = system.roots().sys;
    roots.dev = system.roots().dev;
    HoldingProcess holder(peer.slavePath());
    ASSERT_TRUE(holder.running());
    EXPECT_EQ(portUse(peer.slavePath(), roots).text(),
              "in use by pid " + std::to_string(holder.pid()) + " (" + HoldingProcess::Name + ")");
    holder.end();
    EXPECT_FALSE(portUse(peer.slavePath(), roots).taken());
}

// The console is what sysfs says the kernel writes to, or, in a container,
// the device at /dev/console; links to it are the console too.
TEST(PortUse, TheConsoleIsNeverFree) {
    PtyPeer uart, containers, other;
    FakeSystem system;
    system.addTty(FakeSystem::Tty("ttyS0", uart.slavePath()).driver("serial").uart(4));
    system.setConsole("ttyS0");
    system.setConsoleDevice(containers.slavePath());
    for (const std::string& path : {uart.slavePath(), system.roots().dev + "/ttyS0", containers.slavePath()}) {
        EXPECT_EQ(portUse(path, system.roots()).text(), "the machine's console") << path;
        EXPECT_EQ(portUse(path, system.roots()).refusal().text(), "busy, the machine's console") << path;
    }
    EXPECT_FALSE(portUse(other.slavePath(), system.roots()).taken());
}

// What a port is, from the tree below its tty: the driver of the hardware
// (past a serial core's own port device), the USB device it hangs off, a USB
// adapter's latency timer, and the stable names that lead to it.
TEST(PortFacts, TellWhatAPortIsFromSysfs) {
    PtyPeer adapter, modem, uart, unknown;
    FakeSystem system;
    system.addTty(FakeSystem::Tty("ttyUSB0", adapter.slavePath()).driver("ftdi_sio").usb("0403:6001").latencyTimer(16));
    const std::string byId = system.addStableName("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", system.roots().dev + "/ttyUSB0");
    system.addStableName("usb-somewhere-else", modem.slavePath() + "-not-it");
    system.addTty(FakeSystem::Tty("ttyACM0", modem.slavePath()).driver("cdc_acm").usb("2341:0043"));
    system.addTty(FakeSystem::Tty("ttyS0", uart.slavePath()).driver("serial").uart(4));

    struct Case {
        std::string path;
        std::string text;
        std::optional<int> latency;
    };
    for (const Case& c : std::vector<Case>{
             {system.roots().dev + "/ttyUSB0", byId + ", USB 0403:6001, driver ftdi_sio, latency timer 16 ms", 16},
             {byId, "USB 0403:6001, driver ftdi_sio, latency timer 16 ms", 16},
             {modem.slavePath(), "USB 2341:0043, driver cdc_acm", std::nullopt},
             {uart.slavePath(), "driver serial", std::nullopt},
             {unknown.slavePath(), "", std::nullopt},
         }) {
        const PortFacts facts = portFacts(c.path, system.roots());
        // The line that names the port by a stable name does not repeat it.
        EXPECT_EQ(facts.text(c.path), c.text) << c.path;
        EXPECT_EQ(facts.latencyTimerMs, c.latency) << c.path;
    }
    const PortFacts facts = portFacts(byId, system.roots());
    EXPECT_EQ(facts.device, adapter.slavePath());
    EXPECT_THAT(facts.stableNames, ElementsAre(byId));
    EXPECT_EQ(facts.latencyTimerFile, system.roots().sys + "/class/tty/ttyUSB0/device/latency_timer");
}

TEST(PortFacts, OnlyATimerAboveSixteenMillisecondsIsNamedAsTheCause) {
    PortFacts facts;
    EXPECT_EQ(slowAdapterText(facts), "");
    facts.latencyTimerMs = 16;
    EXPECT_EQ(slowAdapterText(facts), "");
    facts.latencyTimerMs = 17;
    facts.latencyTimerFile = "/sys/class/tty/ttyUSB0/device/latency_timer";
    EXPECT_EQ(slowAdapterText(facts),
              "the USB adapter's latency timer is 17 ms, above 16 ms: the likely cause of late answers "
              "(lower it: echo 1 > /sys/class/tty/ttyUSB0/device/latency_timer)");
}

// The system's table: every tty with hardware below it that answers, in
// order of its path; the console and a port another program holds keep
// their numbers but are left out of the scan, and found again by number.
TEST(SystemPortTable, SkipsTheConsoleAndHeldPortsKeepingTheirNumbers) {
    PtyPeer console, phantom, terminal, held, free;
    FakeSystem system;
    system.addTty(FakeSystem::Tty("ttyS0", console.slavePath()).driver("serial").uart(4));
    system.addTty(FakeSystem::Tty("ttyS1", phantom.slavePath()).driver("serial").uart(0));
    system.addTty(FakeSystem::Tty("tty1", terminal.slavePath()).virtualOnly());
    system.addTty(FakeSystem::Tty("ttyUSB0", held.slavePath()).driver("ftdi_sio").usb("0403:6001"));
    system.addTty(FakeSystem::Tty("ttyUSB1", free.slavePath()).driver("pl2303").usb("067b:2303"));
    system.setConsole("ttyS0");
    system.addProcess(812, "agetty", {held.slavePath()});
    const std::string dev = system.roots().dev;

    const PortTable table = PortTable::fromSystem(system.roots());
    EXPECT_EQ(table.source(), "system");
    EXPECT_EQ(table.describe(), "COM3=" + dev + "/ttyUSB1");
    EXPECT_THAT(skippedTexts(table), ElementsAre("COM1 " + dev + "/ttyS0: the machine's console",
                                                 "COM2 " + dev + "/ttyUSB0: in use by pid 812 (agetty)"));
    EXPECT_EQ(table.nameAt(0), "COM3");
    EXPECT_EQ(table.pathOf(2), dev + "/ttyUSB0");
    EXPECT_THAT(table.rejected(), IsEmpty());

    system.removeProcess(812);
    const PortTable later = PortTable::fromSystem(system.roots());
    EXPECT_EQ(later.describe(), "COM2=" + dev + "/ttyUSB0, COM3=" + dev + "/ttyUSB1");
}

}  // namespace
