#pragma once

#include <cstdint>

#include "control/frame_codec.h"

// When the bytes of a line that this process reads when it gets to it
// arrived, as far as the reads can prove it. A read that finds nothing shows
// that nothing had arrived by the time it began; a read that brings bytes
// shows only that they came after the last read that found nothing, and
// before it ended, however long the process was kept away from the line
// meanwhile (stopped, swapped out, busy in a handler). A pause on the line
// thus counts from the read that brought a byte to a later read that found
// the line empty, and the time a frame took counts from the read that
// brought its first byte to the last empty read before its later bytes came:
// never from when bytes happened to be picked up.
class QuietClock {
public:
    // Starts afresh at the real time `nowMs`.
    void reset(int64_t nowMs) { m_quietAt = nowMs; }
    // A read that ended at the real time `nowMs` brought bytes: when they
    // arrived.
    codec::Arrival bytesRead(int64_t nowMs) const { return {m_quietAt, nowMs > m_quietAt ? nowMs : m_quietAt}; }
    // A read that began at the real time `nowMs` found nothing. Returns the
    // time to expire at: whatever comes now arrives later than that.
    int64_t foundQuiet(int64_t nowMs) {
        if (nowMs > m_quietAt) m_quietAt = nowMs;
        return m_quietAt;
    }
    // When the latest read that found nothing began.
    int64_t quietAt() const { return m_quietAt; }

private:
    int64_t m_quietAt = 0;
};
