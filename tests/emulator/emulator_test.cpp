#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

#include "control/frame_codec.h"
#include "tests/support/emulator_process.h"
#include "emulator/module.h"
#include "emulator/pty_line.h"
#include "tests/support/pty_client.h"

// The emulator as a child process, reached through its pty with plain termios.
// Deadlines are generous: the machine may be busy, and only an answer that
// must not come is waited for with a short fixed window.

using namespace codec;
using namespace protocol;
using Bytes = std::vector<uint8_t>;
using Ms = std::chrono::milliseconds;
using ::testing::HasSubstr;

namespace {

constexpr Ms Answer{3000};
constexpr Ms NoAnswer{300};

std::filesystem::path scratchDir() {
    auto dir = std::filesystem::temp_directory_path() / ("tarvolin-emu-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

std::optional<Message> exchange(PtyClient& client, uint8_t seq, uint8_t cmd, Bytes data, Ms timeout = Answer) {
    if (!client.send(encode(Request{seq, cmd, std::move(data)}))) return std::nullopt;
    auto body = client.readBody(timeout);
    if (!body) return std::nullopt;
    return parseBody(*body);
}

std::optional<Reply> reply(PtyClient& client, uint8_t seq, uint8_t cmd, Bytes data = {}) {
    auto m = exchange(client, seq, cmd, std::move(data));
    if (!m || !std::holds_alternative<Reply>(*m)) return std::nullopt;
    return std::get<Reply>(*m);
}

class Emulator : public ::testing::Test {
protected:
    void start(std::vector<std::string> args, int clientBaud) {
        emu = std::make_unique<EmulatorProcess>(TARVOLIN_EMULATOR_BINARY, std::move(args));
        ASSERT_TRUE(emu->start());
        ASSERT_TRUE(client.open(emu->slavePath(), clientBaud));
    }
    std::unique_ptr<EmulatorProcess> emu;
    PtyClient client;
};

}  // namespace

TEST_F(Emulator, AnswersIdentityAndLogsTheRequest) {
    start({"--model", "TKV350", "--speed", "9600"}, 9600);
    auto r = reply(client, 7, cmd::Identity, {0});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Reply{7, cmd::Identity, status::Done, {'F', 'W', 'R', '-', 'K', '0', '9', '2', '5', ' ', 'V', '2', '.', '0', '4'}}));
    EXPECT_TRUE(emu->waitForLine("REQ seq=7 cmd=0x10 data=00"));

    // SEQ wraps like any byte and is copied as it came.
    r = reply(client, 255, cmd::AutoMode);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seq, 255);
    EXPECT_EQ(r->data, Bytes{1});
}

TEST_F(Emulator, IdentityTextCanBeOverridden) {
    start({"--identity", "FWR-X9999 V0.01", "--speed", "38400"}, 38400);
    auto r = reply(client, 1, cmd::Identity, {0});
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r->data.begin(), r->data.end()), "FWR-X9999 V0.01");
}

TEST_F(Emulator, HearsNothingAtAnotherSpeed) {
    start({"--speed", "9600"}, 19200);
    EXPECT_FALSE(exchange(client, 1, cmd::Identity, {0}, NoAnswer));
    // The bytes did arrive; they were heard as noise.
    auto ignored = emu->waitForLine("IGNORED ");
    ASSERT_TRUE(ignored);
    EXPECT_THAT(*ignored, HasSubstr("speed=19200"));
    ASSERT_TRUE(client.setSpeed(38400));
    EXPECT_FALSE(exchange(client, 2, cmd::Identity, {0}, NoAnswer));
    ASSERT_TRUE(client.setSpeed(9600));
    EXPECT_TRUE(reply(client, 3, cmd::Identity, {0}));
    EXPECT_FALSE(emu->waitForLine("REQ seq=1", Ms(0)));
}

