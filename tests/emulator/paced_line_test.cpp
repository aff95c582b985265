#include "emulator/paced_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "control/frame_codec.h"
#include "tests/support/pty_client.h"

// What lies between the module and the host, on the emulator's line itself:
// the line runs on times the test hands it, so a tick of the adapter's timer
// or a byte of noise falls exactly where the test says, and a client reads
// what the line wrote to the pty by then.

namespace {

using Bytes = std::vector<uint8_t>;
using emulator::LineConditions;
using emulator::PacedLine;

constexpr int64_t Ms = 1'000'000;

class LineBetween : public ::testing::Test {
protected:
    // A line at `baud` with a client at the same speed, its clock at t0.
    void open(int baud, const LineConditions& conditions) {
        line = std::make_unique<PacedLine>(baud, false, [](const Bytes&, int64_t) {});
        std::string error;
        ASSERT_TRUE(line->open(error)) << error;
        ASSERT_TRUE(client.open(line->slavePath(), baud));
        line->pollEntry();  // notices the client
        byteNs = 10'000'000'000LL / baud;
        line->setConditions(conditions, t0);
    }
    // What the client can read now, the line having written it: at least
    // `expected` bytes, however long the system takes to hand them over (a
    // busy machine), and whatever else is there.
    Bytes arrived(size_t expected = 0) {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (out.size() < expected && std::chrono::steady_clock::now() < deadline)
            append(out, client.readRaw(std::chrono::milliseconds(2)));
        append(out, client.readRaw(std::chrono::milliseconds(2)));
        return out;
    }
    // Everything the line has written, once the client hears nothing more.
    Bytes drained() {
        Bytes out;
        for (Bytes more; !(more = client.readRaw(std::chrono::milliseconds(20))).empty();) append(out, more);
        return out;
    }
    // Runs the line from `from` to `to` in steps, as its wake-ups would, and
    // returns what arrived, in order (read often enough for the pty's buffer).
    Bytes run(int64_t from, int64_t to, int64_t step) {
        Bytes out;
        int64_t readAt = from;
        for (int64_t now = from; now <= to; now += step) {
            line->advance(now);
            if (now - readAt >= 100 * Ms) {
                append(out, arrived());
                readAt = now;
            }
        }
        line->advance(to);
        append(out, drained());
        return out;
    }
    static void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

    const int64_t t0 = PacedLine::nowNs();
    int64_t byteNs = 0;
    std::unique_ptr<PacedLine> line;
    PtyClient client;
};

LineConditions adapter(int64_t ms) {
    LineConditions c;
    c.adapterLatencyMs = ms;
    return c;
}
LineConditions noise(long rate) {
    LineConditions c;
    c.noiseRate = rate;
    return c;
}
LineConditions trickle(int64_t ms, Bytes bytes = {}) {
    LineConditions c;
    c.trickleMs = ms;
    c.trickleBytes = std::move(bytes);
    return c;
}

const Bytes Reply = codec::encode(codec::Reply{7, 0x12, 0, {1}});  // 9 bytes

bool contains(const Bytes& stream, const Bytes& part) {
    return std::search(stream.begin(), stream.end(), part.begin(), part.end()) != stream.end();
}

}  // namespace

TEST_F(LineBetween, NativePortPassesEachByteOnAsItHasCrossed) {
    open(38400, {});
    line->send(Reply, "REP", t0);
    line->advance(t0 + 3 * byteNs);
    EXPECT_EQ(arrived(3), Bytes(Reply.begin(), Reply.begin() + 3));
    line->advance(t0 + 9 * byteNs);
    EXPECT_EQ(arrived(6), Bytes(Reply.begin() + 3, Reply.end()));
}

TEST_F(LineBetween, AdapterHoldsBytesUntilItsTimerTicks) {
    open(38400, adapter(16));
    line->send(Reply, "REP", t0 + 1 * Ms);
    // Crossed after 3.3 ms, held until the tick at 16 ms, then all at once.
    line->advance(t0 + 4 * Ms);
    EXPECT_TRUE(arrived().empty());
    EXPECT_EQ(line->nextWakeNs(), t0 + 16 * Ms);
    line->advance(t0 + 16 * Ms - 1);
    EXPECT_TRUE(arrived().empty());
    line->advance(t0 + 16 * Ms);
    EXPECT_EQ(arrived(Reply.size()), Reply);

    // A reply across a tick reaches the host in two bursts, 16 ms apart.
    line->send(Reply, "REP", t0 + 32 * Ms - 4 * byteNs);
    EXPECT_EQ(run(t0 + 17 * Ms, t0 + 32 * Ms, byteNs / 4), Bytes(Reply.begin(), Reply.begin() + 4));
    EXPECT_TRUE(run(t0 + 32 * Ms + 1, t0 + 48 * Ms - 1, byteNs / 4).empty());
    line->advance(t0 + 48 * Ms);
    EXPECT_EQ(arrived(5), Bytes(Reply.begin() + 4, Reply.end()));
}

