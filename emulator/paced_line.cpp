#include "emulator/paced_line.h"

#include <algorithm>
#include <cerrno>
#include <time.h>

#include "emulator/say.h"

namespace emulator {

namespace {

// Paced input held back at most; beyond it the pty fills up and the client's
// writes wait, as they would behind a line that carries only so much.
constexpr size_t MaxHeldInput = 4096;

}  // namespace

PacedLine::PacedLine(int baud, bool paceInput, BodyHandler onBody)
    : m_baud(baud),
      m_byteNs(10'000'000'000LL / baud),
      m_paceInput(paceInput),
      m_onBody(std::move(onBody)),
      m_decoder(codec::interByteGapMs(baud)),
      m_random(std::random_device{}()) {}

int64_t PacedLine::nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool PacedLine::open(std::string& error) { return m_line.open(m_baud, error); }

pollfd PacedLine::pollEntry() {
    // A client may have opened the port while the last one's leftovers were
    // discarded: its notice went with ours, so ask the line itself.
    if (!m_client && m_line.clientPresent()) onClientChange(true, nowNs());
    // Without a client the master reports POLLHUP for good; only the watch on
    // the slave node tells when one arrives.
    if (!m_client) return {m_line.watchFd(), POLLIN, 0};
    return {m_line.masterFd(), static_cast<short>((hearing() ? POLLIN : 0) | (m_writeBlocked ? POLLOUT : 0)), 0};
}

void PacedLine::onPolled(short revents, int64_t now) {
    if (!m_client) {
        if (revents) m_line.drainWatch();  // the next round asks the line who is there
        return;
    }
    if (revents & POLLOUT) m_writeBlocked = false;
    if (revents & POLLIN) onReadable(now);
    if (revents & (POLLHUP | POLLERR)) onClientChange(false, now);
}

void PacedLine::advance(int64_t now) {
    hearDue(now);
    for (auto it = m_late.begin(); it != m_late.end();) {
        if (it->dueNs <= now) {
            send(std::move(it->bytes), it->line, now);
            it = m_late.erase(it);
        } else {
            ++it;
        }
    }
    m_decoder.expire(now / 1'000'000);
    while (auto body = m_decoder.next()) m_onBody(*body, now);
    fill(now);
    pump(now);
}

std::optional<int64_t> PacedLine::nextWakeNs() const {
    std::optional<int64_t> wake;
    auto atMost = [&](int64_t ns) { wake = wake ? std::min(*wake, ns) : ns; };
    if (!m_out.empty() && !m_writeBlocked) atMost(m_nextByteNs);
    if (!m_held.empty() && !m_writeBlocked) atMost(m_releaseNs);
    if (const std::optional<int64_t> fillAt = nextFillNs()) atMost(*fillAt);
    // Paced input is heard a read at a time, each byte at its own time.
    if (!m_in.empty()) atMost(m_in.front().lastDueNs());
    for (const Pending& p : m_late) atMost(p.dueNs);
    if (auto last = m_decoder.lastByteAt()) atMost((*last + m_decoder.gap() + 1) * 1'000'000);
    return wake;
}

void PacedLine::onClientChange(bool present, int64_t now) {
    if (present == m_client) return;
    m_client = present;
    if (present) {
        say("CLIENT open");
        return;
    }
    // The port is closed: what was on its way is lost, as on a real line, and
    // nothing of it may reach the next client.
    m_out.clear();
    m_held.clear();
    m_late.clear();
    m_in.clear();
    m_inBytes = 0;
    m_writeBlocked = false;
    m_decoder.reset();
    const std::vector<uint8_t> early = m_line.discardUnread();
    m_line.drainWatch();
    say("CLIENT closed");
    if (!early.empty()) {
        // Somebody opened the port again and may have written already.
        onClientChange(true, now);
        received(early, nowNs());
    }
}

void PacedLine::onReadable(int64_t now) {
    uint8_t buffer[512];
    while (hearing()) {
        const long n = m_line.readSome(buffer, sizeof buffer);
        if (n <= 0) return;  // EAGAIN, or EIO once the client has gone
        received(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), now);
    }
}

void PacedLine::received(std::span<const uint8_t> bytes, int64_t now) {
    // The speed the client sent them at: the one set while they were sent.
    bool framing = false;
    const int baud = m_line.lineBaud(&framing);
    if (!m_paceInput) {
        hear(bytes, baud, framing, now, now);
        return;
    }
    // A pty hands over the whole request at once; a line delivers each byte
    // ten bit times after the one before, the first ten bit times after it
    // started.
    const int64_t byteNs = baud > 0 ? 10'000'000'000LL / baud : m_byteNs;
    // Behind what is still crossing the line; what has left the queue has
    // crossed it already.
    const int64_t lineFree = m_in.empty() ? now : std::max(now, m_in.back().lastDueNs());
    const int64_t firstDue = lineFree + byteNs;
    m_inBytes += bytes.size();
    m_in.push_back({firstDue, byteNs, std::vector<uint8_t>(bytes.begin(), bytes.end()), baud, framing});
}

void PacedLine::hearDue(int64_t now) {
    while (!m_in.empty()) {
        Incoming& in = m_in.front();
        if (in.baud != m_baud || !in.framing8N1) {
            // Noise to the receiver: one notice once all of it has arrived.
            if (in.lastDueNs() > now) return;
            hear(in.bytes, in.baud, in.framing8N1, now, now);
        } else {
            // Byte by byte at the time each arrived, so that the receiver's
            // gap rule sees the line and not the reads.
            for (; in.heard < in.bytes.size(); ++in.heard) {
                const int64_t due = in.firstDueNs + static_cast<int64_t>(in.heard) * in.byteNs;
                if (due > now) return;
                hear(std::span<const uint8_t>(in.bytes).subspan(in.heard, 1), in.baud, true, due, now);
            }
        }
        m_inBytes -= in.bytes.size();
        m_in.pop_front();
    }
}

bool PacedLine::hearing() const { return m_inBytes < MaxHeldInput; }

void PacedLine::hear(std::span<const uint8_t> bytes, int baud, bool framing, int64_t at, int64_t now) {
    if (baud != m_baud || !framing) {
        // At another speed or format the module's receiver sees garbage and
        // never a frame.
        m_decoder.reset();
        say("IGNORED n=" + std::to_string(bytes.size()) + " speed=" + std::to_string(baud) +
            (framing ? "" : " format"));
        return;
    }
    m_decoder.feed(bytes, at / 1'000'000);
    while (auto body = m_decoder.next()) m_onBody(*body, now);
}

void PacedLine::send(std::vector<uint8_t> bytes, const std::string& line, int64_t now) {
    // The notice of a fresh open may still be on its way; the line itself knows.
    if (!m_client && m_line.clientPresent()) onClientChange(true, now);
    if (!m_client) {
        say("DROPPED " + line + " (port closed)");
        return;
    }
    if (m_out.empty()) m_nextByteNs = std::max(now, m_lineFreeNs) + m_byteNs;
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    say(line);
}

void PacedLine::sendAt(int64_t dueNs, std::vector<uint8_t> bytes, std::string line) {
    m_late.push_back({dueNs, std::move(bytes), std::move(line)});
}

void PacedLine::setConditions(const LineConditions& conditions, int64_t now) {
    const int64_t ms = 1'000'000;
    m_conditions = conditions;
    m_tickBaseNs = now;
    // Held bytes go at the new timer's first tick, or at once on a native port.
    if (!m_held.empty()) m_releaseNs = tickAtOrAfter(now);
    m_trickleDueNs.reset();
    m_trickleNext = 0;
    if (conditions.trickleMs > 0) m_trickleDueNs = now + conditions.trickleMs * ms;
    m_noiseDueNs.reset();
    if (conditions.noiseRate > 0) m_noiseDueNs = now + noiseSpacingNs();
}

int64_t PacedLine::noiseSpacingNs() {
    std::exponential_distribution<double> spacing(static_cast<double>(m_conditions.noiseRate) / 1e9);
    return static_cast<int64_t>(spacing(m_random));
}

std::optional<int64_t> PacedLine::nextFillNs() const {
    // Only a client hears it, and only where the line is free.
    if (!m_client || !m_out.empty() || m_writeBlocked) return std::nullopt;
    if (m_noiseDueNs && m_trickleDueNs) return std::min(*m_noiseDueNs, *m_trickleDueNs);
    return m_noiseDueNs ? m_noiseDueNs : m_trickleDueNs;
}

void PacedLine::fill(int64_t now) {
    const std::optional<int64_t> due = nextFillNs();
    if (!due || *due > now) return;
    const int64_t ms = 1'000'000;
    uint8_t byte = static_cast<uint8_t>(m_random());
    if (m_trickleDueNs && *m_trickleDueNs == *due) {
        // On the beat, however long the line was busy meanwhile.
        while (*m_trickleDueNs <= now) *m_trickleDueNs += m_conditions.trickleMs * ms;
        const std::vector<uint8_t>& own = m_conditions.trickleBytes;
        if (!own.empty()) byte = own[m_trickleNext++ % own.size()];
    } else {
        // Random spacing, from when this one went: a line that carries
        // fewer bytes than the rate asks for carries noise back to back.
        m_noiseDueNs = std::max(*due, m_lineFreeNs) + noiseSpacingNs();
    }
    // One byte at a time on a free line: what the module sends next goes
    // behind it, never around it.
    m_nextByteNs = std::max(*due, m_lineFreeNs) + m_byteNs;
    m_out.push_back(byte);
}

int64_t PacedLine::tickAtOrAfter(int64_t ns) const {
    const int64_t period = m_conditions.adapterLatencyMs * 1'000'000;
    if (period <= 0 || ns <= m_tickBaseNs) return std::max(ns, m_tickBaseNs);
    return m_tickBaseNs + (ns - m_tickBaseNs + period - 1) / period * period;
}

bool PacedLine::release(int64_t now) {
    const long written = m_line.writeSome(m_held.data(), m_held.size());
    if (written <= 0) {
        if (written < 0 && errno == EAGAIN) m_writeBlocked = true;
        else onClientChange(false, now);
        return false;
    }
    m_held.erase(m_held.begin(), m_held.begin() + written);
    if (!m_held.empty()) {
        m_writeBlocked = true;
        return false;
    }
    return true;
}

void PacedLine::pump(int64_t now) {
    if (m_writeBlocked || !m_client) return;
    // What the client could not take before goes first.
    if (!m_held.empty() && m_releaseNs <= now && !release(now)) return;
    // After a stall, go on at the line's pace rather than in one burst.
    if (!m_out.empty() && now - m_nextByteNs > 5'000'000) m_nextByteNs = now;
    // Every byte that has crossed the line by now, in order, into the
    // adapter; on a native port it goes on at once.
    const bool adapter = m_conditions.adapterLatencyMs > 0;
    bool garbage = false;
    if (!m_out.empty() && m_nextByteNs <= now) {
        // A receiver at another speed or format gets garbage, not our bytes.
        bool framing = false;
        garbage = m_line.lineBaud(&framing) != m_baud || !framing;
    }
    while (!m_out.empty() && m_nextByteNs <= now) {
        // The adapter's timer ran out before this byte had crossed.
        if (adapter && !m_held.empty() && m_releaseNs <= m_nextByteNs && !release(now)) return;
        if (m_held.empty()) m_releaseNs = tickAtOrAfter(m_nextByteNs);
        m_held.push_back(garbage ? static_cast<uint8_t>(m_random()) : m_out.front());
        m_out.pop_front();
        m_lineFreeNs = m_nextByteNs;
        m_nextByteNs += m_byteNs;
        if (m_held.size() >= AdapterPacket) {
            // A full packet goes at once, and the timer starts again.
            if (adapter) m_tickBaseNs = m_lineFreeNs;
            if (!release(now)) return;
        }
    }
    if (!m_held.empty() && m_releaseNs <= now) release(now);
}

}  // namespace emulator
