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

Bytes slice(const Bytes& b, size_t from, size_t to) {
    return {b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::vector<Bytes> drain(FrameDecoder& d) {
    std::vector<Bytes> out;
    while (auto body = d.next()) out.push_back(*body);
    return out;
}

// A request body whose frame carries `value` in one of its CRC bytes, so that
// a start byte inside the checksum can be tested.
Bytes bodyWithCrcByte(uint8_t value) {
    for (int seq = 0; seq < 256; ++seq) {
        Bytes body{0x01, static_cast<uint8_t>(seq), 0x12, 0x03};
        Bytes frame = encodeFrame(body);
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
    EXPECT_EQ(crc16Modbus({}), 0xFFFF);
}

TEST(Encode, FrameLayoutIsStartLenBodyCrcLowFirst) {
    // Worked out by hand with a bitwise CRC: LEN and BODY are covered, 0x7E is not.
    EXPECT_EQ(encode(Request{5, cmd::PinRead, {5}}), (Bytes{0x7E, 0x04, 0x01, 0x05, 0x12, 0x05, 0x08, 0x9E}));
}

TEST(Encode, RejectsBodiesAndDataOutOfRange) {
    EXPECT_TRUE(encodeFrame(Bytes(1, 0x01)).empty());
    EXPECT_TRUE(encodeFrame(Bytes(81, 0x01)).empty());
    EXPECT_EQ(encodeFrame(Bytes(2, 0x01)).size(), 6u);
    EXPECT_EQ(encodeFrame(Bytes(80, 0x01)).size(), 84u);

    EXPECT_TRUE(encode(Request{1, 2, Bytes(77, 0)}).empty());
    EXPECT_TRUE(encode(Reply{1, 2, 0, Bytes(77, 0)}).empty());
    EXPECT_TRUE(encode(Event{1, Bytes(78, 0)}).empty());
    EXPECT_EQ(encode(Request{1, 2, Bytes(76, 0)}).size(), 79u + FrameOverhead);
    EXPECT_EQ(encode(Reply{1, 2, 0, Bytes(76, 0)}).size(), 80u + FrameOverhead);
    EXPECT_EQ(encode(Event{1, Bytes(77, 0)}).size(), 79u + FrameOverhead);
}

TEST(Encode, RoundTripsThroughDecoderAndParser) {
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

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseBody : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseBody, AcceptsOnlyWellFormedBodies) {
    EXPECT_EQ(parseBody(GetParam().body).has_value(), GetParam().valid);
}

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
const Bytes FA = encodeFrame(A), FB = encodeFrame(B), FC = encodeFrame(C);
const Bytes StartInBody{0x02, 0x7E, 0x12, 0x00, 0x7E, 0x7E};
const Bytes StartInCrc = bodyWithCrcByte(0x7E);

Bytes corruptLast(Bytes frame) {
    frame.back() ^= 0x01;
    return frame;
}

std::vector<Chunk> byteByByte(const Bytes& frame, int64_t from, int64_t step) {
    std::vector<Chunk> out;
    for (size_t i = 0; i < frame.size(); ++i) out.push_back({{frame[i]}, from + static_cast<int64_t>(i) * step});
    return out;
}

}  // namespace

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Stream, DeliversTheValidFrames) {
    FrameDecoder d(20);
    for (const Chunk& c : GetParam().chunks) d.feed(c.bytes, c.at);
    if (GetParam().expireAt) d.expire(*GetParam().expireAt);
    EXPECT_EQ(drain(d), GetParam().expected);
    EXPECT_LE(d.buffered(), MaxFrame);
}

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

TEST(FrameDecoder, ReportsUnfinishedFrameAndItsLastByte) {
    FrameDecoder d(20);
    EXPECT_FALSE(d.midFrame());
    EXPECT_FALSE(d.lastByteAt());
    d.feed(Bytes{0x00, 0x11}, 5);  // noise outside a frame is no frame
    EXPECT_FALSE(d.midFrame());
    d.feed(slice(FB, 0, 4), 10);
    d.feed(slice(FB, 4, 6), 17);
    EXPECT_TRUE(d.midFrame());
    EXPECT_EQ(d.lastByteAt(), 17);
    d.expire(37);  // exactly the gap: still waiting
    EXPECT_TRUE(d.midFrame());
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
    d.feed(slice(FA, 3, FA.size()), 90);
    EXPECT_EQ(d.next(), A);
}

TEST(FrameDecoder, ResetForgetsPartialFrameAndQueue) {
    FrameDecoder d;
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
    d.feed(noise, 0);
    EXPECT_LE(d.buffered(), MaxFrame);
    d.feed(FA, 0);  // the attempts pending over it fail on CRC and let it through
    d.expire(100);
    EXPECT_THAT(drain(d), ::testing::ElementsAre(A));
}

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
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

        struct Placed {
            Bytes body;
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
                uint8_t b = kind < 2 ? 0x7E : kind < 4 ? static_cast<uint8_t>(rnd(2, 80)) : static_cast<uint8_t>(rnd(0, 255));
                if (rnd(0, 40) == 0) pauseBefore.push_back(stream.size());
                stream.push_back(b);
            }
            Bytes body(static_cast<size_t>(rnd(2, 80)));
            for (auto& b : body) b = static_cast<uint8_t>(rnd(0, 255));
            if (rnd(0, 3) == 0) pauseBefore.push_back(stream.size());
            const Bytes frame = encodeFrame(body);
            placed.push_back({body, stream.size(), frame.size()});
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        pauseBefore.push_back(stream.size());

        FrameDecoder d(20);
        int64_t now = 0;
        size_t pos = 0, nextPause = 0;
        std::vector<Bytes> out;
        while (pos < stream.size()) {
            while (pauseBefore[nextPause] < pos) ++nextPause;
            if (pauseBefore[nextPause] == pos) {
                now += rnd(21, 200);
                ++nextPause;
            } else {
                now += rnd(0, 20);
            }
            const size_t end = std::min({stream.size(), pos + static_cast<size_t>(rnd(1, 64)), pauseBefore[nextPause]});
            d.feed(slice(stream, pos, end), now);
            ASSERT_LE(d.buffered(), MaxFrame);
            pos = end;
            while (auto body = d.next()) out.push_back(*body);
        }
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
            const size_t at = static_cast<size_t>(it - stream.begin()), endAt = at + frame.size();
            for (size_t i = 0; i < placed.size(); ++i)
                if (placed[i].at < endAt && at < placed[i].at + placed[i].len) mayBeLost[i] = true;
        }
        std::vector<Bytes> expected, got;
        for (size_t i = 0; i < placed.size(); ++i)
            if (!mayBeLost[i]) expected.push_back(placed[i].body);
        for (const Bytes& body : out)
            if (std::find(expected.begin(), expected.end(), body) != expected.end()) got.push_back(body);
        EXPECT_EQ(got, expected);
        EXPECT_LE(spurious, 2u);  // a false CRC match is a 1-in-65536 event per attempt
    }
}
