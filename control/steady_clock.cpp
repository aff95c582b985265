#include "control/steady_clock.h"

SteadyClock::SteadyClock() { m_timer.start(); }

int64_t SteadyClock::nowMs() const { return m_timer.elapsed(); }
