#include "discovery/auto_scan.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "discovery/split.h"

namespace discovery {

namespace {

// Thrown inside the scan when the caller asks it to stop; never leaves it.
struct Stopped {};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal number of a text, as a plain text-to-number conversion
// reads it: blanks, tabs and line feeds are skipped wherever they stand, and
// reading stops at the first character that cannot belong to the number.
double leadingNumber(std::string_view text) {
    std::string kept;
    for (char c : text)
        if (!isBlank(c)) kept += c;

    size_t i = 0;
    std::string number;
    bool negative = false;
    if (i < kept.size() && (kept[i] == '+' || kept[i] == '-')) negative = kept[i++] == '-';
    bool digits = false;
    while (i < kept.size() && isDigit(kept[i])) number += kept[i++], digits = true;
    if (i < kept.size() && kept[i] == '.') {
        number += kept[i++];
        while (i < kept.size() && isDigit(kept[i])) number += kept[i++], digits = true;
    }
    if (!digits) return 0;
    // An exponent counts only with at least one digit after its letter and sign.
    if (i < kept.size() && (kept[i] == 'e' || kept[i] == 'E' || kept[i] == 'd' || kept[i] == 'D')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < kept.size() && (kept[j] == '+' || kept[j] == '-')) exponent += kept[j++];
        if (j < kept.size() && isDigit(kept[j])) {
            while (j < kept.size() && isDigit(kept[j])) exponent += kept[j++];
            number += exponent;
        }
    }
    // from_chars ignores the user's locale, so "1.5" reads the same everywhere.
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) value = HUGE_VAL;
    return negative ? -value : value;
}

class Scan {
public:
    Scan(ZD6Ax& control, const Sleep& sleep, const StopRequested& stopRequested, const PortTried& portTried)
        : m_control(control), m_sleep(sleep), m_stopRequested(stopRequested), m_portTried(portTried) {}

    std::optional<Finding> run() {
        if (m_control.PortOpen()) {
            m_control.setPortOpen(false);
            m_sleep(CloseBeforeScanMs);
        }

        for (int16_t index = 0; index <= LastPortIndex; ++index) {
            checkStop();
            if (const std::optional<int16_t> port = listedPortAt(m_control, index)) {
                if (m_control.PortOpen()) {
                    m_control.setPortOpen(false);
                    m_sleep(CloseBeforePortMs);
                }
                m_control.setPortNumber(*port);
                PortProbe probe = probePort(m_control, m_speeds, m_stopRequested);
                if (probe.stopped) throw Stopped{};
                if (m_portTried) m_portTried(*port, probe);
                if (!probe.error.empty()) {
                    m_control.setPortOpen(false);
                    return std::nullopt;
                }
                if (probe.found) {
                    // Read back once: the control's word on where the module is.
                    probe.found->port = m_control.PortNumber();
                    return std::move(probe.found);
                }
            }
            m_control.setPortOpen(false);
        }
        return std::nullopt;
    }

private:
    void checkStop() const {
        if (m_stopRequested && m_stopRequested()) throw Stopped{};
    }

    ZD6Ax& m_control;
    const Sleep& m_sleep;
    const StopRequested& m_stopRequested;
    const PortTried& m_portTried;
    const std::vector<std::string>& m_speeds = scanSpeeds();
};

}  // namespace

const std::vector<std::string>& scanSpeeds() {
    static const std::vector<std::string> speeds = split(SpeedList, ';');
    return speeds;
}

std::optional<int16_t> portNumberFromName(std::string_view name) {
    const std::string_view tail = name.size() < 4 ? std::string_view() : name.substr(3);
    const double rounded = std::nearbyint(leadingNumber(tail));  // halves to even
    if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) return std::nullopt;
    return static_cast<int16_t>(rounded);
}

std::optional<int16_t> listedPortAt(ZD6Ax& control, int16_t index) {
    const std::optional<int16_t> port = portNumberFromName(control.PortNameAt(index));
    if (port && *port > 0) return port;
    return std::nullopt;
}

std::vector<int16_t> listedPorts(ZD6Ax& control) {
    std::vector<int16_t> ports;
    for (int16_t index = 0; index <= LastPortIndex; ++index)
        if (const std::optional<int16_t> port = listedPortAt(control, index)) ports.push_back(*port);
    return ports;
}

std::optional<Finding> autoScan(ZD6Ax& control, const Sleep& sleep, const StopRequested& stopRequested,
                                const PortTried& portTried) {
    try {
        return Scan(control, sleep, stopRequested, portTried).run();
    } catch (const Stopped&) {
        control.setPortOpen(false);
        return std::nullopt;
    }
}

}  // namespace discovery
