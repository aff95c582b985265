#include "control/serial_control.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "device/protocol.h"
#include "discovery/auto_scan.h"
#include "tests/control/fake_system.h"
#include "tests/control/temp_folder.h"
#include "tests/support/holding_process.h"
#include "tests/support/pty_peer.h"
#include "tests/support/stretched_clock.h"

namespace {

using namespace std::chrono_literals;

// Overwrites the list for the whole process. A control that already holds a table keeps it until
// its next scan starts at index 0, so most tests set the list before they create the control.
void usePorts(const std::string& list) { ::setenv("ZD6AX_PORTS", list.c_str(), 1); }

// Runs the event loop until `done` holds or the deadline passes.
template <typename Pred>
bool processEventsUntil(Pred done, std::chrono::milliseconds deadline = 5s) {
    // The deadline is real time, not the stretched time the control sees.
    const auto until = std::chrono::steady_clock::now() + deadline;
    // The condition is looked at before the deadline, so one that already holds succeeds without
    // running the event loop.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending, so without the sleep this loop
        // would spin and take time from the peer's thread.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The condition never holds, so the whole span passes and the false result means nothing. Used to
// give unwanted events the time to show up.
void processEventsFor(std::chrono::milliseconds span) {
    processEventsUntil([] { return false; }, span);
}

// Joins the parts in the order given, so that one answer of the peer can hold several frames, such
// as an interrupt, the reply and another interrupt.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs `body` with the trace on, for the controls it creates, and returns
// what they traced.
template <typename Body>
std::string traced(Body body) {
    ::setenv("ZD6AX_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    // A failed ASSERT inside the body returns from the body alone, so the capture still ends and
    // the variable is still unset. The body must not call traced() itself: googletest allows one
    // capture of stderr at a time.
    body();
    std::string trace = ::testing::internal::GetCapturedStderr();
    ::unsetenv("ZD6AX_TRACE");
    return trace;
}

// Runs `body` on a thread without the capabilities that let root past file
// permissions, so that an unreadable device stays unreadable when the tests
// run as root. Capabilities belong to a thread: the rest keeps them.
template <typename Body>
void withoutPermissionOverride(Body body) {
    // An ASSERT that fails in here leaves the thread's function before the body has run, and the
    // caller goes on after the join.
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface spreads the capability bits over two 32-bit words, so it
        // needs two elements; with one, the kernel would write past the end.
        __user_cap_data_struct caps[2]{};
        ASSERT_EQ(::syscall(SYS_capget, &header, caps), 0);
        // The division picks the word and the remainder the bit: capability 2 clears bit 2 of word
        // 0. Clearing the effective set is enough, as permission checks look at that one.
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            caps[cap / 32].effective &= ~(1u << (cap % 32));
        ASSERT_EQ(::syscall(SYS_capset, &header, caps), 0);
        body();
    });
    // The body refers to locals of the caller, so the thread must end before this returns.
    worker.join();
}

// The other end of a pseudo-terminal, played by the test itself: nothing
// reads what comes in until the test does.
class UnreadPeer {
public:
    UnreadPeer() : m_master(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (m_master >= 0 && (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)) {
            ::close(m_master);
            m_master = -1;
        }
    }
    ~UnreadPeer() {
        if (m_master >= 0) ::close(m_master);
    }
    UnreadPeer(const UnreadPeer&) = delete;
    UnreadPeer& operator=(const UnreadPeer&) = delete;

    bool ok() const { return m_master >= 0; }
    std::string slavePath() const { return ::ptsname(m_master); }
    // Everything that came in, once the other side has closed.
    std::vector<uint8_t> readAll() const {
        std::vector<uint8_t> bytes;
        std::array<uint8_t, 256> buffer{};
        for (ssize_t n; (n = ::read(m_master, buffer.data(), buffer.size())) > 0;)
            bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
        return bytes;
    }

private:
    int m_master;
};

class SerialControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ZD6AX_TRACE");
        // The peer is a member and already exists here, so its path is known.
        usePorts("COM1=" + peer.slavePath());
    }

    // The peer is a thread of this process that the machine's load may hold
    // up, so the control's deadlines run on a stretched clock.
    static std::unique_ptr<SerialControl> makeControl(int stretch = 10, SystemRoots roots = {}) {
        return std::make_unique<SerialControl>(std::make_unique<StretchedClock>(stretch), std::move(roots));
    }

    // A control on COM1, open at `speed`.
    std::unique_ptr<SerialControl> openControl(const std::string& speed = "19200", int stretch = 10) {
        // Number and speed come before the open request, because that is when they take effect. A
        // failed open is reported with EXPECT, since ASSERT cannot be used in a function that
        // returns a value.
        auto control = makeControl(stretch);
        control->setPortNumber(1);
        control->setBaudRate(speed);
        control->setPortOpen(true);
        EXPECT_TRUE(control->PortOpen());
        return control;
    }

    // The trace of a fresh control asked to open COM1, listed at `path`;
    // `check` looks at the control after the request.
    template <typename Check>
    static std::string traceOfOpening(const std::string& path, Check check) {
        usePorts("COM1=" + path);
        return traced([&] {
            auto control = makeControl();
            control->setPortNumber(1);
            control->setPortOpen(true);
            check(*control);
        });
    }

    PtyPeer peer;
};

// --- port table ----------------------------------------------------------------

TEST_F(SerialControlTest, PortNamesComeFromTheTableTakenAtIndexZero) {
    // The second entry has no name and gets COM1, and the scan below yields it ahead of COM4.
    // Neither path exists, which shows that listing does not depend on the device being there.
    usePorts("COM4=/nowhere/a,/nowhere/b");
    SerialControl control;
    int16_t index = 0;
    EXPECT_EQ(control.PortNameAt(index), "COM1");
    // The index is passed as a variable, and the call must leave it as it was.
    EXPECT_EQ(index, 0);
    // A scan in progress keeps its table, even when the list changes under it.
    usePorts("/nowhere/c,/nowhere/d,/nowhere/e");
    index = 1;
    EXPECT_EQ(control.PortNameAt(index), "COM4");
    EXPECT_EQ(index, 1);
    // Past the last entry the name is empty, which tells a scan that it has reached the end.
    index = 2;
    EXPECT_EQ(control.PortNameAt(index), "");
    index = 255;
    EXPECT_EQ(control.PortNameAt(index), "");
    EXPECT_EQ(index, 255);
    // The next scan starts at index 0 and sees the new list.
    index = 0;
    EXPECT_EQ(control.PortNameAt(index), "COM1");
    index = 2;
    EXPECT_EQ(control.PortNameAt(index), "COM3");
}

