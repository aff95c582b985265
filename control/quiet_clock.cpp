#include "control/quiet_clock.h"

void QuietClock::reset(int64_t nowMs) {
    m_line = 0;
    m_mark = nowMs;
}

int64_t QuietClock::bytesRead(int64_t nowMs) {
    // Whatever the bytes waited for, they came after the read before; the
    // time between is not known to be quiet, so it is not counted.
    if (nowMs > m_mark) m_mark = nowMs;
    return m_line;
}

int64_t QuietClock::foundQuiet(int64_t nowMs) {
    if (nowMs > m_mark) {
        m_line += nowMs - m_mark;
        m_mark = nowMs;
    }
    return m_line;
}
