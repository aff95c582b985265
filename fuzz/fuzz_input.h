#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

// What the fuzz targets share: the input read as a script, and a property
// check that stops the fuzzer with its name.
namespace fuzz {

inline void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Reads the input front to back; past its end every read gives 0 or nothing.
class Script {
public:
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Up to n bytes, fewer at the end.
    std::span<const uint8_t> bytes(size_t n) {
        n = std::min(n, m_size - std::min(m_at, m_size));
        const std::span<const uint8_t> part(m_data + m_at, n);
        m_at += n;
        return part;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace fuzz