TEST_F(SerialControlTest, EmptyPortListOffersNoPort) {
    // Even index 0, where the table is taken, gives no name.
    usePorts("");
    SerialControl control;
    for (int16_t index : {0, 1, 255}) EXPECT_EQ(control.PortNameAt(index), "");
}

TEST_F(SerialControlTest, PortNumberSelectsTheDeviceOfThatName) {
    usePorts("COM2=/nowhere/x,COM7=" + peer.slavePath());
    SerialControl control;
    EXPECT_EQ(control.PortNumber(), 1);
    control.setPortNumber(7);  // the table is taken here, as no scan took it yet
    EXPECT_EQ(control.PortNumber(), 7);
    EXPECT_EQ(control.devicePath(), peer.slavePath());
    control.setPortOpen(true);
    EXPECT_TRUE(control.PortOpen());
    // This list has no COM3. The path must come out empty rather than stay at the device of COM7.
    control.setPortNumber(3);
    EXPECT_EQ(control.devicePath(), "");
}

// --- open, close, speed --------------------------------------------------------

TEST_F(SerialControlTest, OpenAtTheSetSpeedAndReopenAtAnother) {
    auto control = openControl("19200");
    EXPECT_EQ(peer.speed(), B19200);

    control->setBaudRate("9600");  // not yet: only from the next open request
    EXPECT_EQ(peer.speed(), B19200);
    control->setBaudRate("38400");
    control->setPortOpen(true);
    EXPECT_TRUE(control->PortOpen());
    EXPECT_EQ(peer.speed(), B38400);

    peer.answerAll({1});  // an auto mode, as a module answers
    EXPECT_NE(control->AutoMode(), 0);

    control->setPortOpen(false);
    EXPECT_FALSE(control->PortOpen());
    control->setPortOpen(false);  // closing a closed port is harmless
    EXPECT_FALSE(control->PortOpen());

    control->setBaudRate("9600");
    control->setPortOpen(true);
    EXPECT_TRUE(control->PortOpen());
    EXPECT_EQ(peer.speed(), B9600);
    EXPECT_NE(control->AutoMode(), 0);
}

TEST_F(SerialControlTest, OnlyStandardSpeedsAreTaken) {
    SerialControl control;
    EXPECT_EQ(control.baudRate(), 19200);
    // Covers empty text, a sign, a trailing space, a fraction, a number that is no standard speed
    // and one too large for 32 bits. Each must leave the former speed in place.
    for (const char* bad : {"", "abc", "12345", "-9600", "9600 ", "+9600", "0", "1000000000000", "38400.0"}) {
        control.setBaudRate(bad);
        EXPECT_EQ(control.baudRate(), 19200) << '"' << bad << '"';
    }
    // Each value differs from the one before it, starting from 19200, so a setter that did nothing
    // would show at every step.
    for (const int good : {9600, 38400, 115200, 1200, 19200}) {
        control.setBaudRate(std::to_string(good));
        EXPECT_EQ(control.baudRate(), good);
    }
}

TEST_F(SerialControlTest, OpenOfAMissingDeviceFails) {
    char dir[] = "/tmp/zd6ax-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    usePorts(std::string("COM1=") + dir + "/gone,COM2=" + dir);
    SerialControl control;
    // One control goes through all three, so a failed open must not keep the next attempt from
    // being made.
    for (int16_t port : {1, 2 /* a directory, no tty */, 5 /* not in the table */}) {
        control.setPortNumber(port);
        control.setPortOpen(true);
        EXPECT_FALSE(control.PortOpen()) << port;
        EXPECT_EQ(control.SendCommand(18, uint8_t{0}), 0);
    }
    ::rmdir(dir);
}

TEST_F(SerialControlTest, PortHeldByAnotherIsBusyUntilReleased) {
    auto first = openControl();
    SerialControl second;
    second.setPortNumber(1);
    second.setPortOpen(true);
    EXPECT_FALSE(second.PortOpen());
    EXPECT_EQ(second.lastOpenFailure().error, OpenError::Busy);
    peer.answerAll({1});  // an auto mode, as a module answers
    EXPECT_NE(first->AutoMode(), 0);  // the holder is not disturbed

    first->setPortOpen(false);
    second.setPortOpen(true);
    EXPECT_TRUE(second.PortOpen());
    EXPECT_TRUE(second.lastOpenFailure().ok());
    EXPECT_NE(second.AutoMode(), 0);
}

TEST_F(SerialControlTest, PortHeldUnderAnyNameIsBusyAndTheHolderIsNamed) {
    TempFolder folder;
    const std::string alias = folder.link("alias", peer.slavePath());
    const std::string holder = "busy, held by pid " + std::to_string(::getpid());
    peer.answerAll({1});  // an auto mode, as a module answers
    const auto expectRefused = [&](const std::string& path) {
        const std::string trace = traceOfOpening(path, [&](SerialControl& control) {
            EXPECT_FALSE(control.PortOpen()) << path;
            EXPECT_EQ(control.lastOpenFailure().error, OpenError::Busy) << path;
        });
        EXPECT_THAT(trace, ::testing::HasSubstr("open COM1 " + path + " at 19200 failed: " + holder));
    };

    {
        // Held by a control: through the same path, and through a link,
        // where the lock file (named after the path) and, for root, the
        // exclusive flag do not stop a second open.
        auto first = openControl();
        expectRefused(peer.slavePath());
        expectRefused(alias);
        EXPECT_NE(first->AutoMode(), 0);
    }
    {
        // Held by nothing but a flock, as another program may take it.
        const int fd = ::open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        expectRefused(alias);
        ::close(fd);
    }
    usePorts("COM1=" + alias);
    auto free = openControl();
    EXPECT_NE(free->AutoMode(), 0);
}

