/*
 * Turns messages into CRC-protected frames and recovers bodies from a byte stream that may hold
 * noise, cut-off frames or pauses. Outgoing, a message becomes a body and then a frame, with an
 * empty vector as the refusal at either step. Incoming, feed() stores a byte with its arrival and
 * settle() has evaluate() judge the attempt at the front; accepted bodies queue for next(), and
 * the caller hands them to parseBody(). expire() ends attempts by time alone when no byte comes.
 * Bytes and arrivals are added and erased in step, and the count of checked bytes restarts
 * whenever the front changes.
 */
#include "control/frame_codec.h"

#include <algorithm>
#include <array>

namespace codec {

namespace {

// Entry i is the CRC register after shifting out the eight bits of i. For i = 0x80 seven shifts
// leave 1, and the eighth moves that bit out and leaves 0xA001.
constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : static_cast<uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr auto CrcTable = makeCrcTable();

std::vector<uint8_t> frameOrEmpty(const std::vector<uint8_t>& body) {
    return body.empty() ? std::vector<uint8_t>{} : encodeFrame(body);
}

}  // namespace

uint16_t crc16Modbus(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes)
        crc = static_cast<uint16_t>((crc >> 8) ^ CrcTable[(crc ^ b) & 0xFFu]);
    return crc;
}

