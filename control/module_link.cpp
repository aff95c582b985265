#include "control/module_link.h"

#include <algorithm>
#include <string>

ModuleLink::ModuleLink(const Clock& clock, const Trace& trace) : m_clock(clock), m_trace(trace) {}

void ModuleLink::attach(SerialLine& line, int baud) {
    m_line = &line;
    m_baud = baud > 0 ? baud : 19200;
    m_gapMs = codec::interByteGapMs(m_baud);
    m_decoder.reset();
    m_decoder.setGap(m_gapMs);
}

void ModuleLink::detach() {
    m_line = nullptr;
    m_decoder.reset();
}

int64_t ModuleLink::wireTimeMs(size_t bytes, int baud) {
    if (baud <= 0) return 0;
    const int64_t bits = static_cast<int64_t>(bytes) * 10 * 1000;
    return (bits + baud - 1) / baud;
}

ModuleLink::Result ModuleLink::transact(uint8_t cmd, std::span<const uint8_t> data) {
    if (!m_line) return {Outcome::LineDown, {}};
    const codec::Request request{m_seq, cmd, std::vector<uint8_t>(data.begin(), data.end())};
    const std::vector<uint8_t> frame = codec::encode(request);
    if (frame.empty()) return {Outcome::NoReply, {}};
    // The SEQ is used up even when the write fails: a late echo of this
    // attempt must never pass for the answer to the next one.
    ++m_seq;

    if (!m_line->write(frame)) {
        const bool down = m_line->hungUp();
        m_trace.line(std::string("tx failed") + (down ? ", line down: " : ": ") + Trace::hex(frame));
        return {down ? Outcome::LineDown : Outcome::NoReply, {}};
    }
    if (m_trace.enabled()) m_trace.line("tx " + Trace::hex(frame));

    // The write returns once the driver has the bytes; they still need their
    // wire time before the module can start to answer.
    const int64_t sentAt = m_clock.nowMs();
    const int64_t firstByteDeadline = sentAt + wireTimeMs(frame.size(), m_baud) + ReplyWindowMs;
    // Bytes that keep coming hold the wait open, but a line that never stops
    // talking must not: room for one frame ahead of the reply and the reply.
    const int64_t lastDeadline = firstByteDeadline + 2 * (wireTimeMs(codec::MaxFrame, m_baud) + m_gapMs);
    const Expected expected{request.seq, request.cmd};
    std::optional<int64_t> lastByteAt;

    for (;;) {
        if (std::optional<codec::Reply> reply = takeFrames(expected)) return {Outcome::Answered, std::move(*reply)};

        int64_t deadline = firstByteDeadline;
        // A frame attempt ends only on a pause of more than the gap, so the
        // wait runs until then: a reply that an unfinished attempt of noise
        // has swallowed comes out exactly when that attempt is given up.
        if (lastByteAt) deadline = std::max(deadline, *lastByteAt + m_gapMs + 1);
        deadline = std::min(deadline, lastDeadline);
        const int64_t now = m_clock.nowMs();
        if (now >= deadline) {
            // A frame that a broken attempt before it held back still counts.
            m_decoder.expire(now);
            if (std::optional<codec::Reply> reply = takeFrames(expected))
                return {Outcome::Answered, std::move(*reply)};
            m_trace.line("no reply to SEQ " + std::to_string(request.seq) + " CMD " + std::to_string(request.cmd));
            return {Outcome::NoReply, {}};
        }

        switch (m_line->waitForData(deadline - now)) {
        case SerialLine::Wait::Ready: {
            const std::vector<uint8_t> bytes = m_line->read(ReadChunk);
            if (bytes.empty()) break;
            const int64_t at = m_clock.nowMs();
            lastByteAt = at;
            feed(bytes, at);
            break;
        }
        case SerialLine::Wait::TimedOut:
            m_decoder.expire(m_clock.nowMs());
            break;
        case SerialLine::Wait::Failed:
            m_trace.line("line down while waiting for SEQ " + std::to_string(request.seq));
            return {Outcome::LineDown, {}};
        }
    }
}

bool ModuleLink::pollIdle() {
    if (!m_line) return false;
    if (m_line->hungUp()) return false;
    // Bounded, so a flood cannot keep the event loop here: what is left
    // comes in with the next notification.
    for (int round = 0; round < 16; ++round) {
        const std::vector<uint8_t> bytes = m_line->read(ReadChunk);
        if (bytes.empty()) break;
        feed(bytes, m_clock.nowMs());
    }
    // After the read: bytes that were waiting keep their attempt alive.
    m_decoder.expire(m_clock.nowMs());
    takeFrames(std::nullopt);
    return true;
}

std::vector<codec::Event> ModuleLink::takeEvents() {
    std::vector<codec::Event> events;
    events.swap(m_events);
    return events;
}

void ModuleLink::feed(const std::vector<uint8_t>& bytes, int64_t nowMs) { m_decoder.feed(bytes, nowMs); }

std::optional<codec::Reply> ModuleLink::takeFrames(const std::optional<Expected>& expected) {
    std::optional<codec::Reply> match;
    while (std::optional<std::vector<uint8_t>> body = m_decoder.next()) {
        if (m_trace.enabled()) m_trace.line("rx " + Trace::hex(codec::encodeFrame(*body)));
        std::optional<codec::Message> message = codec::parseBody(*body);
        if (!message) {
            m_trace.line("rx malformed body dropped");
            continue;
        }
        if (auto* event = std::get_if<codec::Event>(&*message)) {
            if (m_events.size() < MaxPendingEvents)
                m_events.push_back(std::move(*event));
            else
                m_trace.line("rx event dropped, too many pending");
        } else if (auto* reply = std::get_if<codec::Reply>(&*message)) {
            if (!match && expected && reply->seq == expected->seq && reply->cmd == expected->cmd)
                match = std::move(*reply);
            else
                m_trace.line("rx reply SEQ " + std::to_string(reply->seq) + " CMD " + std::to_string(reply->cmd) +
                             " dropped: not the one awaited");
        } else {
            m_trace.line("rx request dropped: not for the control");
        }
    }
    return match;
}
