#pragma once

// The load at both ends of a Google Benchmark and of the whole run, and the
// rule for a step that fails on a busy machine (see machine_load.h).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/machine_load.h"

namespace bench {

class LoadWatch {
public:
    LoadWatch(benchmark::State& state, const char* program)
        : m_state(state), m_program(program), m_before(loadNow()) {}
    ~LoadWatch() {
        m_state.counters["load_before"] = m_before.one;
        m_state.counters["load_after"] = loadNow().one;
        m_state.counters["suspect"] = m_suspect;
    }
    LoadWatch(const LoadWatch&) = delete;
    LoadWatch& operator=(const LoadWatch&) = delete;

    // `step` failed once: on a quiet machine that is a fault, and the
    // benchmark stops with it; on a busy one it is suspect and runs once
    // more. True when it then succeeded.
    template <typename Step>
    bool retry(const char* failure, Step&& step) {
        const Load now = loadNow();
        if (!busy(m_before, now)) {
            m_state.SkipWithError(failure);
            return false;
        }
        ++m_suspect;
        std::fprintf(stderr, "%s: suspect (machine busy, load %s): %s; running it once more\n", m_program,
                     now.text().c_str(), failure);
        if (step()) return true;
        m_error = std::string(failure) + " twice on a busy machine (suspect)";
        m_state.SkipWithError(m_error.c_str());
        return false;
    }

private:
    benchmark::State& m_state;
    const char* m_program;
    Load m_before;
    int m_suspect = 0;
    std::string m_error;  // SkipWithError keeps the pointer
};

// Runs the benchmarks with the load before them in the context and the load
// after them on standard error.
inline void runWithLoad() {
    benchmark::AddCustomContext("load before", loadNow().text());
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "load after: %s\n", loadNow().text().c_str());
}

}  // namespace bench
