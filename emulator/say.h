#pragma once

#include <cstdio>
#include <string_view>

namespace emulator {

// Standard output carries one line per event, flushed at once, so that a
// test or a script can wait for what the module saw.
inline void say(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace emulator
