#pragma once

// How busy the machine is, for the benchmarks: every run records it before
// and after, and a run that fails while the machine is busy is marked suspect
// (the emulator or the panel may simply have been kept off the processor)
// instead of being counted against the control.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace bench {

struct Load {
    double one = -1, five = -1, fifteen = -1;  // load averages; -1: unknown
    // Share of the last 10 s in which some task waited for a processor, in
    // percent (Linux pressure stall information); -1 where not reported.
    double cpuWaiting = -1;

    std::string text() const {
        char buffer[96];
        if (cpuWaiting >= 0)
            std::snprintf(buffer, sizeof buffer, "%.2f %.2f %.2f, cpu waiting %.0f%%", one, five, fifteen, cpuWaiting);
        else
            std::snprintf(buffer, sizeof buffer, "%.2f %.2f %.2f", one, five, fifteen);
        return buffer;
    }
};

inline Load loadNow() {
    Load load;
    std::ifstream avg("/proc/loadavg");
    avg >> load.one >> load.five >> load.fifteen;
    std::ifstream pressure("/proc/pressure/cpu");
    for (std::string word; pressure >> word;) {
        if (word.starts_with("avg10=")) {
            load.cpuWaiting = std::stod(word.substr(6));
            break;
        }
    }
    return load;
}

// Busy: as many runnable tasks as cores on average over the last minute, or
// tasks kept waiting for a processor more than a tenth of the last 10 s. A
// benchmark alone on an idle machine stays well below both.
inline bool busy(const Load& load) {
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    return load.one >= cores || load.cpuWaiting >= 10.0;
}

// Busy at either end of a run.
inline bool busy(const Load& before, const Load& after) { return busy(before) || busy(after); }

}  // namespace bench
