// libFuzzer target for the frame decoder: the input is a script of operations
// (feed a chunk, let time pass, expire, reset, feed the last chunk again many
// times), and every run checks what the decoder promises:
//  - every body it hands out is a frame that stands in the bytes fed, with a
//    valid checksum, in the order of the input, no two overlapping, none
//    across a reset;
//  - fed byte by byte with the same times it gives exactly what it gives fed
//    in chunks;
//  - noise followed by a valid frame and a pause always yields that frame,
//    unless the noise and the frame's first bytes form a valid frame of
//    their own;
//  - encode -> decode -> parse gives back the message the input describes;
//  - it never holds more than one frame's bytes nor more than its queue cap
//    (a small one, from the input, so that the cap is reached);
//  - read through the quiet clock, a stream that never pauses longer than
//    the gap gives the same frames whether the reader looks at every byte
//    or is kept away for arbitrary stretches between its looks;
//  - at a line speed, a frame that arrives whole amid arbitrary noise
//    before and after it (the input's own bytes, at times and in chunks the
//    input picks, seen as they came or dated only by the reader's looks)
//    always comes out, and no later than one frame time (the longest
//    frame's wire time and the gap) after it arrived: by the first look
//    past that time or the first byte proven to have come after it. Only
//    noise that forms a valid frame with its first bytes may hide it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "control/frame_codec.h"
#include "control/quiet_clock.h"
#include "fuzz/fuzz_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

using fuzz::check;
using fuzz::validFrameAcross;
using fuzz::Script;

// A decoder with the record needed to check it: every byte fed, and where in
// those bytes the bodies it handed out stand.
class Checked {
public:
    Checked(bool byteByByte, size_t maxQueued)
        : m_byteByByte(byteByByte), m_maxQueued(maxQueued), m_decoder(20, maxQueued) {}

    void feed(std::span<const uint8_t> bytes, int64_t now) {
        m_fed.insert(m_fed.end(), bytes.begin(), bytes.end());
        if (m_byteByByte)
            for (const uint8_t b : bytes) m_decoder.feed({&b, 1}, now);
        else
            m_decoder.feed(bytes, now);
        checkBounds();
    }
    void expire(int64_t now) {
        m_decoder.expire(now);
        checkBounds();
    }
    void reset() {
        m_decoder.reset();
        // Nothing after a reset may be made of bytes before it.
        m_searchFrom = m_fed.size();
    }
    void drain() {
        while (std::optional<Bytes> body = m_decoder.next()) {
            check(body->size() >= codec::MinBody && body->size() <= codec::MaxBody, "body length out of range");
            const Bytes frame = codec::encodeFrame(*body);
            // The earliest place at or after the previous frame: if the frames
            // stand in the input in order at all, they do at these places.
            const auto at = std::search(m_fed.begin() + static_cast<std::ptrdiff_t>(m_searchFrom), m_fed.end(),
                                        frame.begin(), frame.end());
            check(at != m_fed.end(), "a frame handed out is not in the input, in order, with a valid checksum");
            m_searchFrom = static_cast<size_t>(at - m_fed.begin()) + frame.size();
            m_out.push_back(std::move(*body));
            // What the parser takes, the encoder gives back byte for byte.
            if (const std::optional<codec::Message> message = codec::parseBody(m_out.back()))
                check(std::visit([](const auto& m) { return codec::encode(m); }, *message) == frame,
                      "parse -> encode changed a frame");
        }
    }

    const std::vector<Bytes>& out() const { return m_out; }
    const Bytes& fed() const { return m_fed; }
    codec::FrameDecoder& decoder() { return m_decoder; }

private:
    void checkBounds() const {
        check(m_decoder.buffered() <= codec::MaxFrame, "more than one frame held");
        check(m_decoder.queued() <= m_maxQueued, "queue beyond its cap");
    }

    bool m_byteByByte;
    size_t m_maxQueued;
    codec::FrameDecoder m_decoder;
    Bytes m_fed;
    size_t m_searchFrom = 0;
    std::vector<Bytes> m_out;
};

// A message of any type, its fields and data taken from the script.
codec::Message messageFrom(Script& script) {
    const uint8_t kind = script.byte() % 3;
    const uint8_t a = script.byte(), b = script.byte(), c = script.byte();
    const size_t limit = kind == 2 ? codec::MaxEventData : codec::MaxData;
    const std::span<const uint8_t> data = script.bytes(script.byte() % (limit + 1));
    const Bytes payload(data.begin(), data.end());
    if (kind == 0) return codec::Request{a, b, payload};
    if (kind == 1) return codec::Reply{a, b, c, payload};
    return codec::Event{a, payload};
}

