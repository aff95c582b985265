#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "control/frame_codec.h"
#include "control/quiet_clock.h"

// A plain termios client of a serial device (in practice the emulator's pty):
// raw 8N1 at a chosen speed, frames out and frame bodies in. For tests and
// benchmarks; the panel's own control lives in control/.
class PtyClient {
public:
    using Ms = std::chrono::milliseconds;

    PtyClient() = default;
    ~PtyClient();
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool open(const std::string& path, int baud);
    bool setSpeed(int baud);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    bool send(const std::vector<uint8_t>& bytes);
    // The next complete frame body, or nullopt when none has come by then.
    std::optional<std::vector<uint8_t>> readBody(Ms timeout);
    // Every byte that arrives within `timeout`.
    std::vector<uint8_t> readRaw(Ms timeout);

    // Arrival of the first and last byte of the most recent body readBody
    // returned, on the steady clock.
    std::chrono::steady_clock::time_point firstByteAt() const { return m_firstByte; }
    std::chrono::steady_clock::time_point lastByteAt() const { return m_lastByte; }

private:
    int m_fd = -1;
    codec::FrameDecoder m_decoder;
    // When the bytes read arrived, as the control dates them: after the last
    // read that found nothing, so that bytes this process was kept from
    // reading for a while never look like a pause between them.
    QuietClock m_quiet;
    std::chrono::steady_clock::time_point m_firstByte{}, m_lastByte{};
};
