/*
 * Plays a serial line from a script, in clock time instead of real time. Bytes are queued under
 * the moment they fall due, a wait moves the clock straight to whichever comes first of data,
 * hang-up and timeout, and a read hands over what is due by then.
 */
#include "tests/control/scripted_line.h"

#include <algorithm>

void ScriptedLine::arriveAt(int64_t atMs, std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) m_pending.emplace(atMs, b);
}

void ScriptedLine::trickleAt(int64_t atMs, std::span<const uint8_t> bytes, int64_t spacingMs) {
    for (const uint8_t b : bytes) {
        m_pending.emplace(atMs, b);
        atMs += spacingMs;
    }
}

bool ScriptedLine::write(std::span<const uint8_t> bytes) {
    if (m_failWrites || hungUp()) return false;
    m_written.emplace_back(bytes.begin(), bytes.end());
    if (onWrite) onWrite(bytes, m_clock.nowMs());
    return true;
}

SerialLine::Wait ScriptedLine::waitForData(int64_t timeoutMs) {
    const int64_t now = m_clock.nowMs();
    const int64_t until = now + std::max<int64_t>(timeoutMs, 0);
    const int64_t next = m_pending.empty() ? INT64_MAX : m_pending.begin()->first;
    // A hang-up wins a tie: with the clock at 100, a timeout of 50 and both a byte and the hang-up
    // at 120, the wait fails at 120.
    if (m_hangUpAt <= std::min(next, until)) {
        m_clock.set(std::max(now, m_hangUpAt));
        return Wait::Failed;
    }
    if (next <= until) {
        // A byte already overdue must not turn the clock back.
        m_clock.set(std::max(now, next));
        return Wait::Ready;
    }
    m_clock.set(until);
    return Wait::TimedOut;
}

std::vector<uint8_t> ScriptedLine::read(size_t max) {
    std::vector<uint8_t> bytes;
    const int64_t now = m_clock.nowMs();
    while (!m_pending.empty() && m_pending.begin()->first <= now && bytes.size() < max) {
        bytes.push_back(m_pending.begin()->second);
        m_pending.erase(m_pending.begin());
    }
    return bytes;
}