TEST_F(Emulator, AutoModeGuardsThePins) {
    start({"--speed", "19200"}, 19200);
    auto r = reply(client, 1, cmd::PinWrite, {3, 1});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status::RefusedInAutoMode);
    r = reply(client, 2, cmd::AutoMode, {0});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, Bytes{0});
    EXPECT_TRUE(emu->waitForLine("AUTOMODE off"));
    r = reply(client, 3, cmd::PinWrite, {3, 1});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status::Done);
    EXPECT_TRUE(emu->waitForLine("PIN 3 1"));
    r = reply(client, 4, cmd::PinRead, {3});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, Bytes{1});
}

TEST_F(Emulator, CommandsShapeTheAnswers) {
    start({"--speed", "38400"}, 38400);

    emu->command("irq 9");
    ASSERT_TRUE(emu->waitForLine("IRQ 9"));
    auto body = client.readBody(Answer);
    ASSERT_TRUE(body);
    EXPECT_EQ(parseBody(*body), Message(Event{event::Interrupt, {9}}));

    emu->command("drive 6 1");
    ASSERT_TRUE(emu->waitForLine("DRIVE 6 1"));
    auto r = reply(client, 1, cmd::PinRead, {6});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, Bytes{1});

    emu->command("refuse on");
    ASSERT_TRUE(emu->waitForLine("REFUSE on"));
    r = reply(client, 2, cmd::Identity, {0});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status::UnknownCommand);
    emu->command("refuse off");
    ASSERT_TRUE(emu->waitForLine("REFUSE off"));

    emu->command("garble on");
    ASSERT_TRUE(emu->waitForLine("GARBLE on"));
    EXPECT_FALSE(exchange(client, 3, cmd::Identity, {0}, NoAnswer));
    emu->command("garble off");
    ASSERT_TRUE(emu->waitForLine("GARBLE off"));

    emu->command("silent on");
    ASSERT_TRUE(emu->waitForLine("SILENT on"));
    EXPECT_FALSE(exchange(client, 4, cmd::Identity, {0}, NoAnswer));
    EXPECT_TRUE(emu->waitForLine("REQ seq=4"));  // heard, but not answered
    emu->command("silent off");
    ASSERT_TRUE(emu->waitForLine("SILENT off"));

    // A late answer never comes early, and does come.
    emu->command("late 600");
    ASSERT_TRUE(emu->waitForLine("LATE 600"));
    ASSERT_TRUE(client.send(encode(Request{5, cmd::AutoMode, {}})));
    EXPECT_FALSE(client.readBody(NoAnswer));
    body = client.readBody(Answer);
    ASSERT_TRUE(body);
    EXPECT_EQ(parseBody(*body), Message(Reply{5, cmd::AutoMode, status::Done, {1}}));

    emu->command("bogus 1");
    EXPECT_TRUE(emu->waitForLine("ERROR unknown command: bogus 1"));
    emu->command("irq");
    EXPECT_TRUE(emu->waitForLine("ERROR usage irq <pin>: irq"));
    emu->command("silent maybe");
    EXPECT_TRUE(emu->waitForLine("ERROR on or off: silent maybe"));
    emu->command("drive 12 1");
    EXPECT_TRUE(emu->waitForLine("ERROR pin 0 to 11: drive 12 1"));
}

TEST_F(Emulator, NoiseDoesNotStopTheLink) {
    start({"--speed", "38400"}, 38400);
    emu->command("noise 300");
    ASSERT_TRUE(emu->waitForLine("NOISE 300"));
    // Our own noise towards the module, with a request behind it.
    Bytes junk(200, 0x7E);
    junk[1] = 80;
    ASSERT_TRUE(client.send(junk));
    auto r = reply(client, 9, cmd::PortRead, {0});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seq, 9);
}

