#include "control/module_link.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/manual_clock.h"
#include "tests/support/scripted_line.h"

namespace {

codec::Request requestIn(std::span<const uint8_t> frame) {
    const auto message = codec::parseBody(frame.subspan(2, frame[1]));
    return std::get<codec::Request>(*message);
}

std::vector<uint8_t> replyTo(const codec::Request& request, uint8_t status = 0, std::vector<uint8_t> data = {}) {
    return codec::encode(codec::Reply{request.seq, request.cmd, status, std::move(data)});
}

const std::vector<uint8_t> PinRead{5};  // a request of 8 bytes on the wire

class ModuleLinkTest : public ::testing::Test {
protected:
    void attach(int baud) { link.attach(line, baud); }

    ManualClock clock;
    ScriptedLine line{clock};
    Trace trace;
    ModuleLink link{clock, trace};
};

// The first reply byte may come until 30 ms after the request's last byte
// has left, i.e. after its wire time at the line's speed.
struct WindowCase {
    int baud;
    int64_t window;  // ms from the write to the end of the wait for a first byte
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.baud << " bit/s"; }
};

class ReplyWindowTest : public ModuleLinkTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ReplyWindowTest, SilentLineGivesUpAfterWireTimePlus30Ms) {
    attach(GetParam().baud);
    const int64_t sentAt = clock.nowMs();
    const ModuleLink::Result result = link.transact(0x12, PinRead);
    EXPECT_EQ(result.outcome, ModuleLink::Outcome::NoReply);
    EXPECT_EQ(clock.nowMs() - sentAt, GetParam().window);
    ASSERT_EQ(line.written().size(), 1u);
    EXPECT_EQ(line.written()[0].size(), 8u);
}

TEST_P(ReplyWindowTest, ReplyStartingAtTheLastMomentCounts) {
    attach(GetParam().baud);
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        line.arriveAt(at + GetParam().window, replyTo(requestIn(frame), 0, {1}));
    };
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::Answered);
}

TEST_P(ReplyWindowTest, ReplyStartingOneMsLateIsMissed) {
    attach(GetParam().baud);
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        line.arriveAt(at + GetParam().window + 1, replyTo(requestIn(frame), 0, {1}));
    };
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::NoReply);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ReplyWindowTest,
                         ::testing::Values(WindowCase{9600, 9 + 30}, WindowCase{19200, 5 + 30},
                                           WindowCase{38400, 3 + 30}),
                         [](const auto& info) { return "Baud" + std::to_string(info.param.baud); });

TEST_F(ModuleLinkTest, ReplySlowerThanItsLineIsNoReply) {
    attach(9600);
    // Starts within the window, then one byte every 19 ms: never a gap, but
    // no real frame crosses a 9600 bit/s line that slowly. Its third byte
    // is overdue 20 + 4 + 20 ms after the write, and the wait ends then.
    int64_t sentAt = 0;
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        sentAt = at;
        line.trickleAt(at + 20, replyTo(requestIn(frame), 0, {7, 8, 9}), 19);
    };
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::NoReply);
    EXPECT_EQ(clock.nowMs() - sentAt, 20 + 4 + 20 + 1);
}

TEST_F(ModuleLinkTest, PauseInsideTheReplyEndsTheWaitAfterTheGap) {
    attach(19200);
    int64_t firstBytes = 0;
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        const std::vector<uint8_t> reply = replyTo(requestIn(frame), 0, {1});
        firstBytes = at + 25;  // a late start, still inside the 35 ms window
        line.arriveAt(firstBytes, std::span(reply).first(4));
        line.arriveAt(firstBytes + 21 + 50, std::span(reply).subspan(4));
    };
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::NoReply);
    // Until the pause exceeds the inter-byte gap, no longer.
    EXPECT_EQ(clock.nowMs(), firstBytes + 21);
}

TEST_F(ModuleLinkTest, ReplyHiddenBehindAnUnfinishedNoiseFrameIsFoundOnceTheNoiseTimesOut) {
    attach(38400);
    // A stray start byte with a long LEN claims the reply's bytes as its own
    // frame; only when that attempt runs out of time does the reply come out.
    // Late in the window, so the pause ends after the first-byte deadline.
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        std::vector<uint8_t> bytes{0x7E, 80};
        const std::vector<uint8_t> reply = replyTo(requestIn(frame), 0, {6});
        bytes.insert(bytes.end(), reply.begin(), reply.end());
        line.arriveAt(at + 25, bytes);
    };
    const int64_t sentAt = clock.nowMs();
    const ModuleLink::Result result = link.transact(0x12, PinRead);
    ASSERT_EQ(result.outcome, ModuleLink::Outcome::Answered);
    EXPECT_EQ(result.reply.data, std::vector<uint8_t>{6});
    EXPECT_EQ(clock.nowMs() - sentAt, 25 + 21);
}