// A program that holds the port open without any lock (a terminal program,
// a getty) is seen through the process table: the port is refused as busy,
// naming it, before anything is sent, and opens once it has gone.
TEST_F(SerialControlTest, PortAnotherProgramHoldsWithoutALockIsRefusedNamingIt) {
    TempFolder folder;
    const std::string alias = folder.link("by-id-alias", peer.slavePath());
    peer.answerAll({1});  // an auto mode, as a module answers
    HoldingProcess holder(peer.slavePath());
    ASSERT_TRUE(holder.running());
    const std::string held = "busy, held by pid " + std::to_string(holder.pid()) + " (" + HoldingProcess::Name + ")";
    for (const std::string& path : {peer.slavePath(), alias}) {
        const std::string trace = traceOfOpening(path, [&](SerialControl& control) {
            EXPECT_FALSE(control.PortOpen()) << path;
            EXPECT_EQ(control.lastOpenFailure().text(), held) << path;
            EXPECT_EQ(control.AutoMode(), 0);
        });
        EXPECT_THAT(trace, ::testing::HasSubstr("open COM1 " + path + " at 19200 failed: " + held + "\n"));
    }
    EXPECT_TRUE(peer.requests().empty());

    holder.end();
    auto control = openControl();
    EXPECT_NE(control->AutoMode(), 0);
}

