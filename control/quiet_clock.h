#pragma once

#include <cstdint>

// The time a frame decoder sees on a line that this process reads when it
// gets to it. It runs only while the line is seen to be quiet: bytes found
// by a read may have waited there since the last read that found none,
// however long the process was kept away (stopped, swapped out, busy in a
// handler), so a read that brings bytes does not move it on, and a read that
// finds nothing moves it on by the time since the read before it. A pause on
// the line thus counts from the last read that brought bytes to a later
// read that found none, never from when bytes happened to be picked up.
class QuietClock {
public:
    // Starts the count afresh at the real time `nowMs`.
    void reset(int64_t nowMs);
    // A read that ended at the real time `nowMs` brought bytes. Returns the
    // time to hand them to the decoder at.
    int64_t bytesRead(int64_t nowMs);
    // A read that began at the real time `nowMs` found nothing: the line was
    // quiet from the read before until then. Returns the time to expire at.
    int64_t foundQuiet(int64_t nowMs);
    // The real time at which the line's time reaches `lineMs`, should
    // every read until then find nothing.
    int64_t realTimeOf(int64_t lineMs) const { return m_mark + (lineMs - m_line); }
    int64_t now() const { return m_line; }

private:
    int64_t m_line = 0;  // the line's time
    int64_t m_mark = 0;  // the real time of the latest read
};