// Bytes a run may feed, so that repeats cannot make one input slow.
constexpr size_t MaxStream = 2048;

// A small generator for schedules, seeded from the input, so that the same
// input always gives the same schedule.
class Schedule {
public:
    explicit Schedule(std::span<const uint8_t> seed) {
        for (const uint8_t b : seed) m_state = (m_state ^ b) * 0x100000001B3ull;
    }
    // 0 to n inclusive.
    int64_t upTo(int64_t n) {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<int64_t>(m_state % static_cast<uint64_t>(n + 1));
    }

private:
    uint64_t m_state = 0xCBF29CE484222325ull;
};

// The frames a reader gets that looks at the line at the times `looks`
// (ascending), each look taking every byte arrived by then, through the
// quiet clock; then a last look that finds the line quiet for longer than
// the gap.
std::vector<Bytes> readAtLooks(const Bytes& stream, const std::vector<int64_t>& arrivals,
                               const std::vector<int64_t>& looks, int64_t gap) {
    codec::FrameDecoder decoder(gap);
    QuietClock quiet;
    quiet.reset(0);
    size_t taken = 0;
    int64_t last = 0;
    for (const int64_t at : looks) {
        size_t end = taken;
        while (end < stream.size() && arrivals[end] <= at) ++end;
        if (end == taken)
            decoder.expire(quiet.foundQuiet(at));
        else
            decoder.feed(std::span(stream).subspan(taken, end - taken), quiet.bytesRead(at));
        taken = end;
        last = at;
    }
    check(taken == stream.size(), "a schedule of looks ended before the stream");
    decoder.expire(quiet.foundQuiet(last + gap + 1));
    std::vector<Bytes> frames;
    while (std::optional<Bytes> body = decoder.next()) frames.push_back(std::move(*body));
    return frames;
}

constexpr int Speeds[] = {9600, 19200, 38400};

