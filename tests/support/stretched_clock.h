#pragma once

#include <chrono>

#include "control/clock.h"

// The monotonic clock slowed down `factor` times, so every deadline of the
// control lasts that many times longer in real time. Tests over
// pseudo-terminals give it to the control: a peer that a loaded machine
// keeps from running for a while still answers within the reply window.
// The windows themselves are tested to the millisecond on a manual clock.
class StretchedClock : public Clock {
public:
    explicit StretchedClock(int factor = 10) : m_factor(factor) {}
    int64_t nowMs() const override {
        const auto real = std::chrono::steady_clock::now() - m_start;
        return std::chrono::duration_cast<std::chrono::milliseconds>(real).count() / m_factor;
    }

private:
    int m_factor;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