std::vector<uint8_t> encodeFrame(std::span<const uint8_t> body) {
    // Keeping to MaxBody also lets the size fit the single LEN byte.
    if (body.size() < MinBody || body.size() > MaxBody) return {};
    std::vector<uint8_t> frame;
    frame.reserve(body.size() + FrameOverhead);
    frame.push_back(StartOfFrame);
    frame.push_back(static_cast<uint8_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    // The CRC covers LEN and BODY, not the start byte.
    const uint16_t crc = crc16Modbus(std::span<const uint8_t>(frame).subspan(1));
    frame.push_back(static_cast<uint8_t>(crc & 0xFFu));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

std::vector<uint8_t> encodeBody(const Request& r) {
    // The largest request body is 3 + 76 = 79 bytes, within MaxBody.
    if (r.data.size() > MaxData) return {};
    std::vector<uint8_t> body{static_cast<uint8_t>(Type::Request), r.seq, r.cmd};
    body.insert(body.end(), r.data.begin(), r.data.end());
    return body;
}

std::vector<uint8_t> encodeBody(const Reply& r) {
    if (r.data.size() > MaxData) return {};
    std::vector<uint8_t> body{static_cast<uint8_t>(Type::Reply), r.seq, r.cmd, r.status};
    body.insert(body.end(), r.data.begin(), r.data.end());
    return body;
}

std::vector<uint8_t> encodeBody(const Event& e) {
    if (e.data.size() > MaxEventData) return {};
    std::vector<uint8_t> body{static_cast<uint8_t>(Type::Event), e.event};
    body.insert(body.end(), e.data.begin(), e.data.end());
    return body;
}

std::vector<uint8_t> encode(const Request& r) { return frameOrEmpty(encodeBody(r)); }
std::vector<uint8_t> encode(const Reply& r) { return frameOrEmpty(encodeBody(r)); }
std::vector<uint8_t> encode(const Event& e) { return frameOrEmpty(encodeBody(e)); }

std::optional<Message> parseBody(std::span<const uint8_t> body) {
    if (body.empty() || body.size() > MaxBody) return std::nullopt;
    switch (body[0]) {
    case static_cast<uint8_t>(Type::Request):
        // The minimum size is tested first: it covers the header bytes indexed below and keeps the
        // unsigned subtraction from wrapping. An 80-byte body passes the check at the top but
        // fails here, since 80 - 3 = 77 exceeds MaxData.
        if (body.size() < 3 || body.size() - 3 > MaxData) return std::nullopt;
        return Request{body[1], body[2], {body.begin() + 3, body.end()}};
    case static_cast<uint8_t>(Type::Reply):
        if (body.size() < 4 || body.size() - 4 > MaxData) return std::nullopt;
        return Reply{body[1], body[2], body[3], {body.begin() + 4, body.end()}};
    case static_cast<uint8_t>(Type::Event):
        if (body.size() < 2 || body.size() - 2 > MaxEventData) return std::nullopt;
        return Event{body[1], {body.begin() + 2, body.end()}};
    default:
        return std::nullopt;
    }
}

// A negative gap becomes 0, and the queue holds at least one body, so push() never pops from an
// empty queue.
FrameDecoder::FrameDecoder(int64_t gapMs, size_t maxQueued)
    : m_gap(std::max<int64_t>(0, gapMs)), m_maxQueued(std::max<size_t>(1, maxQueued)) {
    m_bytes.reserve(MaxFrame);
    m_arrivals.reserve(MaxFrame);
}

void FrameDecoder::setGap(int64_t gapMs) { m_gap = std::max<int64_t>(0, gapMs); }

void FrameDecoder::setSpeed(int baud) { m_baud = std::max(0, baud); }

void FrameDecoder::feed(std::span<const uint8_t> bytes, Arrival arrival) {
    // With earliest no later than latest, bytes of one call, which share this arrival, can never
    // show a pause between themselves.
    arrival.earliest = std::min(arrival.earliest, arrival.latest);
    for (uint8_t b : bytes) {
        if (m_bytes.empty() && b != StartOfFrame) {
            ++m_stats.skipped;
            continue;
        }
        m_bytes.push_back(b);
        m_arrivals.push_back(arrival);
        // Deciding after every byte keeps the attempt no longer than one frame.
        settle();
    }
}

void FrameDecoder::expire(int64_t nowMs) {
    // Each round drops at least one byte, so this ends; bytes behind the
    // abandoned 0x7E are rescanned and may still hold a whole frame.
    while (!m_bytes.empty()) {
        // The deadline is that of the byte still missing, one past those held. A pause is tested
        // first, so an attempt that breaks both limits counts as a gap only.
        const std::optional<int64_t> nextByteBy = deadlineOfByte(m_bytes.size() + 1);
        if (nowMs - m_arrivals.back().latest > m_gap)
            ++m_stats.gaps;
        else if (nextByteBy && nowMs > *nextByteBy)
            ++m_stats.overtime;
        else
            return;
        dropAttempt();
        settle();
    }
}

std::optional<std::vector<uint8_t>> FrameDecoder::next() {
    if (m_ready.empty()) return std::nullopt;
    std::vector<uint8_t> body = std::move(m_ready.front());
    m_ready.pop_front();
    return body;
}

std::optional<int64_t> FrameDecoder::lastByteAt() const {
    if (m_arrivals.empty()) return std::nullopt;
    return m_arrivals.back().latest;
}

std::optional<Arrival> FrameDecoder::attemptBegan() const {
    if (m_arrivals.empty()) return std::nullopt;
    return m_arrivals.front();
}

std::optional<int64_t> FrameDecoder::attemptEndsAt() const {
    if (m_arrivals.empty()) return std::nullopt;
    // expire() gives up only strictly after a limit, hence the 1: with the last byte at 100 and a
    // gap of 20, the first such time is 121.
    int64_t end = m_arrivals.back().latest + m_gap + 1;
    if (const std::optional<int64_t> nextByteBy = deadlineOfByte(m_bytes.size() + 1))
        end = std::min(end, *nextByteBy + 1);
    return end;
}

std::optional<int64_t> FrameDecoder::deadlineOfByte(size_t count) const {
    if (m_baud <= 0 || m_arrivals.empty()) return std::nullopt;
    // A frame crosses the line at the line's pace; what delays it beyond
    // that on its way (an adapter's latency, a driver's buffering) the gap
    // allows for, once for the whole frame.
    return m_arrivals.front().latest + wireTimeMs(count, m_baud) + m_gap;
}

// Statistics, gap and speed survive a reset.
void FrameDecoder::reset() {
    m_bytes.clear();
    m_arrivals.clear();
    m_checked = 0;
    m_ready.clear();
}

FrameDecoder::Verdict FrameDecoder::evaluate() {
    const size_t n = m_bytes.size();
    // Until LEN is in, the attempt's length is unknown.
    size_t total = n >= 2 ? m_bytes[1] + FrameOverhead : MaxFrame;
    // Resumes where the last call stopped; index 0 is the 0x7E, which has no predecessor to
    // measure a pause from.
    size_t k = std::max<size_t>(m_checked, 1);
    for (; k < n && k < total; ++k) {
        // This is the shortest pause the bounds allow. With a gap of 20, a byte that came within
        // 115 to 130 after one at 100 proves only 15 ms and passes.
        if (m_arrivals[k].earliest - m_arrivals[k - 1].latest > m_gap) {
            ++m_stats.gaps;
            return Verdict::Failed;
        }
        if (const std::optional<int64_t> by = deadlineOfByte(k + 1); by && m_arrivals[k].earliest > *by) {
            ++m_stats.overtime;
            return Verdict::Failed;
        }
        // LEN is judged as soon as it arrives, so a bad one fails the attempt without waiting for
        // the length it claims.
        if (k == 1) {
            const size_t len = m_bytes[1];
            if (len < MinBody || len > MaxBody) {
                ++m_stats.badLength;
                return Verdict::Failed;
            }
        }
    }
    m_checked = k;
    if (n < 2 || n < total) return Verdict::Pending;

    const size_t len = m_bytes[1];
    // For LEN 5 the CRC runs over indexes 1 to 6, and the sent value lies at 7 (low byte) and 8
    // (high byte).
    const uint16_t crc = crc16Modbus(std::span<const uint8_t>(m_bytes).subspan(1, len + 1));
    const uint16_t sent = static_cast<uint16_t>(m_bytes[len + 2] | (m_bytes[len + 3] << 8));
    if (crc != sent) {
        ++m_stats.badCrc;
        return Verdict::Failed;
    }
    return Verdict::Complete;
}

void FrameDecoder::settle() {
    // Bytes left after a drop start at another 0x7E and may already hold a whole frame, so judging
    // goes on until more input is needed or nothing is left.
    while (!m_bytes.empty()) {
        const Verdict v = evaluate();
        if (v == Verdict::Pending) return;
        size_t drop = 1;  // a failed attempt gives up its 0x7E only
        if (v == Verdict::Complete) {
            const size_t len = m_bytes[1];
            push({m_bytes.begin() + 2, m_bytes.begin() + 2 + static_cast<std::ptrdiff_t>(len)});
            drop = len + FrameOverhead;
        }
        discard(drop);
    }
}

void FrameDecoder::dropAttempt() { discard(1); }

void FrameDecoder::discard(size_t count) {
    // Resynchronise on the next 0x7E among the bytes already received.
    auto it = std::find(m_bytes.begin() + static_cast<std::ptrdiff_t>(count), m_bytes.end(), StartOfFrame);
    const auto upTo = it - m_bytes.begin();
    // Only bytes passed over beyond `count` are skipped ones: dropping 1 from 7E C8 01 7E 05 adds
    // 2 and leaves 7E 05. `count` must not exceed the bytes held.
    m_stats.skipped += static_cast<uint64_t>(upTo) - count;
    m_bytes.erase(m_bytes.begin(), it);
    m_arrivals.erase(m_arrivals.begin(), m_arrivals.begin() + upTo);
    m_checked = 0;
}

void FrameDecoder::push(std::vector<uint8_t> body) {
    // Counts accepted bodies, including those a full queue later drops.
    ++m_stats.frames;
    if (m_ready.size() >= m_maxQueued) {
        m_ready.pop_front();
        ++m_stats.overflow;
    }
    m_ready.push_back(std::move(body));
}

int64_t interByteGapMs(int baud) {
    constexpr int64_t Floor = 20;
    if (baud <= 0) return Floor;
    // Five characters of ten bits each, rounded up to whole milliseconds.
    const int64_t fiveChars = (50'000 + baud - 1) / baud;
    // The floor decides from 2500 baud upwards; 1200 baud gives 42 ms.
    return std::max(Floor, fiveChars);
}

int64_t wireTimeMs(size_t bytes, int baud) {
    if (baud <= 0) return 0;
    // Scaled by 1000 so the division yields milliseconds: 8 bytes at 19200 baud are 4.17 ms,
    // returned as 5.
    const int64_t bits = static_cast<int64_t>(bytes) * 10 * 1000;
    return (bits + baud - 1) / baud;
}

}  // namespace codec
