#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "device/protocol.h"

// The module link's framing: 0x7E, LEN, BODY, CRC-16/MODBUS of LEN and BODY
// (low byte first). Pure functions over bytes, no I/O and no clock of its own,
// so the control, the emulator and the tests share exactly one implementation.
// The codes inside the frames (CMD, STATUS, EVENT) are device/protocol.h's.
namespace codec {

constexpr uint8_t StartOfFrame = 0x7E;
constexpr size_t MinBody = 2, MaxBody = 80, MaxData = 76;
// An event carries one byte less of header than a request, so one more of data.
constexpr size_t MaxEventData = 77;
// Start byte, LEN and two CRC bytes around the body.
constexpr size_t FrameOverhead = 4;
constexpr size_t MaxFrame = MaxBody + FrameOverhead;

// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
uint16_t crc16Modbus(std::span<const uint8_t> bytes);

// 0x7E LEN BODY CRClo CRChi. Empty when the body is not 2 to 80 bytes long.
std::vector<uint8_t> encodeFrame(std::span<const uint8_t> body);

enum class Type : uint8_t { Request = 1, Reply = 2, Event = 3 };

struct Request {
    uint8_t seq = 0;
    uint8_t cmd = 0;
    std::vector<uint8_t> data;
    bool operator==(const Request&) const = default;
};
struct Reply {
    uint8_t seq = 0;
    uint8_t cmd = 0;
    uint8_t status = 0;
    std::vector<uint8_t> data;
    bool operator==(const Reply&) const = default;
};
struct Event {
    uint8_t event = 0;
    std::vector<uint8_t> data;
    bool operator==(const Event&) const = default;
};

// Whole frames. Empty when the data is too long for the message type
// (76 bytes for requests and replies, 77 for events).
std::vector<uint8_t> encode(const Request&);
std::vector<uint8_t> encode(const Reply&);
std::vector<uint8_t> encode(const Event&);

// The body alone, without start byte, LEN and CRC (empty when too long).
std::vector<uint8_t> encodeBody(const Request&);
std::vector<uint8_t> encodeBody(const Reply&);
std::vector<uint8_t> encodeBody(const Event&);

using Message = std::variant<Request, Reply, Event>;

// nullopt: unknown type, or too short or too long for its type.
std::optional<Message> parseBody(std::span<const uint8_t> body);

// When bytes reached the receiver, as far as it can tell, in ms: not before
// `earliest` and not after `latest`. A receiver that sees each byte as it
// comes gives both the same time; one that reads a buffer now and then knows
// only that the bytes came after its last look that found the line empty.
struct Arrival {
    int64_t earliest = 0;
    int64_t latest = 0;
};

// Streaming receiver: bytes in, whole frame bodies out. Time is passed in (ms),
// never read, so callers and tests decide what "now" is.
//
// An attempt (a 0x7E and the bytes after it) fails on a LEN outside 2..80, a
// CRC that does not match, a pause longer than the gap between two of its
// bytes, and, once the line's speed is set, on bytes that came later than a
// real frame's could: no byte of a frame comes later after its 0x7E than the
// bytes up to it take on the wire, plus the gap. So an attempt of noise lives
// no longer than its own wire time and the gap, whatever LEN it claims. Times
// are compared as bounds: a pause or a delay counts only as far as the
// arrivals prove it.
//
// Linear in the input: a failed attempt costs at most one frame's worth of
// rescanning, and the decoder never holds more than one frame's bytes plus the
// bounded queue of finished bodies.
class FrameDecoder {
public:
    // Finished bodies kept for next(); past this the oldest is dropped, so a
    // caller that never drains cannot make the decoder grow without bound.
    static constexpr size_t MaxQueued = 1024;

    struct Stats {
        uint64_t frames = 0;      // bodies accepted
        uint64_t badLength = 0;   // a 0x7E followed by LEN outside 2..80
        uint64_t badCrc = 0;      // complete attempts whose CRC did not match
        uint64_t gaps = 0;        // attempts ended by a pause on the line
        uint64_t overtime = 0;    // attempts whose bytes came slower than the line carries them
        uint64_t skipped = 0;     // bytes outside any frame attempt
        uint64_t overflow = 0;    // finished bodies dropped from a full queue
    };

    // gapMs: the inter-byte gap that ends a frame attempt; maxQueued: the
    // queue's cap (1 upwards), smaller only where a test wants to reach it.
    explicit FrameDecoder(int64_t gapMs = 20, size_t maxQueued = MaxQueued);
    void setGap(int64_t gapMs);
    int64_t gap() const { return m_gap; }
    // The line's speed in bit/s, which bounds how long an attempt may take;
    // 0 (the default) leaves only the gap to end a slow one.
    void setSpeed(int baud);
    int speed() const { return m_baud; }

    // Feed bytes that arrived at time nowMs, or within `arrival`. A byte that
    // comes too late for the unfinished frame (after a pause longer than the
    // gap, or later than the line could carry it) abandons that attempt first
    // (drop its 0x7E, resync from the next byte).
    void feed(std::span<const uint8_t> bytes, int64_t nowMs) { feed(bytes, Arrival{nowMs, nowMs}); }
    void feed(std::span<const uint8_t> bytes, Arrival arrival);
    // The line has been quiet until nowMs: any byte still to come arrives
    // later. Abandons an unfinished frame that such a byte could no longer
    // continue (call when a look finds nothing). Complete frames that the
    // abandoned attempt hid come out.
    void expire(int64_t nowMs);
    // Next complete, CRC-checked body, in order of arrival.
    std::optional<std::vector<uint8_t>> next();
    // An unfinished frame is being received.
    bool midFrame() const { return !m_bytes.empty(); }
    // Arrival time of the latest byte of the unfinished frame (its latest
    // bound); nullopt when there is none.
    std::optional<int64_t> lastByteAt() const;
    // Arrival of the unfinished frame's 0x7E; nullopt when there is none.
    std::optional<Arrival> attemptBegan() const;
    // The first time at which expire() gives the unfinished frame up, should
    // nothing more come; nullopt when there is none.
    std::optional<int64_t> attemptEndsAt() const;
    // Forget the unfinished frame and every body not yet taken.
    void reset();

    size_t buffered() const { return m_bytes.size(); }
    size_t queued() const { return m_ready.size(); }
    const Stats& stats() const { return m_stats; }

private:
    enum class Verdict { Pending, Complete, Failed };
    Verdict evaluate();
    // The latest a byte may arrive as the attempt's `count`-th, counting
    // its 0x7E as the first.
    std::optional<int64_t> deadlineOfByte(size_t count) const;
    void dropAttempt();
    void discard(size_t count);
    void settle();
    void push(std::vector<uint8_t> body);

    int64_t m_gap;
    int m_baud = 0;
    // The current attempt: m_bytes[0] is its 0x7E. Never longer than MaxFrame.
    std::vector<uint8_t> m_bytes;
    std::vector<Arrival> m_arrivals;
    // Bytes of the attempt already checked for gaps and LEN.
    size_t m_checked = 0;
    std::deque<std::vector<uint8_t>> m_ready;
    size_t m_maxQueued;
    Stats m_stats;
};

// max(20, 5 character times) in whole ms, a character being 10 bits.
int64_t interByteGapMs(int baud);

// Time that `bytes` take on the wire at `baud`, 10 bits each, rounded up to
// whole ms; 0 for a speed of 0 or less.
int64_t wireTimeMs(size_t bytes, int baud);

}  // namespace codec
