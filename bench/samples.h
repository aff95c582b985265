#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// Timings of one measurement, in milliseconds.
using Samples = std::vector<double>;

inline double median(Samples s) {
    if (s.empty()) return 0;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

}  // namespace bench