// A line that never stops talking while the module is silent: only an
// attempt that began within the window may hold the reply, and each ends
// within its own wire time, so the wait is over one frame time after the
// window at most.
struct EndlessNoiseCase {
    const char* name;
    std::vector<uint8_t> pattern;  // repeated, one byte a millisecond
    int64_t atLeast, atMost;       // ms from the write to the end of the wait
    friend void PrintTo(const EndlessNoiseCase& c, std::ostream* os) { *os << c.name; }
};

class EndlessNoiseTest : public ModuleLinkTest, public ::testing::WithParamInterface<EndlessNoiseCase> {};

TEST_P(EndlessNoiseTest, CannotHoldTheWaitOpen) {
    attach(19200);
    int64_t sentAt = 0;
    line.onWrite = [&](std::span<const uint8_t>, int64_t at) {
        sentAt = at;
        std::vector<uint8_t> noise;
        while (noise.size() < 5000) noise.insert(noise.end(), GetParam().pattern.begin(), GetParam().pattern.end());
        line.trickleAt(at + 1, noise, 1);
    };
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::NoReply);
    EXPECT_GE(clock.nowMs() - sentAt, GetParam().atLeast);
    EXPECT_LE(clock.nowMs() - sentAt, GetParam().atMost);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EndlessNoiseTest,
    ::testing::Values(
        // Bytes that begin no frame hold nothing open: a silent port costs
        // what it costs on a quiet line.
        EndlessNoiseCase{"WithoutStarts", {0x55}, 35, 35},
        // Every other byte a 7E and LEN 80: the attempts chain on, each
        // for as long as its bytes could still be a frame.
        EndlessNoiseCase{"FullOfStarts", {0x7E, 80}, 36, 35 + 44 + 20 + 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A stray byte every 15 ms, a 7E and a LEN of 80 in turn, so that an attempt
// is always open; the module answers 2 ms after each request, its reply
// whole, and the requests fall at every phase of the stray bytes. Every
// request is answered, no later than one frame time (the longest frame's
// wire time and the gap) after the reply's last byte.
class StrayBytesTest : public ModuleLinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(StrayBytesTest, NeverHideAReply) {
    const int baud = GetParam();
    attach(baud);
    std::vector<uint8_t> stray;
    for (int k = 0; k < 4000; ++k) stray.push_back(k % 2 ? 80 : codec::StartOfFrame);
    line.trickleAt(clock.nowMs() + 3, stray, 15);
    const int64_t frameTime = codec::wireTimeMs(codec::MaxFrame, baud) + codec::interByteGapMs(baud);
    int64_t replyAt = 0;
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        replyAt = at + codec::wireTimeMs(frame.size(), baud) + 2;
        line.arriveAt(replyAt, replyTo(requestIn(frame), 0, {1}));
    };
    for (int k = 0; k < 100; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::Answered);
        EXPECT_LE(clock.nowMs(), replyAt + frameTime + 1);
        // Idle between requests, the line read as the control reads it.
        clock.advance(k % 16);
        ASSERT_TRUE(link.pollIdle());
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, StrayBytesTest, ::testing::Values(9600, 19200, 38400),
                         [](const auto& info) { return "Baud" + std::to_string(info.param); });

TEST_F(ModuleLinkTest, StaleRepliesAreDroppedAndTheMatchingOneTaken) {
    attach(19200);
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        const codec::Request request = requestIn(frame);
        codec::Request earlier = request;
        earlier.seq = static_cast<uint8_t>(request.seq - 1);
        codec::Request otherCommand = request;
        otherCommand.cmd = 0x10;
        std::vector<uint8_t> bytes = replyTo(earlier, 0, {0xEE});
        const std::vector<uint8_t> wrongCmd = replyTo(otherCommand, 0, {0xDD});
        const std::vector<uint8_t> right = replyTo(request, 0, {0x42});
        bytes.insert(bytes.end(), wrongCmd.begin(), wrongCmd.end());
        bytes.insert(bytes.end(), right.begin(), right.end());
        line.arriveAt(at + 3, bytes);
    };
    const ModuleLink::Result result = link.transact(0x12, PinRead);
    ASSERT_EQ(result.outcome, ModuleLink::Outcome::Answered);
    EXPECT_EQ(result.reply.data, std::vector<uint8_t>{0x42});
}

