#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "control/frame_codec.h"

// What the fuzz targets share: the input read as a script, a property check
// that stops the fuzzer with its name, and what may hide a frame in a stream.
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

// Whether a valid frame starts before `at` in `bytes` and reaches past it.
inline bool validFrameAcross(const std::vector<uint8_t>& bytes, size_t at) {
    for (size_t p = at > codec::MaxFrame ? at - codec::MaxFrame : 0; p < at; ++p) {
        if (bytes[p] != codec::StartOfFrame || p + 1 >= bytes.size()) continue;
        const size_t len = bytes[p + 1];
        const size_t end = p + len + codec::FrameOverhead;
        if (len < codec::MinBody || len > codec::MaxBody || end <= at || end > bytes.size()) continue;
        const uint16_t crc = codec::crc16Modbus(std::span(bytes).subspan(p + 1, len + 1));
        if (bytes[end - 2] == (crc & 0xFF) && bytes[end - 1] == (crc >> 8)) return true;
    }
    return false;
}

}  // namespace fuzz
