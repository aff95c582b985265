#pragma once

#include <cstdint>

// Where the control's timeouts read "now". The real one runs on the monotonic
// clock; tests put in one they move by hand, so the reply deadlines can be
// checked to the millisecond without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowMs() const = 0;
};