// Every reply taken from the line is told of, the awaited one and the late
// ones the link drops, during a request and while idle: a late answer still
// says what the module did.
TEST_F(ModuleLinkTest, EveryReplyIsToldOfLateOnesToo) {
    attach(19200);
    std::vector<std::pair<uint8_t, uint8_t>> seen;  // SEQ, first data byte
    link.setReplySeen([&](const codec::Reply& reply) { seen.emplace_back(reply.seq, reply.data.at(0)); });
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        const codec::Request request = requestIn(frame);
        codec::Request earlier = request;
        earlier.seq = static_cast<uint8_t>(request.seq - 1);
        std::vector<uint8_t> bytes = replyTo(earlier, 0, {0xEE});
        const std::vector<uint8_t> right = replyTo(request, 0, {0x42});
        bytes.insert(bytes.end(), right.begin(), right.end());
        line.arriveAt(at + 3, bytes);
    };
    ASSERT_EQ(link.transact(0x15, {}).outcome, ModuleLink::Outcome::Answered);
    line.onWrite = nullptr;
    line.arriveAt(clock.nowMs(), codec::encode(codec::Reply{200, 0x15, 0, {0x01}}));
    EXPECT_TRUE(link.pollIdle());
    EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, uint8_t>>{{255, 0xEE}, {0, 0x42}, {200, 0x01}}));
}

TEST_F(ModuleLinkTest, EventsAroundTheReplyAreKeptInOrder) {
    attach(19200);
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        line.arriveAt(at + 2, codec::encode(codec::Event{1, {4}}));
        line.arriveAt(at + 6, replyTo(requestIn(frame)));
        line.arriveAt(at + 6, codec::encode(codec::Event{1, {9}}));
    };
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::Answered);
    const std::vector<codec::Event> events = link.takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].data, std::vector<uint8_t>{4});
    EXPECT_EQ(events[1].data, std::vector<uint8_t>{9});
    EXPECT_TRUE(link.takeEvents().empty());
}

TEST_F(ModuleLinkTest, GarbageBeforeTheReplyIsSkipped) {
    attach(38400);
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        // Stray bytes, a start byte with an impossible length, a frame with a
        // broken CRC, then the answer.
        std::vector<uint8_t> bytes{0x00, 0xFF, 0x7E, 0x7E, 0x51, 0x7E, 0x01};
        std::vector<uint8_t> broken = replyTo(requestIn(frame), 0, {1});
        broken.back() ^= 0xFF;
        bytes.insert(bytes.end(), broken.begin(), broken.end());
        const std::vector<uint8_t> good = replyTo(requestIn(frame), 0, {2});
        bytes.insert(bytes.end(), good.begin(), good.end());
        line.arriveAt(at + 1, bytes);
    };
    const ModuleLink::Result result = link.transact(0x12, PinRead);
    ASSERT_EQ(result.outcome, ModuleLink::Outcome::Answered);
    EXPECT_EQ(result.reply.data, std::vector<uint8_t>{2});
}

TEST_F(ModuleLinkTest, SequenceCountsUpPerRequestAndWraps) {
    attach(38400);
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        if (requestIn(frame).seq % 3 != 0) line.arriveAt(at + 1, replyTo(requestIn(frame)));
    };
    for (int k = 0; k < 258; ++k) link.transact(0x15, {});
    ASSERT_EQ(line.written().size(), 258u);
    for (size_t k = 0; k < 258; ++k) EXPECT_EQ(requestIn(line.written()[k]).seq, static_cast<uint8_t>(k)) << k;
}

TEST_F(ModuleLinkTest, HangUpWhileWaitingReportsTheLineDown) {
    attach(19200);
    line.onWrite = [&](std::span<const uint8_t>, int64_t at) { line.hangUpAt(at + 10); };
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::LineDown);
    EXPECT_FALSE(link.pollIdle());
}