// The system's table as the panel's scan walks it: the machine's console and
// a port another program holds are never opened, and the module on the next
// port is found. The system is a tree of the test's own over its ptys (the
// real process table, which shows the test's holder).
TEST_F(SerialControlTest, SystemScanSkipsTheConsoleAndAHeldPortAndFindsTheModuleBeyond) {
    PtyPeer console, held;
    const std::string identity = "FWR-K0941 V2.13";
    for (PtyPeer* module : {&console, &held, &peer}) module->answerAll({identity.begin(), identity.end()});
    FakeSystem system;
    system.addTty(FakeSystem::Tty("ttyS0", console.slavePath()).driver("serial").uart(4));
    system.addTty(FakeSystem::Tty("ttyUSB0", held.slavePath()).driver("ftdi_sio").usb("0403:6001"));
    system.addTty(FakeSystem::Tty("ttyUSB1", peer.slavePath()).driver("ftdi_sio").usb("0403:6001"));
    system.setConsole("ttyS0");
    HoldingProcess holder(held.slavePath());
    ASSERT_TRUE(holder.running());
    SystemRoots roots = system.roots();
    roots.proc = "/proc";

    ::unsetenv("ZD6AX_PORTS");
    std::optional<discovery::Finding> found;
    const std::string trace = traced([&] {
        auto control = makeControl(10, roots);
        found = discovery::autoScan(*control, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    });
    usePorts("");
    ASSERT_TRUE(found.has_value()) << trace;
    EXPECT_EQ(found->port, 3);
    EXPECT_EQ(found->modelWord, "TKV350A");
    EXPECT_TRUE(console.requests().empty());
    EXPECT_TRUE(held.requests().empty());
    const std::string dev = system.roots().dev;
    EXPECT_THAT(trace, ::testing::HasSubstr("port table (system): COM3=" + dev + "/ttyUSB1\n"));
    EXPECT_THAT(trace, ::testing::HasSubstr("port skipped: COM1 " + dev + "/ttyS0: the machine's console\n"));
    EXPECT_THAT(trace, ::testing::HasSubstr("port skipped: COM2 " + dev + "/ttyUSB0: in use by pid " +
                                            std::to_string(holder.pid()) + " (" + HoldingProcess::Name + ")\n"));
}

// A device named by its path gets a number of its own, above any table's,
// and opens as a port of the table does; the trace names it by that path.
TEST_F(SerialControlTest, PortNamedByPathOpensOutsideTheTable) {
    usePorts("");
    TempFolder folder;
    const std::string byId = folder.link("usb-FTDI_X-if00-port0", peer.slavePath());
    peer.answerAll({1});
    const std::string trace = traced([&] {
        auto control = makeControl();
        const int16_t number = control->namePort(byId);
        EXPECT_GT(number, PortTable::MaxNumber);
        EXPECT_EQ(control->namePort(byId), number);
        EXPECT_NE(control->namePort("/elsewhere"), number);
        EXPECT_EQ(control->portLabel(number), byId);
        EXPECT_EQ(control->portLabel(3), "COM3");
        int16_t index = 0;
        EXPECT_EQ(control->PortNameAt(index), "");  // no scan lists it
        control->setPortNumber(number);
        EXPECT_EQ(control->devicePath(), byId);
        EXPECT_EQ(control->portFacts(number).device, peer.slavePath());
        control->setPortOpen(true);
        EXPECT_TRUE(control->PortOpen());
        EXPECT_EQ(control->AutoMode(), -1);
    });
    EXPECT_THAT(trace, ::testing::HasSubstr("open " + byId + " at 19200\n"));
}

// A USB adapter's latency timer, where sysfs tells it, is traced when the
// port opens; above 16 ms it is named as the likely cause once a request
// goes unanswered, once per port.
TEST_F(SerialControlTest, AdaptersLatencyTimerIsTracedAndNamedWhenAnswersAreLate) {
    for (const int timer : {16, 32}) {
        FakeSystem system;
        system.addTty(FakeSystem::Tty("ttyUSB0", peer.slavePath()).driver("ftdi_sio").usb("0403:6001").latencyTimer(timer));
        std::vector<std::string> late;
        const std::string trace = traced([&] {
            auto control = makeControl(1, system.roots());
            control->setPortNumber(1);
            control->setPortOpen(true);
            ASSERT_TRUE(control->PortOpen());
            EXPECT_EQ(control->AutoMode(), 0);  // the peer is silent
            EXPECT_EQ(control->AutoMode(), 0);
            late = control->lateAnswers();
        });
        EXPECT_THAT(trace, ::testing::HasSubstr("COM1 " + peer.slavePath() + ": USB adapter latency timer " +
                                                std::to_string(timer) + " ms\n"));
        const std::string cause = "COM1: no answer in time; the USB adapter's latency timer is 32 ms, above 16 ms: "
                                  "the likely cause of late answers (lower it: echo 1 > " +
                                  system.roots().sys + "/class/tty/ttyUSB0/device/latency_timer)";
        if (timer > SlowLatencyTimerMs) {
            EXPECT_THAT(late, ::testing::ElementsAre(cause));
            EXPECT_THAT(trace, ::testing::HasSubstr(cause + "\n"));
        } else {
            EXPECT_THAT(late, ::testing::IsEmpty());
            EXPECT_THAT(trace, ::testing::Not(::testing::HasSubstr("no answer in time")));
        }
    }
}

TEST_F(SerialControlTest, PortsAreOpenedExactlyAsNamed) {
    TempFolder folder;
    const std::string pts = peer.slavePath();
    const std::string withComma = folder.link("a,b", pts);
    // "\xE9t\xE9" is Latin-1, no UTF-8: the bytes must reach the system as they are.
    const std::string latin1 = folder.link("\xE9t\xE9", pts);
    peer.answerAll({1});
    struct Case {
        std::string list;
        bool listed;
        bool opens;
    };
    // Dropping the first five characters turns "/dev/pts/3" into "pts/3". In the third case the
    // C++ literal yields a\,b, where the backslash tells the list that the comma belongs to the
    // path.
    const std::vector<Case> cases{
        // Relative: never looked up under /dev, although /dev/pts/N is there.
        {"COM1=" + pts.substr(5), false, false},
        {"COM1=" + pts, true, true},
        {"COM1=" + folder.at("a\\,b"), true, true},
        // Unescaped, the comma ends the entry: COM1=<folder>/a, and "b" is no port.
        {"COM1=" + withComma, true, false},
        {"COM1=" + latin1, true, true}};
    for (const Case& c : cases) {
        usePorts(c.list);
        // A new control for each case, as one that has taken its table would not look at the
        // changed list.
        auto control = makeControl();
        int16_t index = 0;
        EXPECT_EQ(control->PortNameAt(index), c.listed ? "COM1" : "") << c.list;
        // A second name here would mean that one entry was split in two, as the "b" after an
        // unescaped comma might be.
        index = 1;
        EXPECT_EQ(control->PortNameAt(index), "") << c.list;
        control->setPortNumber(1);
        control->setPortOpen(true);
        EXPECT_EQ(control->PortOpen(), c.opens) << c.list;
        if (c.opens) {
            // The answer shows that the peer is what was opened, through whatever link the path
            // went.
            EXPECT_EQ(control->AutoMode(), -1) << c.list;
        }
    }
}

TEST_F(SerialControlTest, ListedPathThatIsNoUsableTerminalIsRefusedWithTheReason) {
    TempFolder folder;
    PtyPeer unreadable;
    ASSERT_EQ(::chmod(unreadable.slavePath().c_str(), 0), 0);
    // Its group may open it, its owner (this test) may not: the reason names
    // the group and how to join it.
    PtyPeer groupOnly;
    ASSERT_EQ(::chmod(groupOnly.slavePath().c_str(), 0060), 0);
    struct stat device {};
    ASSERT_EQ(::stat(unreadable.slavePath().c_str(), &device), 0);
    const group* owners = ::getgrgid(device.st_gid);
    const passwd* owner = ::getpwuid(device.st_uid);
    ASSERT_TRUE(owners && owner);
    const std::string groupName = owners->gr_name;
    const std::string nobody = "permission denied (owner " + std::string(owner->pw_name) + ", group " + groupName +
                               ", mode 0000)";
    const std::string join = "permission denied (group " + groupName + " may open it: sudo usermod -aG " + groupName +
                             " $USER, then log in again)";
    struct Case {
        std::string path;
        OpenError error;
        std::string reason;
    };
    const std::vector<Case> cases{
        {folder.file("plain"), OpenError::NotATerminal, "not a terminal (a regular file)"},
        {"/dev/null", OpenError::NotATerminal, "not a terminal (a character device)"},
        {folder.fifo("pipe"), OpenError::NotATerminal, "not a terminal (a FIFO)"},
        {folder.path(), OpenError::NotATerminal, "not a terminal (a folder)"},
        {folder.at("gone"), OpenError::Missing, "missing"},
        {folder.link("dangling", folder.at("nothing")), OpenError::Missing, "missing"},
        {unreadable.slavePath(), OpenError::PermissionDenied, nobody},
        {folder.link("to-unreadable", unreadable.slavePath()), OpenError::PermissionDenied, nobody},
        {groupOnly.slavePath(), OpenError::PermissionDenied, join}};
    for (const Case& c : cases) {
        usePorts("COM1=" + c.path);
        const std::string trace = traced([&] {
            auto control = makeControl();
            control->setPortNumber(1);
            withoutPermissionOverride([&] { control->setPortOpen(true); });
            EXPECT_FALSE(control->PortOpen()) << c.path;
            EXPECT_EQ(control->lastOpenFailure().error, c.error) << c.path;
            EXPECT_EQ(control->SendCommand(18, uint8_t{0}), 0);
        });
        EXPECT_THAT(trace, ::testing::HasSubstr("open COM1 " + c.path + " at 19200 failed: " + c.reason + "\n"));
    }
}

// --- commands ------------------------------------------------------------------

TEST_F(SerialControlTest, EachMemberSendsItsRequest) {
    auto control = openControl();
    // The text reply serves RequestVersion and 0x5A serves ReadPort. The rest get a single 1,
    // which must not leak into variables handed to the control.
    peer.setResponder([](const codec::Request& r) {
        if (r.cmd == 0x10) return PtyPeer::reply(r, 0, {'F', 'W', 'R', '-', 'K', '0', '9', '4', '1', ' ', 'V', '2'});
        if (r.cmd == 0x13) return PtyPeer::reply(r, 0, {0x5A});
        return PtyPeer::reply(r, 0, {1});
    });

    EXPECT_EQ(control->RequestVersion(0), 0);
    EXPECT_EQ(control->VersionText(), "FWR-K0941 V2");
    uint8_t port = 0;
    EXPECT_NE(control->ReadPort(0, port, 1), 0);
    EXPECT_EQ(port, 0x5A);
    EXPECT_NE(control->WritePort(0, 0xA5), 0);
    EXPECT_NE(control->AutoMode(), 0);
    bool on = true, off = false;
    EXPECT_NE(control->AutoMode(on), 0);
    EXPECT_NE(control->AutoMode(off), 0);
    // The reply carried a 1, yet the variable stays false: AutoMode sends the value it is given
    // and does not store the answer in it.
    EXPECT_FALSE(off);
    EXPECT_NE(control->SendCommand(18, uint8_t{5}), 0);
    EXPECT_NE(control->SendCommand(17, std::vector<uint8_t>{11, 1}), 0);

    // In the order of the calls above. ReadPort's last argument does not appear in its request,
    // and AutoMode without an argument sends no data at all.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> expected{
        {0x10, {0}}, {0x13, {0}}, {0x14, {0, 0xA5}}, {0x15, {}}, {0x15, {1}}, {0x15, {0}}, {18, {5}}, {17, {11, 1}}};
    const std::vector<codec::Request> seen = peer.requests();
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].cmd, expected[k].first) << k;
        EXPECT_EQ(seen[k].data, expected[k].second) << k;
        // Sequence numbers rise by one and wrap in a byte. If the first were 250, the seventh
        // request would carry 0, since 256 is cut to 8 bits.
        EXPECT_EQ(seen[k].seq, static_cast<uint8_t>(seen[0].seq + k)) << k;
    }
}

