#pragma once

#include <chrono>

#include "control/clock.h"

// Milliseconds on the monotonic clock, counted from construction.
class SteadyClock : public Clock {
public:
    SteadyClock();
    int64_t nowMs() const override;

private:
    std::chrono::steady_clock::time_point m_start;
};
