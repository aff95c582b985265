#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <poll.h>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "control/frame_codec.h"
#include "emulator/pty_line.h"

namespace emulator {

// What lies between the module and the host, as the line's options and
// commands set it.
struct LineConditions {
    // A USB serial adapter's latency timer: bytes to the host are held and
    // released in one go at its ticks, or at once when a packet's worth has
    // gathered. 0: a native port, every byte on as it has crossed.
    int64_t adapterLatencyMs = 0;
    // Random bytes on the line to the host, this many a second on average;
    // 0: none.
    long noiseRate = 0;
    // One byte on the line to the host every so many ms; 0: none.
    int64_t trickleMs = 0;
    // The trickle's bytes, in turn; empty: random ones.
    std::vector<uint8_t> trickleBytes;
};

// The module's serial line, played on a pseudo-terminal the way a real line
// behaves: output crosses it at the module's speed, a byte every ten bit
// times; with paced input a request is heard byte by byte as each would have
// crossed it, so that the receiver's gap rule sees the line and not the
// pty's reads; a receiver at another speed or character format hears noise;
// and what is on its way when the client closes the port is lost. What lies
// between the module and the host (LineConditions) adds to the way there: an
// adapter that holds bytes back, noise and a trickle of stray bytes, which go
// only where the line is free, between the module's own bytes and never
// inside a reply. The frame bodies the module hears come out through
// `onBody`; what it sends goes in through send() and sendAt(). Each state
// change is reported on standard output ("CLIENT open", "IGNORED ...",
// "DROPPED ...").
class PacedLine {
public:
    using BodyHandler = std::function<void(const std::vector<uint8_t>& body, int64_t nowNs)>;

    PacedLine(int baud, bool paceInput, BodyHandler onBody);

    // The clock every time here is taken on, in nanoseconds.
    static int64_t nowNs();

    // Opens the pseudo-terminal; false with the reason in `error`.
    bool open(std::string& error);
    const std::string& slavePath() const { return m_line.slavePath(); }

    // What to wait for on the line: the pty itself while a client holds the
    // port, the watch on its slave node while none does. Looks for a client
    // that opened the port unnoticed first.
    pollfd pollEntry();
    // What the wait found on pollEntry()'s descriptor.
    void onPolled(short revents, int64_t nowNs);
    // Carries out what has fallen due by `nowNs`: paced input heard, late
    // replies sent, a frame ended by its gap, output written.
    void advance(int64_t nowNs);
    // When something falls due next; nullopt while only an outside event can
    // change anything, so that an idle emulator never wakes.
    std::optional<int64_t> nextWakeNs() const;

    // Queues bytes to go out behind what is already going, and reports them as
    // `line`; dropped, and reported so, while no client holds the port.
    void send(std::vector<uint8_t> bytes, const std::string& line, int64_t nowNs);
    // The same at `dueNs`, unless the client has closed the port by then.
    void sendAt(int64_t dueNs, std::vector<uint8_t> bytes, std::string line);

    const LineConditions& conditions() const { return m_conditions; }
    // Takes effect at `nowNs`: the adapter's timer starts afresh, and the
    // noise and the trickle go on from then.
    void setConditions(const LineConditions& conditions, int64_t nowNs);

    // Bytes a USB serial adapter gathers into one packet to the host, which
    // goes at once when full.
    static constexpr size_t AdapterPacket = 62;

private:
    struct Pending {
        int64_t dueNs;
        std::vector<uint8_t> bytes;
        std::string line;
    };
    // Bytes read from the line in one go, which the module hears one by one
    // as each has crossed the line.
    struct Incoming {
        int64_t firstDueNs;  // when the first has crossed the line
        int64_t byteNs;
        std::vector<uint8_t> bytes;
        int baud;
        bool framing8N1;
        size_t heard = 0;    // how many the module has heard so far
        int64_t lastDueNs() const { return firstDueNs + static_cast<int64_t>(bytes.size() - 1) * byteNs; }
    };

    void onClientChange(bool present, int64_t nowNs);
    void onReadable(int64_t nowNs);
    // Bytes the client sent, heard now or, with paced input, at their time.
    void received(std::span<const uint8_t> bytes, int64_t nowNs);
    // Takes more from the line: false while paced input waits to be heard.
    bool hearing() const;
    void hear(std::span<const uint8_t> bytes, int baud, bool framing8N1, int64_t atNs, int64_t nowNs);
    // Passes on the paced input that has crossed the line by `nowNs`.
    void hearDue(int64_t nowNs);
    // Puts a byte of noise or of the trickle on the line when one is due
    // and the line is free.
    void fill(int64_t nowNs);
    std::optional<int64_t> nextFillNs() const;
    void pump(int64_t nowNs);
    // The time to the next byte of noise, drawn at the noise's rate.
    int64_t noiseSpacingNs();
    // Hands what the adapter holds to the client; false when the client
    // took only part of it (or is gone).
    bool release(int64_t nowNs);
    // The adapter's first timer tick at or after `ns`.
    int64_t tickAtOrAfter(int64_t ns) const;

    const int m_baud;
    const int64_t m_byteNs;
    const bool m_paceInput;
    BodyHandler m_onBody;
    PtyLine m_line;
    codec::FrameDecoder m_decoder;

    bool m_client = false;

    std::deque<Incoming> m_in;
    size_t m_inBytes = 0;

    std::vector<Pending> m_late;

    std::deque<uint8_t> m_out;
    int64_t m_nextByteNs = 0;   // when the next queued byte has crossed the line
    int64_t m_lineFreeNs = 0;   // when the last byte sent has crossed the line
    bool m_writeBlocked = false;

    LineConditions m_conditions;
    // Bytes that have crossed the line and wait in the adapter, and when its
    // timer lets them go.
    std::vector<uint8_t> m_held;
    int64_t m_releaseNs = 0;
    int64_t m_tickBaseNs = 0;   // a tick of the adapter's timer
    std::optional<int64_t> m_noiseDueNs, m_trickleDueNs;
    size_t m_trickleNext = 0;  // the trickle's next byte, when it has its own

    std::mt19937 m_random;
};

}  // namespace emulator