TEST_F(SerialControlTest, ReplyBytesOfSuccessAndOfRefusal) {
    auto control = openControl();
    EXPECT_EQ(control->ReplyByte(0), 0);  // no reply yet
    peer.setResponder([](const codec::Request& r) {
        // Command 18 succeeds with two data bytes; other commands are refused with status 3 and no
        // data.
        return r.cmd == 18 ? PtyPeer::reply(r, 0, {0xAB, 0xCD}) : PtyPeer::reply(r, 0x03);
    });

    EXPECT_EQ(control->SendCommand(18, uint8_t{2}), -1);
    // Position 0 is the command, 1 the status, and data starts at 2. Positions outside the reply
    // give 0, even at the limits of the integer type, so a 0 alone does not tell a data byte from
    // none.
    const std::vector<std::pair<int32_t, int32_t>> bytes{
        {0, 18}, {1, 0}, {2, 0xAB}, {3, 0xCD}, {4, 0}, {-1, 0}, {INT32_MAX, 0}, {INT32_MIN, 0}};
    for (const auto& [position, value] : bytes) EXPECT_EQ(control->ReplyByte(position), value) << position;

    // A refused command is an answer too: it fails, and its reply is the last one.
    EXPECT_EQ(control->SendCommand(17, std::vector<uint8_t>{3, 1}), 0);
    EXPECT_EQ(control->ReplyByte(0), 17);
    EXPECT_EQ(control->ReplyByte(1), 3);
    // The refusal had no data. The 0xAB of the earlier reply must not show through.
    EXPECT_EQ(control->ReplyByte(2), 0);
}

// A reply that says done but lacks the data its command answers with is
// malformed: the member fails, the reply is not kept as the last one (its
// missing byte would read as 0: the old control read such a pin as low and
// such an auto mode as off), and the trace says why. Commands that answer
// with no data are done without it.
TEST_F(SerialControlTest, ReplyTooShortForItsCommandFails) {
    peer.answerAll();
    uint8_t port = 0x77;
    bool on = true;
    const std::string trace = traced([&] {
        auto control = openControl();
        EXPECT_EQ(control->SendCommand(18, uint8_t{4}), 0);
        EXPECT_EQ(control->ReplyByte(0), 0);
        EXPECT_EQ(control->AutoMode(), 0);
        EXPECT_EQ(control->AutoMode(on), 0);
        EXPECT_EQ(control->ReadPort(0, port, 1), 0);
        EXPECT_LT(control->RequestVersion(0), 0);
        EXPECT_EQ(control->SendCommand(17, std::vector<uint8_t>{4, 1}), -1);
        EXPECT_EQ(control->WritePort(0, 0x0F), -1);
    });
    EXPECT_EQ(port, 0x77);
    for (const char* reply : {"CMD 18 malformed: 0 data bytes, 1 needed", "CMD 21 malformed: 0 data bytes, 1 needed",
                              "CMD 19 malformed: 0 data bytes, 1 needed"})
        EXPECT_NE(trace.find(reply), std::string::npos) << reply << "\n" << trace;
}

TEST_F(SerialControlTest, CommandsThatCannotBeFramedAreNeverSent) {
    auto control = openControl();
    peer.answerAll();
    // A command has to fit a byte and its data may be 76 bytes at most. The first three calls
    // break the first rule, the fourth the second by one byte.
    EXPECT_EQ(control->SendCommand(-1, uint8_t{0}), 0);
    EXPECT_EQ(control->SendCommand(256, uint8_t{0}), 0);
    EXPECT_EQ(control->SendCommand(INT16_MIN, std::vector<uint8_t>{}), 0);
    EXPECT_EQ(control->SendCommand(20, std::vector<uint8_t>(77, 1)), 0);
    // The edges that fit do go out.
    EXPECT_EQ(control->SendCommand(255, std::vector<uint8_t>(76, 1)), -1);
    EXPECT_EQ(control->SendCommand(0, std::vector<uint8_t>{}), -1);
    const std::vector<codec::Request> seen = peer.requests();
    // Six calls were made and two requests arrived, so the refused ones put nothing on the line.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].cmd, 255);
    EXPECT_EQ(seen[0].data.size(), 76u);
    EXPECT_EQ(seen[1].cmd, 0);
}

