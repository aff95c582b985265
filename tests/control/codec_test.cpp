#include "control/frame_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

using namespace codec;
using namespace protocol;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes the half-open range from `from` up to but not including `to`, so slice(b, 0, 5) and
// slice(b, 5, b.size()) join up to b again. Both offsets must lie within b.
Bytes slice(const Bytes& b, size_t from, size_t to) {
    return {b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Empties the queue from the oldest body on, so comparing the result also checks the order of
// delivery.
std::vector<Bytes> drain(FrameDecoder& d) {
    std::vector<Bytes> out;
    while (auto body = d.next()) out.push_back(*body);
    return out;
}

// A request body whose frame carries `value` in one of its CRC bytes, so that
// a start byte inside the checksum can be tested.
Bytes bodyWithCrcByte(uint8_t value) {
    // Varying the sequence number alone changes the CRC while the body stays a well-formed
    // request.
    for (int seq = 0; seq < 256; ++seq) {
        Bytes body{0x01, static_cast<uint8_t>(seq), 0x12, 0x03};
        Bytes frame = encodeFrame(body);
        // The CRC fills the last two bytes of the frame; a match in either one will do.
        if (frame[frame.size() - 2] == value || frame.back() == value) return body;
    }
    return {};
}

}  // namespace

TEST(Crc16Modbus, KnownAnswers) {
    const std::string_view text = "123456789";
    EXPECT_EQ(crc16Modbus({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0x4B37);
    const Bytes modbusRead{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(crc16Modbus(modbusRead), 0xCDC5);
    // With no input the CRC keeps its starting value.
    EXPECT_EQ(crc16Modbus({}), 0xFFFF);
}

// LEN is 4 for the body 01 05 12 05, which holds type, sequence number, command and data. The CRC
// 0x9E08 goes out as 08 9E.
TEST(Encode, FrameLayoutIsStartLenBodyCrcLowFirst) {
    // Worked out by hand with a bitwise CRC: LEN and BODY are covered, 0x7E is not.
    EXPECT_EQ(encode(Request{5, cmd::PinRead, {5}}), (Bytes{0x7E, 0x04, 0x01, 0x05, 0x12, 0x05, 0x08, 0x9E}));
}

TEST(Encode, RejectsBodiesAndDataOutOfRange) {
    // A body holds 2 to 80 bytes, and four bytes of framing make that 6 to 84 on the wire. Outside
    // the range the encoder returns an empty frame.
    EXPECT_TRUE(encodeFrame(Bytes(1, 0x01)).empty());
    EXPECT_TRUE(encodeFrame(Bytes(81, 0x01)).empty());
    EXPECT_EQ(encodeFrame(Bytes(2, 0x01)).size(), 6u);
    EXPECT_EQ(encodeFrame(Bytes(80, 0x01)).size(), 84u);

    // Data has limits of its own. A request with 77 data bytes would make a body of 3 + 77 = 80,
    // which still fits a frame, yet it is refused. The same holds for an event with 78.
    EXPECT_TRUE(encode(Request{1, 2, Bytes(77, 0)}).empty());
    EXPECT_TRUE(encode(Reply{1, 2, 0, Bytes(77, 0)}).empty());
    EXPECT_TRUE(encode(Event{1, Bytes(78, 0)}).empty());
    EXPECT_EQ(encode(Request{1, 2, Bytes(76, 0)}).size(), 79u + FrameOverhead);
    EXPECT_EQ(encode(Reply{1, 2, 0, Bytes(76, 0)}).size(), 80u + FrameOverhead);
    EXPECT_EQ(encode(Event{1, Bytes(77, 0)}).size(), 79u + FrameOverhead);
}

TEST(Encode, RoundTripsThroughDecoderAndParser) {
    // Covers empty and maximal data, the highest sequence number, codes without a named constant,
    // and data made up of start bytes, which must pass through unescaped.
    const std::vector<Message> messages{
        Request{0, cmd::Identity, {0}},
        Request{255, 0xFF, {}},
        Request{7, cmd::PortWrite, Bytes(76, 0x7E)},
        Reply{9, cmd::Identity, status::Done, {'F', 'W', 'R', ' ', 'V', '1'}},
        Reply{10, cmd::PinWrite, status::RefusedInAutoMode, {}},
        Reply{11, cmd::PortRead, status::Done, Bytes(76, 0xA5)},
        Event{event::Interrupt, {11}},
        Event{0x42, {}},
        Event{0x42, Bytes(77, 0x7E)},
    };
    for (const Message& m : messages) {
        // The generic lambda lets each message type pick its own encode() overload.
        const Bytes frame = std::visit([](const auto& x) { return encode(x); }, m);
        ASSERT_FALSE(frame.empty());
        FrameDecoder d;
        d.feed(frame, 0);
        auto body = d.next();
        ASSERT_TRUE(body.has_value());
        EXPECT_FALSE(d.midFrame());
        auto parsed = parseBody(*body);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, m);
    }
}

struct ParseCase {
    const char* name;
    Bytes body;
    bool valid;
};

// GoogleTest finds this by argument lookup and prints the case name instead of dumping the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseBody : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseBody, AcceptsOnlyWellFormedBodies) {
    EXPECT_EQ(parseBody(GetParam().body).has_value(), GetParam().valid);
}

// The cases sit in pairs on both sides of a limit: a request with 76 data bytes parses and one
// with 77 does not, although the latter's body is only 80 bytes long.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseBody,
    ::testing::Values(
        ParseCase{"Empty", {}, false},
        ParseCase{"TypeZero", {0x00, 1, 2, 3}, false},
        ParseCase{"UnknownType", {0x04, 1, 2, 3}, false},
        ParseCase{"RequestWithoutCmd", {0x01, 5}, false},
        ParseCase{"RequestNoData", {0x01, 5, 0x10}, true},
        ParseCase{"RequestMaxData", cat({{0x01, 5, 0x14}, Bytes(76, 0)}), true},
        ParseCase{"RequestTooMuchData", cat({{0x01, 5, 0x14}, Bytes(77, 0)}), false},
        ParseCase{"ReplyWithoutStatus", {0x02, 5, 0x10}, false},
        ParseCase{"ReplyNoData", {0x02, 5, 0x10, 0}, true},
        ParseCase{"ReplyMaxData", cat({{0x02, 5, 0x10, 0}, Bytes(76, 0)}), true},
        ParseCase{"ReplyTooLong", cat({{0x02, 5, 0x10, 0}, Bytes(77, 0)}), false},
        ParseCase{"EventWithoutCode", {0x03}, false},
        ParseCase{"EventNoData", {0x03, 0x01}, true},
        ParseCase{"EventMaxData", cat({{0x03, 0x01}, Bytes(77, 0)}), true},
        ParseCase{"EventTooMuchData", cat({{0x03, 0x01}, Bytes(78, 0)}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseFields, SplitsFieldsInOrder) {
    auto r = parseBody(Bytes{0x02, 0x21, 0x12, 0x00, 0x01});
    ASSERT_TRUE(r && std::holds_alternative<Reply>(*r));
    EXPECT_EQ(std::get<Reply>(*r), (Reply{0x21, 0x12, 0x00, {0x01}}));
    auto e = parseBody(Bytes{0x03, 0x01, 0x09});
    ASSERT_TRUE(e && std::holds_alternative<Event>(*e));
    EXPECT_EQ(std::get<Event>(*e), (Event{0x01, {0x09}}));
}

// --- the streaming receiver ---

struct Chunk {
    Bytes bytes;
    // Arrival time shared by all bytes of the chunk, in the same unit as the decoder's gap.
    int64_t at;
};

struct StreamCase {
    const char* name;
    std::vector<Chunk> chunks;
    std::optional<int64_t> expireAt;
    std::vector<Bytes> expected;
};

namespace {

const Bytes A{0x01, 0x01, 0x10, 0x00};                   // identity request
const Bytes B{0x02, 0x01, 0x10, 0x00, 'F', 'W', 'R'};    // its reply
const Bytes C{0x03, 0x01, 0x04};                         // interrupt on pin 4
// Objects at namespace scope in one file are initialised in order of definition, so the frames
// must stay below the bodies they encode.
const Bytes FA = encodeFrame(A), FB = encodeFrame(B), FC = encodeFrame(C);
const Bytes StartInBody{0x02, 0x7E, 0x12, 0x00, 0x7E, 0x7E};
const Bytes StartInCrc = bodyWithCrcByte(0x7E);

// Flips one bit in the CRC and leaves start byte, LEN and body intact, so that only the checksum
// can reject the frame. The frame must not be empty.
Bytes corruptLast(Bytes frame) {
    frame.back() ^= 0x01;
    return frame;
}

// Gives byte i the time from + i * step. For the 11 bytes of FB with step 20 the last one arrives
// at 200: each pause equals the limit, though the whole frame takes far longer.
std::vector<Chunk> byteByByte(const Bytes& frame, int64_t from, int64_t step) {
    std::vector<Chunk> out;
    for (size_t i = 0; i < frame.size(); ++i) out.push_back({{frame[i]}, from + static_cast<int64_t>(i) * step});
    return out;
}

}  // namespace

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Stream : public ::testing::TestWithParam<StreamCase> {};

// All chunks go in before anything is taken out, so the bodies also have to wait in the queue in
// order.
TEST_P(Stream, DeliversTheValidFrames) {
    FrameDecoder d(20);
    for (const Chunk& c : GetParam().chunks) d.feed(c.bytes, c.at);
    if (GetParam().expireAt) d.expire(*GetParam().expireAt);
    EXPECT_EQ(drain(d), GetParam().expected);
    EXPECT_LE(d.buffered(), MaxFrame);
}

// A rejected attempt must give its bytes back to the search. In CutShortThenGoodWithoutPause the
// five bytes of FA announce LEN 4 and so swallow the first three bytes of FB; FB comes out only if
// the search resumes behind the failed start byte. In the HiddenBehindNoise cases 7E 80 announces
// 84 bytes but only 10 arrive, so A stays hidden until a pause of more than 20 ends the attempt. A
// pause of exactly 20 keeps a frame alive, 21 breaks it.
INSTANTIATE_TEST_SUITE_P(
    Streams, Stream,
    ::testing::Values(
        StreamCase{"Clean", {{FA, 0}}, {}, {A}},
        StreamCase{"BackToBack", {{cat({FA, FB, FC}), 0}}, {}, {A, B, C}},
        StreamCase{"SplitAcrossFeeds", {{slice(FB, 0, 1), 0}, {slice(FB, 1, 2), 1}, {slice(FB, 2, FB.size()), 2}}, {}, {B}},
        StreamCase{"ByteByByteWithinGap", byteByByte(FB, 0, 20), {}, {B}},
        StreamCase{"NoiseBefore", {{cat({{0x00, 0xFF, 0x7E, 0x00, 0x55, 0x7E}, FA}), 0}}, {}, {A}},
        StreamCase{"BadCrcThenGood", {{cat({corruptLast(FA), FB}), 0}}, {}, {B}},
        StreamCase{"LenTooLarge", {{cat({{0x7E, 81}, FA}), 0}}, {}, {A}},
        StreamCase{"LenZero", {{cat({{0x7E, 0}, FA}), 0}}, {}, {A}},
        StreamCase{"LenOne", {{cat({{0x7E, 1}, FA}), 0}}, {}, {A}},
        StreamCase{"LenIsStartByte", {{cat({{0x7E, 0x7E}, FA}), 0}}, {}, {A}},
        StreamCase{"LongestBody", {{encodeFrame(Bytes(80, 0x7E)), 0}}, {}, {Bytes(80, 0x7E)}},
        StreamCase{"ShortestBody", {{encodeFrame(Bytes{0x03, 0x09}), 0}}, {}, {Bytes{0x03, 0x09}}},
        StreamCase{"GapBreaksFrameThenGood", {{slice(FA, 0, 5), 0}, {FB, 21}}, {}, {B}},
        StreamCase{"GapOfExactlyTheLimitKeepsFrame", {{slice(FA, 0, 5), 0}, {slice(FA, 5, FA.size()), 20}}, {}, {A}},
        StreamCase{"GapBetweenStartAndLen", {{{0x7E}, 0}, {slice(FA, 1, FA.size()), 21}}, {}, {}},
        StreamCase{"RestAfterGapIsDropped", {{slice(FA, 0, 5), 0}, {slice(FA, 5, FA.size()), 21}}, {}, {}},
        StreamCase{"CutShortThenGoodWithoutPause", {{cat({slice(FA, 0, 5), FB}), 0}}, {}, {B}},
        StreamCase{"HiddenBehindNoiseWaitsForMoreBytes", {{cat({{0x7E, 80}, FA}), 0}}, {}, {}},
        StreamCase{"HiddenBehindNoiseComesOutOnExpiry", {{cat({{0x7E, 80}, FA}), 0}}, 21, {A}},
        StreamCase{"HiddenBehindNoiseComesOutOnLateByte", {{cat({{0x7E, 80}, FA}), 0}, {{0x00}, 50}}, {}, {A}},
        StreamCase{"StartByteInsideBody", {{cat({encodeFrame(StartInBody), FC}), 0}}, {}, {StartInBody, C}},
        StreamCase{"StartByteInsideCrc", {{cat({encodeFrame(StartInCrc), FC}), 0}}, {}, {StartInCrc, C}},
        StreamCase{"TwoStartBytesInARow", {{cat({{0x7E}, FC}), 0}}, {}, {C}}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the decoder knows the line's speed, no byte of an attempt may come
// later after its 0x7E than the bytes up to it take on the wire plus the gap.
// Arrivals are bounds: only a delay that they prove counts.
struct TimedChunk {
    Bytes bytes;
    Arrival at;
};

struct WireCase {
    const char* name;
    int baud;  // 0: no speed set, the gap alone ends an attempt
    std::vector<TimedChunk> chunks;
    std::optional<int64_t> expireAt;
    std::vector<Bytes> expected;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

namespace {

// One byte every `step` ms, each seen as it came.
std::vector<TimedChunk> paced(const Bytes& bytes, int64_t from, int64_t step) {
    std::vector<TimedChunk> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int64_t at = from + static_cast<int64_t>(i) * step;
        out.push_back({{bytes[i]}, {at, at}});
    }
    return out;
}

std::vector<TimedChunk> then(std::vector<TimedChunk> a, const std::vector<TimedChunk>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A maximal frame at 9600 bit/s behind a USB adapter: its bytes cross the
// line at 1.04 ms each and reach the host in bursts at 16 ms ticks.
std::vector<TimedChunk> behindAnAdapter(const Bytes& frame, int64_t firstTick) {
    std::vector<TimedChunk> out;
    size_t at = 0;
    for (int64_t tick = firstTick; at < frame.size(); tick += 16) {
        // The bytes that have crossed by this tick, the first having
        // crossed just before the first tick.
        const size_t by = std::min(frame.size(), static_cast<size_t>((tick - firstTick) * 9600 / 10'000 + 1));
        if (by > at) out.push_back({slice(frame, at, by), {tick, tick}});
        at = by;
    }
    return out;
}

const Bytes LongBody = Bytes(80, 0x33);
const Bytes FLong = encodeFrame(LongBody);

}  // namespace

class WireTime : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireTime, AnAttemptLivesNoLongerThanItsBytesOnTheWire) {
    FrameDecoder d(20);
    d.setSpeed(GetParam().baud);
    for (const TimedChunk& c : GetParam().chunks) d.feed(c.bytes, c.at);
    if (GetParam().expireAt) d.expire(*GetParam().expireAt);
    EXPECT_EQ(drain(d), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, WireTime,
    ::testing::Values(
        // A stray 7E and 50 (LEN 80) 15 ms apart, then a reply, whole: 11
        // bytes take 3 ms at 38400 bit/s, so after 23 ms no byte can go on
        // with the attempt.
        WireCase{"StrayStartReleasesTheReplyAfterItsWireTime", 38400,
                 {{{0x7E}, {0, 0}}, {{80}, {15, 15}}, {FA, {17, 17}}}, 24, {A}},
        WireCase{"StrayStartHoldsTheReplyUntilThen", 38400,
                 {{{0x7E}, {0, 0}}, {{80}, {15, 15}}, {FA, {17, 17}}}, 23, {}},
        // Without the speed only the gap after the reply's last byte does it.
        WireCase{"WithoutASpeedTheGapAloneEndsIt", 0,
                 {{{0x7E}, {0, 0}}, {{80}, {15, 15}}, {FA, {17, 17}}}, 37, {}},
        // The next stray byte, later than the attempt could take, ends it too.
        WireCase{"AByteTooLateEndsIt", 38400,
                 {{{0x7E}, {0, 0}}, {{80}, {15, 15}}, {FA, {17, 17}}, {{0x7E}, {30, 30}}}, {}, {A}},
        // A stray byte every 15 ms, 7E and 50 in turn, with a reply among
        // them: every attempt dies on its third byte.
        WireCase{"TrickleOfStartsAroundAReply", 19200,
                 then(then(paced({0x7E, 80, 0x7E, 80, 0x7E, 80}, 0, 15), {{FC, {80, 80}}}),
                      paced({0x7E, 80, 0x7E, 80, 0x7E}, 90, 15)),
                 {}, {C}},
        // Real frames pass: paced at the line's speed, the longest one in an
        // adapter's bursts, and one whose every byte is late by up to the gap.
        WireCase{"PacedAtTheLineSpeed", 9600, paced(FB, 0, 1), 1000, {B}},
        WireCase{"LongestFrameInAdapterBursts", 9600, behindAnAdapter(FLong, 16), {}, {LongBody}},
        WireCase{"LateByTheGapOnce", 9600, {{slice(FB, 0, 1), {0, 0}}, {slice(FB, 1, FB.size()), {20, 20}}}, {}, {B}},
        // Slower than the line: 19 ms a byte is within the gap but not the
        // wire time, so the frame is no frame.
        WireCase{"SlowerThanTheLine", 9600, paced(FB, 0, 19), 1000, {}},
        WireCase{"SlowerThanTheLineWithoutASpeed", 0, paced(FB, 0, 19), {}, {B}},
        // Read at 10, at 200 and, after a stall, at 400: the last part came
        // after the look at 25 that found nothing, which proves no delay.
        WireCase{"AStallProvesNoDelay", 9600,
                 {{slice(FB, 0, 3), {5, 10}}, {slice(FB, 3, 6), {25, 200}}, {slice(FB, 6, FB.size()), {25, 400}}}, {},
                 {B}},
        // The same, but a look at 40 found the line empty: the last part came
        // 30 ms after the first byte at least, later than 7 bytes could.
        WireCase{"ALookBetweenProvesTheDelay", 9600,
                 {{slice(FB, 0, 3), {5, 10}}, {slice(FB, 3, 6), {25, 200}}, {slice(FB, 6, FB.size()), {40, 400}}}, {},
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameDecoder, AttemptEndsAtTheGapOrItsWireTimeWhicheverComesFirst) {
    FrameDecoder d(20);
    d.setSpeed(38400);
    d.feed(Bytes{0x7E, 80}, Arrival{0, 10});
    EXPECT_EQ(d.attemptBegan()->latest, 10);
    // The gap after 10 runs out before a third byte is overdue (10 + 1 + 20).
    EXPECT_EQ(d.attemptEndsAt(), 31);
    d.feed(Bytes(8, 0x00), 28);
    // Now the eleventh byte is overdue (10 + 3 + 20) before the gap after 28
    // runs out.
    EXPECT_EQ(d.attemptEndsAt(), 34);
    d.expire(33);
    EXPECT_TRUE(d.midFrame());
    d.expire(34);
    EXPECT_FALSE(d.midFrame());
    EXPECT_EQ(d.stats().overtime, 1u);
    EXPECT_FALSE(d.attemptEndsAt());
}

TEST(FrameDecoder, ReportsUnfinishedFrameAndItsLastByte) {
    FrameDecoder d(20);
    EXPECT_FALSE(d.midFrame());
    EXPECT_FALSE(d.lastByteAt());
    d.feed(Bytes{0x00, 0x11}, 5);  // noise outside a frame is no frame
    EXPECT_FALSE(d.midFrame());
    // Splits the start of FB over two feeds so that the reported time must be that of the later
    // one, 17, and not of the start byte.
    d.feed(slice(FB, 0, 4), 10);
    d.feed(slice(FB, 4, 6), 17);
    EXPECT_TRUE(d.midFrame());
    EXPECT_EQ(d.lastByteAt(), 17);
    d.expire(37);  // exactly the gap: still waiting
    EXPECT_TRUE(d.midFrame());
    // 38 - 17 = 21 exceeds the gap of 20. The six bytes given up contain no second start byte, so
    // nothing stays pending.
    d.expire(38);
    EXPECT_FALSE(d.midFrame());
    EXPECT_FALSE(d.lastByteAt());
    EXPECT_FALSE(d.next());
    EXPECT_EQ(d.stats().gaps, 1u);
}

TEST(FrameDecoder, SetGapChangesTheLimit) {
    FrameDecoder d(20);
    d.setGap(100);
    d.feed(slice(FA, 0, 3), 0);
    // The pause of 90 would break the frame under the gap of 20 given to the constructor, but lies
    // within the new limit of 100.
    d.feed(slice(FA, 3, FA.size()), 90);
    EXPECT_EQ(d.next(), A);
}

TEST(FrameDecoder, ResetForgetsPartialFrameAndQueue) {
    FrameDecoder d;
    // Leaves one finished body in the queue and three bytes of another frame pending; reset() has
    // to drop both.
    d.feed(cat({FA, slice(FB, 0, 3)}), 0);
    d.reset();
    EXPECT_FALSE(d.midFrame());
    EXPECT_FALSE(d.next());
    d.feed(slice(FB, 3, FB.size()), 1);  // the tail alone is no frame
    d.feed(FC, 1);
    EXPECT_THAT(drain(d), ::testing::ElementsAre(C));
}

TEST(FrameDecoder, QueueIsBoundedDroppingTheOldest) {
    FrameDecoder d;
    const size_t n = FrameDecoder::MaxQueued + 5;
    // Each event carries its index as its code, which shows afterwards which ones were dropped: 0
    // to 4 are gone and 5 is the oldest left.
    for (size_t i = 0; i < n; ++i) d.feed(encode(Event{static_cast<uint8_t>(i), {}}), 0);
    EXPECT_EQ(d.queued(), FrameDecoder::MaxQueued);
    EXPECT_EQ(d.stats().overflow, 5u);
    EXPECT_EQ(d.next(), (Bytes{0x03, 5}));
}

TEST(FrameDecoder, PathologicalNoiseKeepsOneFrameBuffered) {
    // Every other byte opens a maximal attempt that fails only on its CRC.
    FrameDecoder d;
    Bytes noise;
    for (int i = 0; i < 20000; ++i) {
        noise.push_back(0x7E);
        noise.push_back(80);
    }
    // All 40000 bytes arrive in one call, so the bound depends on the decoder discarding failed
    // attempts while it is still reading.
    d.feed(noise, 0);
    EXPECT_LE(d.buffered(), MaxFrame);
    d.feed(FA, 0);  // the attempts pending over it fail on CRC and let it through
    // Attempts opened near the end of the noise want 84 bytes and are still short after FA, so
    // only the expiry ends them.
    d.expire(100);
    EXPECT_THAT(drain(d), ::testing::ElementsAre(A));
}

TEST(WireTimeMs, RoundsUp) {
    EXPECT_EQ(wireTimeMs(8, 9600), 9);     // 8.33 ms
    EXPECT_EQ(wireTimeMs(96, 9600), 100);  // exactly 100 ms
    EXPECT_EQ(wireTimeMs(84, 38400), 22);  // 21.9 ms
    EXPECT_EQ(wireTimeMs(0, 19200), 0);
    EXPECT_EQ(wireTimeMs(10, 0), 0);
}

// At ten bits a character, 1200 baud gives 5 * 10 * 1000 / 1200 = 41.67, hence 42. At 2500 the
// result is exactly the floor of 20, and a rate of 0 yields the floor too.
TEST(InterByteGap, IsFiveCharactersButNeverUnder20ms) {
    EXPECT_EQ(interByteGapMs(9600), 20);
    EXPECT_EQ(interByteGapMs(19200), 20);
    EXPECT_EQ(interByteGapMs(38400), 20);
    EXPECT_EQ(interByteGapMs(2500), 20);
    EXPECT_EQ(interByteGapMs(1200), 42);
    EXPECT_EQ(interByteGapMs(300), 167);
    EXPECT_EQ(interByteGapMs(0), 20);
}

// Random noise (rich in start bytes and plausible LEN values) with valid frames
// embedded, fed in random chunks with random pauses that never fall inside a
// valid frame. Every embedded frame must come out, in order; the only thing
// allowed to hide one is a noise run that happens to form a valid frame
// overlapping it, which the test locates in the stream.
TEST(FrameDecoder, RandomNoiseWithEmbeddedFrames) {
    // Fixed seeds make a failure repeatable, and the trace names the seed that caused it.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

        struct Placed {
            Bytes body;
            // Offset and length cover the whole encoded frame, not just the body, because overlap
            // is judged on the wire bytes.
            size_t at;
            size_t len;
        };
        std::vector<Placed> placed;
        Bytes stream;
        std::vector<size_t> pauseBefore;  // stream offsets where the line pauses
        for (int segment = 0; segment < 400; ++segment) {
            const int noiseLen = rnd(0, 120);
            for (int i = 0; i < noiseLen; ++i) {
                const int kind = rnd(0, 9);
                // Two in ten bytes are start bytes and two in ten are valid LEN values, so many
                // false attempts open and run into the real frames.
                uint8_t b = kind < 2 ? 0x7E : kind < 4 ? static_cast<uint8_t>(rnd(2, 80)) : static_cast<uint8_t>(rnd(0, 255));
                if (rnd(0, 40) == 0) pauseBefore.push_back(stream.size());
                stream.push_back(b);
            }
            Bytes body(static_cast<size_t>(rnd(2, 80)));
            for (auto& b : body) b = static_cast<uint8_t>(rnd(0, 255));
            // A pause is recorded only before a noise byte or right before a frame, never within
            // one. Bytes are added after each entry, so the offsets strictly ascend.
            if (rnd(0, 3) == 0) pauseBefore.push_back(stream.size());
            const Bytes frame = encodeFrame(body);
            placed.push_back({body, stream.size(), frame.size()});
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        // Sentinel at the end of the stream: the loops below can read pauseBefore[nextPause]
        // without a bounds check as long as pos is inside the stream.
        pauseBefore.push_back(stream.size());

        FrameDecoder d(20);
        int64_t now = 0;
        size_t pos = 0, nextPause = 0;
        std::vector<Bytes> out;
        while (pos < stream.size()) {
            while (pauseBefore[nextPause] < pos) ++nextPause;
            if (pauseBefore[nextPause] == pos) {
                // At least 21, so it always exceeds the gap of 20; the other branch stays at or
                // below it and must not break a frame.
                now += rnd(21, 200);
                ++nextPause;
            } else {
                now += rnd(0, 20);
            }
            // Ends the chunk at the next pause at the latest, since a pause can only take effect
            // between two feeds. That offset lies beyond pos, so each chunk has at least one byte.
            const size_t end = std::min({stream.size(), pos + static_cast<size_t>(rnd(1, 64)), pauseBefore[nextPause]});
            d.feed(slice(stream, pos, end), now);
            ASSERT_LE(d.buffered(), MaxFrame);
            pos = end;
            while (auto body = d.next()) out.push_back(*body);
        }
        // Ends attempts still waiting for bytes at the end of the stream, which may be hiding the
        // last frames.
        d.expire(now + 1000);
        while (auto body = d.next()) out.push_back(*body);
        EXPECT_FALSE(d.midFrame());

        // Accepted frames that were not placed must really be valid frames in
        // the stream; the placed frames they overlap may be lost.
        std::vector<bool> mayBeLost(placed.size(), false);
        size_t spurious = 0;
        for (const Bytes& body : out) {
            if (std::any_of(placed.begin(), placed.end(), [&](const Placed& p) { return p.body == body; })) continue;
            ++spurious;
            const Bytes frame = encodeFrame(body);
            auto it = std::search(stream.begin(), stream.end(), frame.begin(), frame.end());
            ASSERT_NE(it, stream.end()) << "a body that is not in the stream came out";
            // Both ranges are half-open, so a frame that merely touches the accidental one does
            // not count as overlapped.
            const size_t at = static_cast<size_t>(it - stream.begin()), endAt = at + frame.size();
            for (size_t i = 0; i < placed.size(); ++i)
                if (placed[i].at < endAt && at < placed[i].at + placed[i].len) mayBeLost[i] = true;
        }
        std::vector<Bytes> expected, got;
        for (size_t i = 0; i < placed.size(); ++i)
            if (!mayBeLost[i]) expected.push_back(placed[i].body);
        // Drops accidental bodies and frames that were allowed to vanish but came out anyway. What
        // remains must match one for one, so a frame that is missing, out of order or delivered
        // twice fails the test.
        for (const Bytes& body : out)
            if (std::find(expected.begin(), expected.end(), body) != expected.end()) got.push_back(body);
        EXPECT_EQ(got, expected);
        EXPECT_LE(spurious, 2u);  // a false CRC match is a 1-in-65536 event per attempt
    }
}