TEST_F(LineBetween, AdapterSendsAFullPacketAtOnceAndStartsItsTimerAgain) {
    open(38400, adapter(255));
    Bytes burst(100);
    for (size_t k = 0; k < burst.size(); ++k) burst[k] = static_cast<uint8_t>(k);
    line->send(burst, "NOISE 100", t0);
    const int64_t step = byteNs / 4;
    EXPECT_TRUE(run(t0, t0 + 62 * byteNs - 1, step).empty());
    line->advance(t0 + 62 * byteNs);
    EXPECT_EQ(arrived(62), Bytes(burst.begin(), burst.begin() + 62));
    // The rest waits for a whole period after the full packet went.
    const int64_t tick = t0 + 62 * byteNs + 255 * Ms;
    EXPECT_TRUE(run(t0 + 62 * byteNs + 1, tick - 1, step).empty());
    line->advance(tick);
    EXPECT_EQ(arrived(38), Bytes(burst.begin() + 62, burst.end()));
}

// Noise at more than the line carries fills every moment the module leaves
// free, and no more: the module's replies go whole, between noise bytes, and
// once the noise stops the next reply leaves at once.
TEST_F(LineBetween, NoiseFillsTheFreeLineAndNeverEntersAReply) {
    open(9600, noise(100'000));
    const int64_t step = byteNs / 4;
    Bytes got = run(t0, t0 + 500 * Ms, step);
    line->send(Reply, "REP", t0 + 500 * Ms);
    append(got, run(t0 + 500 * Ms + step, t0 + 1000 * Ms, step));
    // 960 bytes a second: the reply's 9 and the noise in the rest.
    EXPECT_GE(got.size(), 950u);
    EXPECT_LE(got.size(), 961u);
    EXPECT_TRUE(contains(got, Reply));

    line->setConditions({}, t0 + 1000 * Ms);
    line->send(Reply, "REP", t0 + 1000 * Ms);
    got = run(t0 + 1000 * Ms, t0 + 1000 * Ms + 10 * byteNs, step);
    ASSERT_GE(got.size(), Reply.size());
    EXPECT_LE(got.size(), Reply.size() + 1);  // at most the one noise byte under way
    EXPECT_TRUE(contains(got, Reply));
}

TEST_F(LineBetween, TrickleKeepsItsBeatAroundTheReplies) {
    open(19200, trickle(15));
    const int64_t step = Ms / 2;
    Bytes got;
    for (int k = 0; k < 10; ++k) {
        const int64_t from = t0 + k * 150 * Ms;
        // A reply now and then, at every phase of the beat.
        line->send(Reply, "REP", from + k * Ms);
        append(got, run(from, from + 150 * Ms - step, step));
    }
    append(got, run(t0 + 1500 * Ms, t0 + 1505 * Ms, step));
    // One byte every 15 ms for 1.5 s, and ten whole replies.
    EXPECT_EQ(got.size(), 100 + 10 * Reply.size());
    size_t whole = 0;
    for (auto at = got.begin(); (at = std::search(at, got.end(), Reply.begin(), Reply.end())) != got.end(); ++at)
        ++whole;
    EXPECT_EQ(whole, 10u);
}

TEST_F(LineBetween, TrickleSendsItsOwnBytesInTurn) {
    open(38400, trickle(15, {0x7E, 0x50}));
    const Bytes got = run(t0, t0 + 92 * Ms, Ms / 2);
    EXPECT_EQ(got, (Bytes{0x7E, 0x50, 0x7E, 0x50, 0x7E, 0x50}));
}

TEST_F(LineBetween, NoiseComesAtItsRate) {
    open(38400, noise(200));
    // 2000 bytes expected in 10 s; a Poisson count this far off is a
    // one-in-a-billion event.
    const Bytes got = run(t0, t0 + 10'000 * Ms, Ms / 4);
    EXPECT_GT(got.size(), 1700u);
    EXPECT_LT(got.size(), 2300u);
}

TEST_F(LineBetween, NothingFillsTheLineWithoutAClient) {
    LineConditions both = trickle(5);
    both.noiseRate = 1000;
    open(38400, both);
    EXPECT_TRUE(line->nextWakeNs().has_value());
    client.close();
    line->onPolled(POLLHUP, t0);
    // Idle again: nothing to wake for until a client comes.
    EXPECT_FALSE(line->nextWakeNs().has_value());
}
