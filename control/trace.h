#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The control's diagnostics: with ZD6AX_TRACE=1 one line per event on stderr,
// stamped with the time of day to the millisecond, so a trace can be laid next
// to the module's own log. Silent otherwise.
class Trace {
public:
    explicit Trace(bool enabled = false) : m_enabled(enabled) {}
    static Trace fromEnvironment();

    bool enabled() const { return m_enabled; }
    void line(std::string_view text) const;

    // "7E 05 01 00 10 ..." for frames in the trace.
    static std::string hex(std::span<const uint8_t> bytes);

private:
    bool m_enabled;
};