// What lies between the module and the host, switched while it runs: stray
// bytes come and stop, replies come whole behind an adapter, and a wrong
// setting is named.
TEST_F(Emulator, LineConditionsSwitchWhileItRuns) {
    start({"--speed", "38400", "--adapter-latency", "16"}, 38400);
    auto r = reply(client, 1, cmd::PinRead, {4});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, Bytes{pins::Released});

    emu->command("trickle 5");
    ASSERT_TRUE(emu->waitForLine("TRICKLE 5"));
    EXPECT_FALSE(client.readRaw(NoAnswer).empty());
    r = reply(client, 2, cmd::PinRead, {4});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seq, 2);
    emu->command("trickle 0");
    ASSERT_TRUE(emu->waitForLine("TRICKLE 0"));
    client.readRaw(Ms(1000));  // what the adapter still held
    EXPECT_TRUE(client.readRaw(NoAnswer).empty());

    emu->command("noise-rate 2000");
    ASSERT_TRUE(emu->waitForLine("NOISE-RATE 2000"));
    r = reply(client, 3, cmd::PinRead, {4});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->seq, 3);
    emu->command("noise-rate 0");
    emu->command("adapter-latency 0");
    EXPECT_TRUE(emu->waitForLine("ADAPTER-LATENCY 0"));

    emu->command("adapter-latency 300");
    EXPECT_TRUE(emu->waitForLine("ERROR latency 0 to 255 ms: adapter-latency 300"));
    emu->command("trickle");
    EXPECT_TRUE(emu->waitForLine("ERROR usage trickle <ms>: trickle"));
}

TEST_F(Emulator, ClientMayCloseAndComeBackWithoutStaleBytes) {
    start({"--speed", "9600"}, 9600);
    ASSERT_TRUE(reply(client, 1, cmd::Identity, {0}));
    client.close();
    ASSERT_TRUE(emu->waitForLine("CLIENT closed"));
    emu->command("irq 2");
    EXPECT_TRUE(emu->waitForLine("DROPPED IRQ 2"));
    ASSERT_TRUE(client.open(emu->slavePath(), 9600));
    EXPECT_TRUE(client.readRaw(NoAnswer).empty());
    EXPECT_TRUE(reply(client, 2, cmd::Identity, {0}));
}

// A client that closes and opens again straight away, many times over: every
// arrival is noticed, however it falls against the emulator's tidying up
// after the last client.
TEST_F(Emulator, NoticesEveryReturnOfAClient) {
    start({"--speed", "38400"}, 38400);
    for (uint8_t seq = 0; seq < 30; ++seq) {
        SCOPED_TRACE(static_cast<int>(seq));
        auto r = reply(client, seq, cmd::PortRead, {0});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->seq, seq);
        client.close();
        if (seq % 3 == 0) {
            ASSERT_TRUE(emu->waitForLine("CLIENT closed"));
        }
        ASSERT_TRUE(client.open(emu->slavePath(), 38400));
    }
}

