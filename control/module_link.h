#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "control/clock.h"
#include "control/frame_codec.h"
#include "control/quiet_clock.h"
#include "control/serial_line.h"
#include "control/trace.h"

// The module protocol over one open line: numbers requests, waits for the
// matching reply on the line's own schedule, and sets aside the events that
// come in meanwhile. Blocking, on the caller's thread; time comes from the
// injected clock only.
//
// Only a look at the line that finds it empty shows that the line is quiet.
// Time this process spent away from the line (stopped, or kept off the
// processor) is not silence on it: bytes read together arrived together as
// far as anyone can tell, a frame is given up only after a pause, or a delay
// beyond its wire time, that looks have seen, and a reply that is waiting
// when the process comes back is taken, however late the clock says it is.
class ModuleLink {
public:
    enum class Outcome {
        Answered,  // a reply with the request's SEQ and CMD came (any STATUS)
        NoReply,   // nothing matching within the reply window
        LineDown,  // the device went away; the line is of no further use
    };
    struct Result {
        Outcome outcome = Outcome::NoReply;
        codec::Reply reply;
    };

    // The module's 10 ms to start its answer plus a USB adapter's 16 ms of
    // receive latency, rounded up.
    static constexpr int64_t ReplyWindowMs = 30;
    // Events kept for the control to pick up; a flood beyond this is dropped.
    static constexpr size_t MaxPendingEvents = 1024;
    // Bytes taken from the line per read.
    static constexpr size_t ReadChunk = 4096;

    ModuleLink(const Clock& clock, const Trace& trace);

    // Starts talking over `line` at `baud`, forgetting any half-received frame.
    void attach(SerialLine& line, int baud);
    void detach();

    // One request, one reply. The data must fit a frame (codec::MaxData).
    Result transact(uint8_t cmd, std::span<const uint8_t> data);

    // Takes in what arrived while nobody waited. False once the line is down.
    // An unfinished frame that can no longer be finished (its gap or its
    // wire time has run out) is given up first, so that a frame it had
    // swallowed comes out.
    bool pollIdle();
    // An unfinished frame is held: pollIdle() again once the gap has passed,
    // or what it swallowed stays hidden until the next bytes come.
    bool holdsPartialFrame() const { return m_decoder.midFrame(); }
    // When the unfinished frame runs out of time on the clock, should the
    // line stay quiet until then.
    std::optional<int64_t> partialFrameEndsAt() const { return m_decoder.attemptEndsAt(); }
    int64_t gapMs() const { return m_gapMs; }

    // Events received since the last call, oldest first.
    std::vector<codec::Event> takeEvents();

    // Called for every reply taken from the line, the awaited one or not: a
    // late answer still tells what the module did.
    void setReplySeen(std::function<void(const codec::Reply&)> seen) { m_replySeen = std::move(seen); }

    // The SEQ the next request will carry.
    uint8_t nextSeq() const { return m_seq; }

private:
    struct Expected {
        uint8_t seq;
        uint8_t cmd;
    };
    // Drains the decoder: events go aside, the first reply that matches
    // `expected` is returned, any other reply is dropped.
    std::optional<codec::Reply> takeFrames(const std::optional<Expected>& expected);
    // One look at the line, without waiting: what is there goes to the
    // decoder. True when it brought bytes; an empty look tells the decoder
    // how long the line has been seen quiet.
    bool look();
    // Looks until a look finds the line empty (a bounded number of times,
    // so that a flood cannot keep the caller here). True when bytes came.
    // The empty look at the end dates whatever comes next: it arrived after
    // that look, which a look that brought bytes cannot show.
    bool takeWhatWaits();

    const Clock& m_clock;
    const Trace& m_trace;
    SerialLine* m_line = nullptr;
    int m_baud = 19200;
    int64_t m_gapMs = 20;
    codec::FrameDecoder m_decoder;
    QuietClock m_quiet;
    std::vector<codec::Event> m_events;
    std::function<void(const codec::Reply&)> m_replySeen;
    uint8_t m_seq = 0;
};