TEST_F(SerialControlTest, StaleRepliesAreSkippedForTheAwaitedOne) {
    auto control = openControl();
    peer.setResponder([](const codec::Request& r) {
        // Each of the two decoys differs from the awaited reply in one field, the sequence number
        // or the command, so a match on just one of them would take the wrong frame. The data byte
        // tells which was taken.
        codec::Request earlier = r;
        earlier.seq = static_cast<uint8_t>(r.seq - 1);
        codec::Request other = r;
        other.cmd = static_cast<uint8_t>(r.cmd + 1);
        return concat({PtyPeer::reply(earlier, 0, {0x11}), PtyPeer::reply(other, 0, {0x22}),
                       PtyPeer::reply(r, 0, {0x33})});
    });
    EXPECT_EQ(control->SendCommand(18, uint8_t{1}), -1);
    EXPECT_EQ(control->ReplyByte(2), 0x33);
}

TEST_F(SerialControlTest, NoiseBeforeTheReplyIsSkipped) {
    auto control = openControl();
    peer.setResponder([](const codec::Request& r) {
        std::vector<uint8_t> broken = PtyPeer::reply(r, 0, {0x44});
        // One flipped bit near the end damages an otherwise well-formed reply. If it were taken
        // all the same, the data byte would read 0x44.
        broken[broken.size() - 2] ^= 0x01;
        // The noise ends in a start byte, so the damaged frame's own start byte falls where a
        // length is expected. The receiver has to look for a new start inside what it took for a
        // frame.
        return concat({{0x00, 0xFF, 0x7E, 0x00, 0x7E, 0xFF, 0x13, 0x7E}, broken, PtyPeer::reply(r, 0, {0x55})});
    });
    EXPECT_EQ(control->SendCommand(18, uint8_t{1}), -1);
    EXPECT_EQ(control->ReplyByte(2), 0x55);
}

TEST_F(SerialControlTest, FloodOfNoiseLeavesTheControlWorking) {
    auto control = openControl("38400");
    // A fixed seed gives the same noise on every run.
    std::mt19937 random(7);
    // Far more than a pseudo-terminal buffers, so the sender is held up until the control reads.
    // That is why it writes from its own thread while this one runs the event loop.
    std::vector<uint8_t> noise(512 * 1024);
    // Start bytes in plenty, so the receiver keeps trying frames that fail.
    for (uint8_t& b : noise) b = random() % 4 == 0 ? 0x7E : static_cast<uint8_t>(random());

    std::atomic<bool> sent{false};
    std::thread writer([&] {
        peer.send(noise);
        sent = true;
    });
    const bool drained = processEventsUntil([&] { return sent.load(); }, 60s);
    writer.join();
    EXPECT_TRUE(drained);
    // "Sent" means handed over, not yet read. This lets the control take the tail before the
    // exchanges begin.
    processEventsFor(50ms);

    peer.setResponder([&](const codec::Request& r) {
        // Now 3000 bytes of noise come ahead of the reply within a call, where the control reads
        // while it waits.
        return concat({std::vector<uint8_t>(noise.begin(), noise.begin() + 3000), PtyPeer::reply(r, 0, {9})});
    });
    EXPECT_EQ(control->SendCommand(18, uint8_t{1}), -1);
    EXPECT_EQ(control->ReplyByte(2), 9);
    peer.answerAll({8});
    // A clean exchange afterwards shows that nothing of the noise is left to spoil the next reply.
    EXPECT_EQ(control->SendCommand(18, uint8_t{1}), -1);
    EXPECT_EQ(control->ReplyByte(2), 8);
}

TEST_F(SerialControlTest, SilentModuleFailsEveryMember) {
    auto control = openControl();
    // A recognisable value: a failed read must leave the caller's variable alone.
    uint8_t value = 0x77;
    bool on = true;
    EXPECT_EQ(control->SendCommand(18, uint8_t{1}), 0);
    // RequestVersion reports the other way round from the rest: 0 is success and a negative value
    // failure, while the other calls give 0 on failure.
    EXPECT_EQ(control->RequestVersion(0), -1);
    EXPECT_EQ(control->VersionText(), "");
    EXPECT_EQ(control->ReadPort(0, value, 1), 0);
    EXPECT_EQ(value, 0x77);
    EXPECT_EQ(control->WritePort(0, 1), 0);
    EXPECT_EQ(control->AutoMode(), 0);
    EXPECT_EQ(control->AutoMode(on), 0);
    EXPECT_TRUE(control->PortOpen());  // silence is no reason to close
    // Six calls, six requests: each was sent and then ran into its deadline. The wait is needed
    // because the peer's thread may record the last one late.
    EXPECT_TRUE(peer.waitForRequests(6));
}

TEST_F(SerialControlTest, FailedIdentityClearsTheText) {
    auto control = openControl();
    peer.setResponder([](const codec::Request& r) { return PtyPeer::reply(r, 0, {'A', ' ', 'B'}); });
    EXPECT_EQ(control->RequestVersion(0), 0);
    EXPECT_EQ(control->VersionText(), "A B");
    // The peer now refuses with status 1. A refusal must drop the old text just as silence does,
    // or a caller would see the identity of an earlier answer.
    peer.setResponder([](const codec::Request& r) { return PtyPeer::reply(r, 0x01); });
    EXPECT_LT(control->RequestVersion(0), 0);
    EXPECT_EQ(control->VersionText(), "");
}