// The tidying up after a client has left, on the line alone, so that a new
// client can be put exactly between its leaving and the tidying. Whatever the
// old client left unread or unheard goes; whatever the new one wrote stays.
TEST(PtyLineTidying, DropsWhatTheOldClientLeftAndKeepsWhatTheNewOneWrote) {
    const Bytes old{0x7E, 0x05, 0x01};  // the start of a request, cut off
    const Bytes request = encode(Request{1, cmd::Identity, {0}});
    const Bytes stale{0x7E, 0x06, 0x02, 0x30};  // the module's, never read
    struct Case {
        const char* name;
        bool returnsFirst;  // the new client opens and writes before the tidying
    };
    for (const Case c : {Case{"new client after the tidying", false}, Case{"new client before it", true}}) {
        SCOPED_TRACE(c.name);
        PtyLine line;
        std::string error;
        ASSERT_TRUE(line.open(38400, error)) << error;
        PtyClient client;
        ASSERT_TRUE(client.open(line.slavePath(), 38400));
        ASSERT_TRUE(client.send(old));
        ASSERT_EQ(line.writeSome(stale.data(), stale.size()), static_cast<long>(stale.size()));
        client.close();
        ASSERT_FALSE(line.clientPresent());

        if (c.returnsFirst) {
            ASSERT_TRUE(client.open(line.slavePath(), 38400));
            ASSERT_TRUE(client.send(request));
        }
        const Bytes kept = line.discardUnread();
        if (c.returnsFirst) {
            // Old and new cannot be told apart: all of it is kept.
            Bytes both = old;
            both.insert(both.end(), request.begin(), request.end());
            EXPECT_EQ(kept, both);
        } else {
            EXPECT_TRUE(kept.empty());
            ASSERT_TRUE(client.open(line.slavePath(), 38400));
            ASSERT_TRUE(client.send(request));
            uint8_t buffer[64];
            long n = -1;
            const auto deadline = std::chrono::steady_clock::now() + Answer;
            while ((n = line.readSome(buffer, sizeof buffer)) < 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(Ms(5));
            ASSERT_GT(n, 0);
            EXPECT_EQ(Bytes(buffer, buffer + n), request);
        }
        EXPECT_TRUE(client.readRaw(NoAnswer).empty());
    }
}

// With --pace-input a request is heard only once its bytes have crossed the
// line: the reply cannot start before every byte sent ahead of it, and then
// the reply's own first byte, has had its ten bit times. Only lower bounds,
// which a busy machine cannot break.
TEST_F(Emulator, PacedInputHearsARequestAfterItsWireTime) {
    struct Case {
        int baud;
        size_t noiseAhead;  // bytes without a start byte, sent in front
    };
    for (const Case c : {Case{9600, 0}, Case{19200, 0}, Case{38400, 120}}) {
        SCOPED_TRACE(c.baud);
        start({"--speed", std::to_string(c.baud), "--pace-input"}, c.baud);
        Bytes out(c.noiseAhead, 0x00);
        const Bytes request = encode(Request{4, cmd::PinRead, {5}});
        out.insert(out.end(), request.begin(), request.end());
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(client.send(out));
        auto body = client.readBody(Answer);
        ASSERT_TRUE(body);
        EXPECT_EQ(parseBody(*body), Message(Reply{4, cmd::PinRead, status::Done, {pins::Released}}));

        const double byteMs = 10'000.0 / c.baud;
        const auto since = [&](auto t) { return std::chrono::duration<double, std::milli>(t - sent).count(); };
        EXPECT_GE(since(client.firstByteAt()), static_cast<double>(out.size() + 1) * byteMs);
        EXPECT_GE(since(client.lastByteAt()), static_cast<double>(out.size() + body->size() + FrameOverhead) * byteMs);
        EXPECT_TRUE(emu->waitForLine("REQ seq=4 cmd=0x12 data=05"));
    }
}

// A long request that reaches the pty in two writes is still one frame to a
// receiver that hears each byte at its time on the line: the second part
// follows the first without a gap, however long it takes to cross.
// The pause between the writes stays well inside the gap (20 ms) only while
// the machine lets this test and the emulator run: one held up between the
// writes for longer makes a real gap on the line, which the module rightly
// hears as a broken frame. Such a try is made again; a module that never
// hears a split request whole fails every try.
TEST_F(Emulator, PacedInputHearsARequestSplitAcrossWritesWhole) {
    start({"--speed", "9600", "--pace-input"}, 9600);
    const Bytes request = encode(Request{6, 0x30, Bytes(codec::MaxData, 0x55)});
    std::optional<std::vector<uint8_t>> body;
    for (int tries = 0; tries < 4 && !body; ++tries) {
        ASSERT_TRUE(client.send(Bytes(request.begin(), request.begin() + 2)));
        std::this_thread::sleep_for(Ms(5));
        ASSERT_TRUE(client.send(Bytes(request.begin() + 2, request.end())));
        body = client.readBody(Answer);
    }
    ASSERT_TRUE(body);
    EXPECT_EQ(parseBody(*body), Message(Reply{6, 0x30, status::UnknownCommand, {}}));
}

// Paced input is held back, not swallowed: a client that writes faster than
// the line carries soon finds its writes waiting, as behind a real line. What
// was held goes with the client.
TEST_F(Emulator, PacedInputHoldsAFloodBack) {
    start({"--speed", "9600", "--pace-input"}, 9600);
    // A megabyte without a start byte; the line carries 960 bytes a second.
    EXPECT_FALSE(client.send(Bytes(1 << 20, 0x00)));
    client.close();
    ASSERT_TRUE(emu->waitForLine("CLIENT closed"));
    ASSERT_TRUE(client.open(emu->slavePath(), 9600));
    EXPECT_TRUE(reply(client, 1, cmd::Identity, {0}));
}

TEST(EmulatorLifecycle, PublishesItsLinkAndRemovesItOnEveryWayOut) {
    const auto dir = scratchDir();
    const auto link = dir / "com3";
    std::filesystem::create_symlink(dir / "gone", link);  // stale, from an earlier run

    for (const char* way : {"quit", "eof", "sigterm", "sigint"}) {
        SCOPED_TRACE(way);
        std::vector<std::string> args{"--link", link.string()};
        EmulatorProcess emu(TARVOLIN_EMULATOR_BINARY, args);
        ASSERT_TRUE(emu.start());
        ASSERT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), emu.slavePath());
        PtyClient client;
        ASSERT_TRUE(client.open(link.string(), 19200));
        EXPECT_TRUE(reply(client, 1, cmd::Identity, {0}));

        const std::string w = way;
        if (w == "quit") emu.command("quit");
        if (w == "eof") emu.closeInput();
        if (w == "sigterm") emu.signal(SIGTERM);
        if (w == "sigint") emu.signal(SIGINT);
        EXPECT_EQ(emu.wait(Ms(5000)), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
        // Leave a stale one again for the next round.
        std::filesystem::create_symlink(dir / "gone", link);
    }
    std::filesystem::remove_all(dir);
}

