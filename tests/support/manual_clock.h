#pragma once

#include "control/clock.h"

// A clock that only moves when told to.
class ManualClock : public Clock {
public:
    int64_t nowMs() const override { return m_now; }
    void set(int64_t ms) { m_now = ms; }
    void advance(int64_t ms) { m_now += ms; }

private:
    int64_t m_now = 1000;
};
