/*
 * Simulates a serial line without real time: scheduled bytes, stalls and a hang-up are kept by
 * their times, and waits and reads move the manual clock past them.
 */
#include "tests/support/scripted_line.h"

#include <algorithm>

void ScriptedLine::arriveAt(int64_t atMs, std::span<const uint8_t> bytes) {
    // A multimap keeps equal keys in insertion order, so bytes due at the same time are read in
    // the order given.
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
    // Runs after the frame is recorded and before write() returns, so a callback can schedule the
    // answer with arriveAt().
    if (onWrite) onWrite(bytes, m_clock.nowMs());
    return true;
}

void ScriptedLine::stallBy(int64_t byMs) {
    if (m_stalls.empty() || m_stalls.begin()->first > byMs) return;
    const auto [at, length] = *m_stalls.begin();
    m_stalls.erase(m_stalls.begin());
    // A stall whose start has already passed still takes its full length, counted from now.
    m_clock.set(std::max(m_clock.nowMs(), at) + length);
}

SerialLine::Wait ScriptedLine::waitForData(int64_t timeoutMs) {
    const int64_t until = m_clock.nowMs() + std::max<int64_t>(timeoutMs, 0);
    const int64_t next = m_pending.empty() ? INT64_MAX : m_pending.begin()->first;
    // A stall that begins before the wait would have ended: the wait wakes
    // when it is over and then sees whatever came meanwhile, as poll does.
    stallBy(std::min({next, until, m_hangUpAt}));
    const int64_t now = m_clock.nowMs();
    // A hang-up due at the same time as a byte wins.
    if (m_hangUpAt <= std::min(next, until)) {
        m_clock.set(std::max(now, m_hangUpAt));
        return Wait::Failed;
    }
    // Example: a 50 ms wait from 100 with a stall at 110 for 100 ends at 210, so a byte due at 180
    // gives Ready although the timeout was 150.
    if (next <= std::max(until, now)) {
        m_clock.set(std::max(now, next));
        return Wait::Ready;
    }
    m_clock.set(std::max(now, until));
    return Wait::TimedOut;
}

std::vector<uint8_t> ScriptedLine::read(size_t max) {
    stallBy(m_clock.nowMs());
    std::vector<uint8_t> bytes;
    const int64_t now = m_clock.nowMs();
    while (!m_pending.empty() && m_pending.begin()->first <= now && bytes.size() < max) {
        bytes.push_back(m_pending.begin()->second);
        m_pending.erase(m_pending.begin());
    }
    return bytes;
}