TEST_F(SerialControlTest, ClosedPortSendsNothing) {
    SerialControl control;
    control.setPortNumber(1);
    // The peer would answer, so the failures below come from the closed port and not from silence.
    peer.answerAll({1});
    uint8_t value = 9;
    bool on = true;
    EXPECT_EQ(control.SendCommand(18, uint8_t{1}), 0);
    EXPECT_EQ(control.RequestVersion(0), -1);
    EXPECT_EQ(control.ReadPort(0, value, 1), 0);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(control.WritePort(0, 1), 0);
    EXPECT_EQ(control.AutoMode(), 0);
    EXPECT_EQ(control.AutoMode(on), 0);
    EXPECT_FALSE(control.PortOpen());
    EXPECT_TRUE(peer.requests().empty());
}

// A module that reads nothing while the port is open (kept off the
// processor, say) still gets what was written before the close: the switch
// of its auto mode back on, and the one more ask that a switch nobody
// answered earns, both whole once it reads, the one more before the close.
TEST_F(SerialControlTest, AutoModeOnLeftUnansweredIsAskedOnceMoreAndReachesTheModuleAfterTheClose) {
    UnreadPeer module;
    ASSERT_TRUE(module.ok());
    usePorts("COM2=" + module.slavePath());
    const std::string trace = traced([&] {
        auto control = makeControl(1);
        control->setPortNumber(2);
        control->setPortOpen(true);
        ASSERT_TRUE(control->PortOpen());
        bool on = true;
        EXPECT_EQ(control->AutoMode(on), 0);
        control->setPortOpen(false);
    });
    EXPECT_THAT(trace, ::testing::HasSubstr("asking once more before the port closes"));

    // What the module finds once it reads: everything, then the hang-up.
    const std::vector<uint8_t> bytes = module.readAll();
    codec::FrameDecoder decoder;
    decoder.feed(bytes, 0);
    std::vector<codec::Request> requests;
    while (const auto body = decoder.next())
        if (const auto message = codec::parseBody(*body))
            if (const auto* request = std::get_if<codec::Request>(&*message)) requests.push_back(*request);
    ASSERT_EQ(requests.size(), 2u) << Trace::hex(bytes);
    for (const codec::Request& request : requests) {
        EXPECT_EQ(request.cmd, protocol::cmd::AutoMode);
        EXPECT_EQ(request.data, std::vector<uint8_t>{1});
    }
    EXPECT_EQ(requests[1].seq, static_cast<uint8_t>(requests[0].seq + 1));
}

// Written just before the close, and read by the module only after it: the
// bytes are the module's all the same. (Dropping the output at the close
// lost them whenever the system had not passed them on yet.)
TEST(PortLineClose, WhatWasWrittenReachesTheLineEvenWhenNobodyHasReadItYet) {
    const std::vector<uint8_t> frame = codec::encode(codec::Request{7, protocol::cmd::AutoMode, {1}});
    for (int round = 0; round < 50; ++round) {
        UnreadPeer module;
        ASSERT_TRUE(module.ok());
        {
            std::unique_ptr<PortLine> line = makePortLine();
            ASSERT_TRUE(line->open(module.slavePath(), 19200).ok());
            ASSERT_TRUE(line->write(frame));
            line->close();
        }
        ASSERT_EQ(module.readAll(), frame) << "round " << round;
    }
}

// --- interrupts ----------------------------------------------------------------

// Each interrupt is raised with the pin its event named, in the order they came.
TEST_F(SerialControlTest, InterruptDuringACallIsRaisedOnlyFromTheEventLoop) {
    auto control = openControl();
    std::vector<std::optional<uint8_t>> pins;
    control->setOnIRQ([&] { pins.push_back(control->interruptPin()); });
    peer.setResponder([](const codec::Request& r) {
        // One interrupt arrives ahead of the reply and one behind it, so the first is read while
        // the call still waits.
        return concat({PtyPeer::interrupt(4), PtyPeer::reply(r, 0, {1}), PtyPeer::interrupt(5)});
    });
    EXPECT_EQ(control->SendCommand(18, uint8_t{4}), -1);
    // The handler must not run inside a call, where it could start another command in the middle
    // of the exchange.
    EXPECT_TRUE(pins.empty());
    EXPECT_TRUE(processEventsUntil([&] { return pins.size() == 2; }));
    // Gives an interrupt raised twice the time to show.
    processEventsFor(50ms);
    EXPECT_EQ(pins, (std::vector<std::optional<uint8_t>>{4, 5}));
    EXPECT_EQ(control->interruptPin(), std::nullopt);  // only while one is raised
}

TEST_F(SerialControlTest, InterruptWhileIdleIsRaised) {
    auto control = openControl();
    std::vector<std::optional<uint8_t>> pins;
    control->setOnIRQ([&] { pins.push_back(control->interruptPin()); });
    // The stray start byte sits right before the second interrupt, which must still be found. Its
    // pin 0 also has to stay distinct from no pin.
    peer.send(concat({PtyPeer::interrupt(11), {0x00, 0x7E}, PtyPeer::interrupt(0)}));
    EXPECT_TRUE(processEventsUntil([&] { return pins.size() == 2; }));
    EXPECT_EQ(pins, (std::vector<std::optional<uint8_t>>{11, 0}));
}

TEST_F(SerialControlTest, InterruptsBeyondThePendingCapAreDropped) {
    // Each call brings 1000 interrupts ahead of its reply. Nothing is raised
    // while the event loop does not run, so the second call meets the cap.
    // The calls must get their replies, however slowly a loaded machine
    // passes 7000 bytes: a generous stretch, which costs nothing once the
    // reply is in.
    auto control = openControl("19200", 100);
    int raised = 0;
    control->setOnIRQ([&] { ++raised; });
    peer.setResponder([](const codec::Request& r) {
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 1000; ++k) {
            const std::vector<uint8_t> event = PtyPeer::interrupt(static_cast<uint8_t>(k % 12));
            bytes.insert(bytes.end(), event.begin(), event.end());
        }
        return concat({bytes, PtyPeer::reply(r, 0, {1})});
    });
    EXPECT_EQ(control->AutoMode(), -1);
    EXPECT_EQ(control->AutoMode(), -1);
    EXPECT_TRUE(processEventsUntil([&] { return raised >= SerialControl::MaxPendingInterrupts; }));
    processEventsFor(100ms);
    EXPECT_EQ(raised, SerialControl::MaxPendingInterrupts);

    // Once they are raised there is room again.
    peer.send(PtyPeer::interrupt(3));
    EXPECT_TRUE(processEventsUntil([&] { return raised == SerialControl::MaxPendingInterrupts + 1; }));
}

