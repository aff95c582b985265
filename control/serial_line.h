#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// One open serial line as the request/reply logic sees it. Kept this small so
// that the timing of an exchange can run against a scripted line in tests.
class SerialLine {
public:
    enum class Wait { Ready, TimedOut, Failed };

    virtual ~SerialLine() = default;

    // Hands every byte to the driver; false when that did not happen.
    virtual bool write(std::span<const uint8_t> bytes) = 0;
    // Blocks until bytes can be read, the timeout passes, or the line fails.
    virtual Wait waitForData(int64_t timeoutMs) = 0;
    // Whatever has arrived, at most `max` bytes; never blocks. It asks the
    // system, not only a buffer of its own: an empty result means that
    // nothing was waiting on the line when it looked.
    virtual std::vector<uint8_t> read(size_t max) = 0;
    // The device behind the line has gone (hang-up, unplugged, peer closed).
    virtual bool hungUp() = 0;
};
