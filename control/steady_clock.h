#pragma once

#include <QElapsedTimer>

#include "control/clock.h"

// Milliseconds on the monotonic clock, counted from construction.
class SteadyClock : public Clock {
public:
    SteadyClock();
    int64_t nowMs() const override;

private:
    QElapsedTimer m_timer;
};
