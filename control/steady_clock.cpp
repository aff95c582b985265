/*
 * Subtracts the stored start before truncating to whole milliseconds, so readings begin near zero.
 */
#include "control/steady_clock.h"

SteadyClock::SteadyClock() : m_start(std::chrono::steady_clock::now()) {}

int64_t SteadyClock::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}