TEST(EmulatorLifecycle, StaysAfterEndOfInputWhenAsked) {
    EmulatorProcess emu(TARVOLIN_EMULATOR_BINARY, {"--stay", "--silent"});
    ASSERT_TRUE(emu.start());
    emu.closeInput();
    EXPECT_FALSE(emu.wait(Ms(300)));
    PtyClient client;
    ASSERT_TRUE(client.open(emu.slavePath(), 19200));
    EXPECT_FALSE(exchange(client, 1, cmd::Identity, {0}, NoAnswer));  // started silent
    EXPECT_TRUE(emu.waitForLine("REQ seq=1"));
    emu.signal(SIGTERM);
    EXPECT_EQ(emu.wait(Ms(5000)), 0);
}

// An emulator nobody talks to sleeps: no wake-up over a second with no
// client, with a client that keeps the port open and says nothing, and after
// a client has gone. Counted as the kernel counts the times it went to sleep,
// so a busy machine does not change the figure.
TEST(EmulatorLifecycle, SleepsWhileNothingHappens) {
    EmulatorProcess emu(TARVOLIN_EMULATOR_BINARY, {"--speed", "19200"});
    ASSERT_TRUE(emu.start());
    const std::string status = "/proc/" + std::to_string(emu.pid()) + "/status";
    auto sleeps = [&] {
        std::ifstream in(status);
        for (std::string key; in >> key;) {
            if (key == "voluntary_ctxt_switches:") {
                long n = -1;
                in >> n;
                return n;
            }
        }
        return -1L;
    };
    auto wakeUpsOverASecond = [&] {
        std::this_thread::sleep_for(Ms(100));  // let the last event settle
        const long before = sleeps();
        std::this_thread::sleep_for(Ms(1000));
        const long after = sleeps();
        EXPECT_GE(before, 0) << "cannot read " << status;
        return after - before;
    };
    EXPECT_LE(wakeUpsOverASecond(), 1) << "no client yet";

    PtyClient client;
    ASSERT_TRUE(client.open(emu.slavePath(), 19200));
    ASSERT_TRUE(reply(client, 1, cmd::Identity, {0}));
    EXPECT_LE(wakeUpsOverASecond(), 1) << "an idle client";

    client.close();
    ASSERT_TRUE(emu.waitForLine("CLIENT closed"));
    EXPECT_LE(wakeUpsOverASecond(), 1) << "the client has gone";

    // And it still notices the next one.
    ASSERT_TRUE(client.open(emu.slavePath(), 19200));
    EXPECT_TRUE(reply(client, 2, cmd::Identity, {0}));
}