TEST_F(SerialControlTest, InterruptBehindAnUnfinishedNoiseFrameIsRaisedWhileIdle) {
    auto control = openControl();
    int raised = 0;
    control->setOnIRQ([&] { ++raised; });
    // A start byte whose LEN claims the next 80 bytes swallows the interrupt,
    // and nothing follows that would finish or break that frame.
    peer.send(concat({{0x7E, 80}, PtyPeer::interrupt(6)}));
    // No further byte arrives to wake the receiver, so the unfinished frame has to be given up
    // after a lapse of time and its bytes searched again.
    EXPECT_TRUE(processEventsUntil([&] { return raised == 1; }));
}

TEST_F(SerialControlTest, HandlerRemovedBeforeDeliveryMeansNothingRuns) {
    auto control = openControl();
    int raised = 0;
    control->setOnIRQ([&] { ++raised; });
    peer.setResponder([](const codec::Request& r) { return concat({PtyPeer::interrupt(4), PtyPeer::reply(r, 0, {1})}); });
    EXPECT_EQ(control->AutoMode(), -1);
    control->setOnIRQ(nullptr);
    processEventsFor(100ms);
    EXPECT_EQ(raised, 0);

    // Nor once the control itself is gone with interrupts still queued.
    control->setOnIRQ([&] { ++raised; });
    EXPECT_EQ(control->AutoMode(), -1);
    control.reset();
    processEventsFor(100ms);
    EXPECT_EQ(raised, 0);
}

// --- a device that goes away -----------------------------------------------------

TEST_F(SerialControlTest, VanishedDeviceFailsCleanlyAndANewOneWorks) {
    // The port is known by a name of the test's own, which goes with the
    // device: a freed pseudo-terminal number soon belongs to someone else.
    TempFolder folder;
    usePorts("COM1=" + folder.link("com1", peer.slavePath()));
    auto control = openControl();
    peer.answerAll({1});
    EXPECT_EQ(control->AutoMode(), -1);
    // Closing the master side hangs up the slave, as unplugging an adapter would.
    peer.closeMaster();
    folder.remove("com1");

    // Three failing calls and the idle time must fit into 5 s of real time, so a dead line has to
    // fail by itself rather than run into the stretched deadline each time.
    const auto start = std::chrono::steady_clock::now();
    uint8_t value = 0;
    EXPECT_EQ(control->SendCommand(18, uint8_t{1}), 0);
    EXPECT_EQ(control->ReadPort(0, value, 1), 0);
    EXPECT_EQ(control->RequestVersion(0), -1);
    // No one asked for the close: the failed call noticed the hang-up and closed the port.
    EXPECT_FALSE(control->PortOpen());
    processEventsFor(50ms);  // the idle reader sees the hang-up too
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // Reopening the old name fails; a device plugged in under it works.
    control->setPortOpen(true);
    EXPECT_FALSE(control->PortOpen());
    PtyPeer next;
    next.answerAll({2});
    folder.link("com1", next.slavePath());
    // Starting at index 0 takes the table anew, before the number is chosen again.
    int16_t index = 0;
    EXPECT_EQ(control->PortNameAt(index), "COM1");
    control->setPortNumber(1);
    control->setPortOpen(true);
    EXPECT_TRUE(control->PortOpen());
    EXPECT_EQ(control->AutoMode(), -1);
    // The new peer answers 2 where the old one answered 1, so this reply came from the new device.
    EXPECT_EQ(control->ReplyByte(2), 2);
}

TEST_F(SerialControlTest, DeviceVanishingWhileIdleIsNoticed) {
    auto control = openControl();
    peer.closeMaster();
    // No command is sent, so it is the reading from the event loop that has to notice the hang-up.
    processEventsFor(50ms);
    EXPECT_FALSE(control->PortOpen());
}

// --- diagnostics -----------------------------------------------------------------

TEST_F(SerialControlTest, TraceNamesTablesOpensFailuresAndFrames) {
    // One usable entry, one whose device is missing and one with a relative path, so that the
    // table line, an open failure and an ignored entry all get traced.
    usePorts("COM1=" + peer.slavePath() + ",COM2=/nowhere/gone,COM3=pts/0");
    peer.answerAll({7});
    const std::string trace = traced([&] {
        auto control = makeControl();
        int16_t index = 0;
        // Called for its effect: it takes the table, and with that traces it.
        control->PortNameAt(index);
        control->setPortNumber(2);
        control->setPortOpen(true);
        control->setPortNumber(1);
        control->setPortOpen(true);
        SerialControl other;
        other.setPortNumber(1);
        // COM1 is still held by the first control, which gives the busy line.
        other.setPortOpen(true);
        control->SendCommand(18, uint8_t{3});
        control->setPortOpen(false);
    });
    // Looks for each piece anywhere in the trace; the order of the lines is not checked.
    for (const std::string& expected :
         {"port table (ZD6AX_PORTS): COM1=" + peer.slavePath() + ", COM2=/nowhere/gone",
          std::string("port table entry ignored: COM3=pts/0: not an absolute path"),
          std::string("open COM2 /nowhere/gone at 19200 failed: missing"), "open COM1 " + peer.slavePath() + " at 19200",
          "open COM1 " + peer.slavePath() + " at 19200 failed: busy", std::string("tx 7E 04 01"),
          std::string("rx 7E 05 02"), "close COM1 " + peer.slavePath() + ": on request"})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << "\n--- trace:\n" << trace;
}

TEST_F(SerialControlTest, TraceIsOffByDefault) {
    peer.answerAll();
    ::testing::internal::CaptureStderr();
    {
        // Created and destroyed while the capture runs, so that output from opening and closing
        // would be caught as well.
        auto control = openControl();
        control->AutoMode();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
