#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "control/serial_line.h"
#include "tests/support/manual_clock.h"

// A serial line played from a script on a manual clock: bytes arrive at set
// times, and a wait moves the clock to the next arrival or by its timeout.
// Waiting is the only thing that makes time pass, as on a real line.
class ScriptedLine : public SerialLine {
public:
    explicit ScriptedLine(ManualClock& clock) : m_clock(clock) {}

    // Called for every frame written, with the time of the write.
    std::function<void(std::span<const uint8_t> frame, int64_t atMs)> onWrite;

    void arriveAt(int64_t atMs, std::span<const uint8_t> bytes);
    // One byte every `spacingMs`, the first at `atMs`.
    void trickleAt(int64_t atMs, std::span<const uint8_t> bytes, int64_t spacingMs);
    void hangUpAt(int64_t atMs) { m_hangUpAt = atMs; }
    // The reader is kept away from the line (stopped, or off the processor)
    // for `forMs` from `atMs` on: a wait still asleep then wakes only
    // afterwards, and the first read or wait that starts later starts with
    // the pause. The line goes on meanwhile.
    void stallAt(int64_t atMs, int64_t forMs) { m_stalls.emplace(atMs, forMs); }
    void cancelStalls() { m_stalls.clear(); }
    void failWrites() { m_failWrites = true; }

    const std::vector<std::vector<uint8_t>>& written() const { return m_written; }
    // Bytes scheduled that no read has taken yet.
    size_t pendingBytes() const { return m_pending.size(); }

    bool write(std::span<const uint8_t> bytes) override;
    Wait waitForData(int64_t timeoutMs) override;
    std::vector<uint8_t> read(size_t max) override;
    bool hungUp() override { return m_clock.nowMs() >= m_hangUpAt; }

private:
    // Takes a stall that begins by `byMs`, if one is due: the clock moves to
    // its end.
    void stallBy(int64_t byMs);

    ManualClock& m_clock;
    std::multimap<int64_t, int64_t> m_stalls;  // start -> length
    std::multimap<int64_t, uint8_t> m_pending;  // arrival time -> byte, in order
    std::vector<std::vector<uint8_t>> m_written;
    int64_t m_hangUpAt = INT64_MAX;
    bool m_failWrites = false;
};