TEST_F(ModuleLinkTest, FailedWriteIsLineDownOnlyWhenTheLineHungUp) {
    attach(19200);
    line.failWrites();
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::NoReply);
    line.hangUpAt(clock.nowMs());
    EXPECT_EQ(link.transact(0x12, PinRead).outcome, ModuleLink::Outcome::LineDown);
}

TEST_F(ModuleLinkTest, IdleBytesGiveEventsAndDropReplies) {
    attach(19200);
    line.arriveAt(clock.nowMs(), codec::encode(codec::Reply{0, 0x12, 0, {}}));
    line.arriveAt(clock.nowMs(), codec::encode(codec::Event{1, {3}}));
    EXPECT_TRUE(link.pollIdle());
    const std::vector<codec::Event> events = link.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, std::vector<uint8_t>{3});
}

// The reader kept away from the line (stopped, or off the processor) while a
// reply comes in: time spent away is not silence on the line, so what came
// meanwhile is taken, and only a pause that the reader has seen ends a frame.
struct StallCase {
    const char* name;
    int64_t replyAt;   // first byte, ms after the write
    int64_t spacing;   // between the reply's bytes, as a paced line hands them over
    int64_t stallAt;   // ms after the write
    int64_t stallFor;
    ModuleLink::Outcome outcome;
    friend void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }
};

class StallTest : public ModuleLinkTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallTest, TimeAwayFromTheLineIsNoPauseOnIt) {
    const StallCase& c = GetParam();
    attach(9600);
    line.onWrite = [&](std::span<const uint8_t> frame, int64_t at) {
        line.trickleAt(at + c.replyAt, replyTo(requestIn(frame), 0, {1}), c.spacing);
        line.stallAt(at + c.stallAt, c.stallFor);
    };
    const ModuleLink::Result result = link.transact(0x12, PinRead);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == ModuleLink::Outcome::Answered) {
        EXPECT_EQ(result.reply.data, std::vector<uint8_t>{1});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, StallTest,
    ::testing::Values(
        // Three bytes read, then 40 ms away while the other six arrive.
        StallCase{"AwayInsideTheReply", 12, 1, 15, 40, ModuleLink::Outcome::Answered},
        // Away from just after the write until long past the reply window.
        StallCase{"AwayForTheWholeWindow", 12, 1, 1, 80, ModuleLink::Outcome::Answered},
        // A reply that the clock calls late, but that waited on the line
        // while the reader was away.
        StallCase{"AwayWhileALateReplyCame", 50, 1, 1, 80, ModuleLink::Outcome::Answered},
        // Away, but the line really pauses inside the reply once the reader
        // is back: the pause is seen and ends the frame.
        StallCase{"AwayThenARealPause", 12, 30, 13, 5, ModuleLink::Outcome::NoReply},
        // Away before the reply, which then never comes: the window holds.
        StallCase{"AwayOnASilentLine", 500, 1, 1, 10, ModuleLink::Outcome::NoReply}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleLinkTest, StallBetweenIdleReadsKeepsTheInterrupt) {
    attach(9600);
    // An interrupt handed over byte by byte; the reader takes the first
    // three, is kept away for 50 ms, and then finds the rest.
    const std::vector<uint8_t> event = codec::encode(codec::Event{1, {4}});
    const int64_t start = clock.nowMs();
    line.trickleAt(start, event, 1);
    clock.set(start + 2);
    EXPECT_TRUE(link.pollIdle());
    EXPECT_TRUE(link.holdsPartialFrame());
    clock.set(start + 52);
    EXPECT_TRUE(link.pollIdle());
    const std::vector<codec::Event> events = link.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, std::vector<uint8_t>{4});
}

TEST_F(ModuleLinkTest, QuietSeenBetweenIdleReadsStillEndsAFrame) {
    attach(9600);
    // The same start of an interrupt, but the reader looks again 21 ms later
    // and finds the line quiet: the rest that comes after is no continuation.
    const std::vector<uint8_t> event = codec::encode(codec::Event{1, {4}});
    const int64_t start = clock.nowMs();
    line.arriveAt(start, std::span(event).first(3));
    line.arriveAt(start + 40, std::span(event).subspan(3));
    EXPECT_TRUE(link.pollIdle());
    clock.set(start + 21);
    EXPECT_TRUE(link.pollIdle());
    EXPECT_FALSE(link.holdsPartialFrame());
    clock.set(start + 41);
    EXPECT_TRUE(link.pollIdle());
    EXPECT_TRUE(link.takeEvents().empty());
}

}  // namespace
