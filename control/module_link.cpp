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
    m_decoder.setSpeed(m_baud);
    m_quiet.reset(m_clock.nowMs());
}

void ModuleLink::detach() {
    m_line = nullptr;
    m_decoder.reset();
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
    const int64_t firstByteDeadline = sentAt + codec::wireTimeMs(frame.size(), m_baud) + ReplyWindowMs;
    // A line that never stops talking, so that no look after the window
    // finds it empty, ends the wait here: room for one frame ahead of the
    // reply and the reply.
    const int64_t lastDeadline = firstByteDeadline + 2 * (codec::wireTimeMs(codec::MaxFrame, m_baud) + m_gapMs);
    const Expected expected{request.seq, request.cmd};
    // An unfinished frame that began within the window may be the reply, or
    // hide it behind a broken start (noise, a cut-off frame): the wait lasts
    // until that attempt has been decided. It ends on its own: on its length,
    // its CRC, a pause, or once its bytes come later than the line carries
    // them. Bytes that begin no frame, or begin one after the window, hold
    // nothing open.
    const auto mayHoldTheReply = [&] {
        const std::optional<codec::Arrival> began = m_decoder.attemptBegan();
        return began && began->earliest <= firstByteDeadline;
    };
    // Once a look after the window has found the line empty, whatever came
    // later begins no such frame, and the few bytes read before are decided
    // within a frame time: however late a stall of this process has made
    // it, the wait takes that time.
    const auto capped = [&] { return m_quiet.quietAt() <= firstByteDeadline; };

    for (;;) {
        if (std::optional<codec::Reply> reply = takeFrames(expected)) return {Outcome::Answered, std::move(*reply)};

        int64_t deadline = firstByteDeadline;
        if (mayHoldTheReply()) deadline = std::max(deadline, *partialFrameEndsAt());
        if (capped()) deadline = std::min(deadline, lastDeadline);
        const int64_t now = m_clock.nowMs();
        if (now >= deadline) {
            // The clock says the time is up, but this process may have been
            // kept away from the line: what waits there now is looked at
            // before the request counts as unanswered.
            takeWhatWaits();
            if (std::optional<codec::Reply> reply = takeFrames(expected))
                return {Outcome::Answered, std::move(*reply)};
            if (mayHoldTheReply() && (now < lastDeadline || !capped())) continue;
            m_trace.line("no reply to SEQ " + std::to_string(request.seq) + " CMD " + std::to_string(request.cmd));
            return {Outcome::NoReply, {}};
        }

        // No longer than until an unfinished frame runs out of time, so that
        // a pause there is seen by a look rather than assumed.
        const std::optional<int64_t> frameEnds = partialFrameEndsAt();
        const int64_t wake = frameEnds ? std::min(deadline, *frameEnds) : deadline;
        switch (m_line->waitForData(std::max<int64_t>(wake - now, 0))) {
        case SerialLine::Wait::Ready:
        case SerialLine::Wait::TimedOut:
            takeWhatWaits();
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
    takeWhatWaits();
    takeFrames(std::nullopt);
    return true;
}

std::vector<codec::Event> ModuleLink::takeEvents() {
    std::vector<codec::Event> events;
    events.swap(m_events);
    return events;
}

bool ModuleLink::look() {
    const int64_t before = m_clock.nowMs();
    const std::vector<uint8_t> bytes = m_line->read(ReadChunk);
    if (bytes.empty()) {
        m_decoder.expire(m_quiet.foundQuiet(before));
        return false;
    }
    m_decoder.feed(bytes, m_quiet.bytesRead(m_clock.nowMs()));
    return true;
}

bool ModuleLink::takeWhatWaits() {
    bool came = false;
    for (int round = 0; round < 16; ++round) {
        if (!look()) break;
        came = true;
    }
    return came;
}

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
            if (m_replySeen) m_replySeen(*reply);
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