// `frame` whole amid noise taken from `noise`, on a decoder that knows the
// line's speed; the schedule places everything.
void frameAmidNoise(const Bytes& frame, std::span<const uint8_t> noise, Schedule& schedule) {
    const int baud = Speeds[schedule.upTo(2)];
    const int64_t gap = codec::interByteGapMs(baud);
    const int64_t frameTime = codec::wireTimeMs(codec::MaxFrame, baud) + gap;
    codec::FrameDecoder decoder(gap);
    decoder.setSpeed(baud);
    const Bytes body(frame.begin() + 2, frame.end() - 2);

    Bytes fed;
    std::optional<size_t> frameAt;  // where in `fed` the frame stands, once fed
    int64_t frameTimeAt = 0;        // the latest it can have arrived
    bool found = false;
    int64_t now = 0, quietAt = 0;  // the reader's time, and its last look that found nothing
    const auto take = [&] {
        while (const std::optional<Bytes> out = decoder.next())
            if (frameAt && *out == body) found = true;
    };
    // Past one frame time after the frame, it must be out.
    const auto due = [&](int64_t provenBy) {
        if (frameAt && provenBy > frameTimeAt + frameTime && !validFrameAcross(fed, *frameAt))
            check(found, "a frame amid noise came out later than one frame time after it");
    };
    const auto feed = [&](std::span<const uint8_t> bytes) {
        // Seen as they came, or known only to have come after the last
        // look that found nothing.
        const codec::Arrival arrival{schedule.upTo(1) ? now : quietAt, now};
        fed.insert(fed.end(), bytes.begin(), bytes.end());
        decoder.feed(bytes, arrival);
        take();
        due(arrival.earliest);
    };
    const auto pass = [&](int64_t upTo) {
        now += schedule.upTo(upTo);
        if (schedule.upTo(2) == 0) {
            quietAt = now;
            decoder.expire(now);
            take();
            due(now);
        }
    };

    const size_t split = static_cast<size_t>(schedule.upTo(static_cast<int64_t>(noise.size())));
    for (size_t at = 0; at < noise.size();) {
        if (at >= split && !frameAt) {
            pass(frameTime);
            frameAt = fed.size();
            frameTimeAt = now;
            feed(frame);
        }
        const size_t end = std::min(noise.size(), at + 1 + static_cast<size_t>(schedule.upTo(8)));
        pass(schedule.upTo(3) == 0 ? 3 * frameTime : 3);
        feed(noise.subspan(at, end - at));
        at = end;
    }
    if (!frameAt) {
        frameAt = fed.size();
        frameTimeAt = now;
        feed(frame);
    }
    now = std::max(now, frameTimeAt + frameTime + 1);
    decoder.expire(now);
    take();
    due(now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Script script(data, size);

    // encode -> decode -> parse is the identity.
    const codec::Message message = messageFrom(script);
    const Bytes frame = std::visit([](const auto& m) { return codec::encode(m); }, message);
    {
        check(!frame.empty(), "a message within its limits did not encode");
        codec::FrameDecoder decoder;
        decoder.feed(frame, 0);
        const std::optional<Bytes> body = decoder.next();
        check(body.has_value() && !decoder.next() && !decoder.midFrame(), "a frame did not decode alone");
        check(codec::parseBody(*body) == message, "encode -> decode -> parse changed the message");
    }

    // The rest of the script runs twice: fed in chunks, and byte by byte. A
    // small queue cap, so that a short input fills the queue.
    const size_t maxQueued = 1 + script.byte() % 16;
    Checked chunked(false, maxQueued), single(true, maxQueued);
    Checked* const both[] = {&chunked, &single};
    int64_t now = 0;
    Bytes last;
    while (!script.done() && chunked.fed().size() < MaxStream) {
        const uint8_t op = script.byte();
        const uint8_t arg = op >> 3;
        switch (op & 7) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // A chunk; odd codes also take what is ready, even ones let it queue.
            const std::span<const uint8_t> chunk = script.bytes(static_cast<size_t>(arg) * 4 + 1);
            last.assign(chunk.begin(), chunk.end());
            for (Checked* run : both) {
                run->feed(chunk, now);
                if (op & 1) run->drain();
            }
            break;
        }
        case 4:
            now += arg;  // pauses below, at and above the 20 ms gap
            break;
        case 5:
            for (Checked* run : both) run->expire(now);
            break;
        case 6:
            for (Checked* run : both) run->reset();
            break;
        case 7:
            // The last chunk again and again, as a module stuck in a loop
            // would send it: enough frames to fill the queue.
            for (int k = 0; k <= arg && chunked.fed().size() < MaxStream; ++k)
                for (Checked* run : both) run->feed(last, now);
            break;
        }
    }

    // Noise followed by a valid frame, then a pause: the frame comes out.
    const size_t frameAt = chunked.fed().size();
    for (Checked* run : both) {
        run->feed(frame, now);
        run->expire(now + run->decoder().gap() + 1);
        run->drain();
        check(!run->decoder().midFrame(), "an unfinished frame outlived a pause");
    }
    if (!validFrameAcross(chunked.fed(), frameAt))
        check(!chunked.out().empty() && codec::encodeFrame(chunked.out().back()) == frame,
              "a valid frame after noise and a pause did not come out");

    check(chunked.out() == single.out(), "byte by byte and in chunks gave different frames");

    // The whole stream again, arriving with pauses of at most the gap, read
    // by a reader that looks at every arrival (and sees each pause before
    // it) and by one that is kept away for up to three gaps at a time.
    {
        const Bytes& stream = chunked.fed();
        const int64_t gap = 20;
        Schedule schedule(std::span<const uint8_t>(data, size));
        std::vector<int64_t> arrivals(stream.size());
        std::vector<int64_t> everyByte;
        int64_t t = 0;
        for (size_t i = 0; i < stream.size(); ++i) {
            // Often together, as a read of a driver's buffer hands them over.
            const int64_t step = schedule.upTo(3) == 0 ? schedule.upTo(gap) : 0;
            if (step > 1) everyByte.push_back(t + step - 1);
            t += step;
            arrivals[i] = t;
            if (everyByte.empty() || everyByte.back() != t) everyByte.push_back(t);
        }
        std::vector<int64_t> looks;
        for (int64_t at = 0;; at += schedule.upTo(3 * gap)) {
            looks.push_back(at);
            if (at >= t) break;
        }
        codec::FrameDecoder whole(gap);
        whole.feed(stream, 0);
        whole.expire(gap + 1);
        std::vector<Bytes> expected;
        while (std::optional<Bytes> body = whole.next()) expected.push_back(std::move(*body));
        check(readAtLooks(stream, arrivals, everyByte, gap) == expected,
              "a reader at every byte lost or found frames on a stream without pauses");
        check(readAtLooks(stream, arrivals, looks, gap) == expected,
              "a reader kept away between its looks lost or found frames");
    }
    check(chunked.decoder().stats().overflow == single.decoder().stats().overflow, "queue overflow differs");

    {
        Schedule schedule(std::span<const uint8_t>(data, size));
        frameAmidNoise(frame, std::span<const uint8_t>(data, std::min<size_t>(size, MaxStream)), schedule);
    }
    return 0;
}
