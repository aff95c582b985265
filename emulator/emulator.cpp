/*
 * Plays the module in one loop that waits in ppoll for signals, standard input, the
 * pseudo-terminal and the line's next due time. What the line hears comes back through its
 * callback to onBody, which asks the module for an answer and sends it, altered or delayed as the
 * faults say. Commands read by onStdin change the faults, the module and the line between those
 * steps. The loop ends on a signal, on quit, at the end of standard input without the stay option,
 * or when polling fails.
 */
#include "emulator/emulator.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "emulator/published_link.h"
#include "emulator/say.h"
#include "platform/process/signal_pipe_unix.h"

namespace emulator {

namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::string hexByte(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", b);
    return text;
}

}  // namespace

// The module and the line are built from m_options, so it must be declared before them. The
// callback keeps this, so the object must stay at its address.
Emulator::Emulator(Options options)
    : m_options(std::move(options)),
      m_module(m_options.identity),
      m_line(m_options.baud, m_options.paceInput,
             [this](const std::vector<uint8_t>& body, int64_t now) { onBody(body, now); }) {
    m_faults.silent = m_options.silent;
    m_line.setConditions(m_options.line, PacedLine::nowNs());
}

int Emulator::run() {
    std::string error;
    if (!m_line.open(error)) {
        std::fprintf(stderr, "tarvolin-emulator: %s\n", error.c_str());
        return 1;
    }
    const platform::process::SignalPipe signals;
    if (!signals.ok()) {
        std::fprintf(stderr, "tarvolin-emulator: pipe: %s\n", std::strerror(signals.error()));
        return 1;
    }
    // Without this, a write to a closed pipe would end the process before the link is removed.
    std::signal(SIGPIPE, SIG_IGN);
    // Bytes fall due every 0.26 ms at 38400 bit/s; the default slack of 50 us
    // on every timed wake-up would add a fifth of that to each.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);

    PublishedLink link;
    if (!m_options.link.empty() && !link.publish(m_options.link, m_line.slavePath(), error)) {
        std::fprintf(stderr, "tarvolin-emulator: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "tarvolin-emulator: \"%s\" at %d bit/s on %s\n", m_options.identity.c_str(), m_options.baud,
                 m_line.slavePath().c_str());
    // Printed after the link is made, so whoever waits for READY finds it in place.
    say("READY " + m_line.slavePath());

    while (!m_quit) {
        // Rebuilt in each round, because standard input drops out once closed; signals stay first
        // and the line last, as the reads below expect.
        std::vector<pollfd> fds{{signals.fd(), POLLIN, 0}};
        const size_t stdinAt = fds.size();
        if (m_stdinOpen) fds.push_back({STDIN_FILENO, POLLIN, 0});
        fds.push_back(m_line.pollEntry());

        timespec ts{};
        const std::optional<int64_t> wake = m_line.nextWakeNs();
        if (wake) {
            // A due time already past gives 0, which polls without waiting.
            const int64_t wait = std::max<int64_t>(0, *wake - PacedLine::nowNs());
            ts = {static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
        }
        if (::ppoll(fds.data(), fds.size(), wake ? &ts : nullptr, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "tarvolin-emulator: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents) break;
        if (m_stdinOpen && fds[stdinAt].revents) onStdin();
        if (m_quit) break;

        const int64_t now = PacedLine::nowNs();
        m_line.onPolled(fds.back().revents, now);
        m_line.advance(now);
    }
    link.remove();
    say("BYE");
    return 0;
}

void Emulator::onBody(const std::vector<uint8_t>& body, int64_t now) {
    auto message = codec::parseBody(body);
    if (!message) {
        say("MALFORMED body=" + hex(body));
        return;
    }
    const auto* request = std::get_if<codec::Request>(&*message);
    if (!request) {
        say("UNEXPECTED type=" + hexByte(body[0]));
        return;
    }
    say("REQ seq=" + std::to_string(request->seq) + " cmd=" + hexByte(request->cmd) + " data=" + hex(request->data));
    // Returns before the module sees the request, so an unanswered one changes no pin or mode.
    if (m_faults.silent) return;

    Module::Answer answer = m_module.handle(*request);
    if (!answer.change.empty()) say(answer.change);
    std::vector<uint8_t> frame = codec::encode(answer.reply);
    std::string line = "REP seq=" + std::to_string(answer.reply.seq) + " cmd=" + hexByte(answer.reply.cmd) +
                       " status=" + std::to_string(answer.reply.status) + " data=" + hex(answer.reply.data);
    if (m_faults.garble) {
        // XOR with a non-zero value changes the last byte whatever it was.
        frame.back() ^= 0x5A;
        line += " garbled";
    }
    if (m_faults.lateMs > 0) {
        // Counted from the time the request was heard: 250 ms is now + 250,000,000 ns.
        m_line.sendAt(now + m_faults.lateMs * 1'000'000, std::move(frame), std::move(line));
        return;
    }
    m_line.send(std::move(frame), line, now);
}

void Emulator::onStdin() {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Nothing to read yet, which is not the end of input.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        m_stdinOpen = false;
        // A last line without a line break still runs.
        if (!m_stdinBuffer.empty()) runCommand(m_commands, m_stdinBuffer);
        m_stdinBuffer.clear();
        if (!m_options.stay) m_quit = true;
        return;
    }
    m_stdinBuffer.append(buffer, static_cast<size_t>(n));
    size_t eol;
    // Lines that follow quit in the same read are left unrun.
    while (!m_quit && (eol = m_stdinBuffer.find('\n')) != std::string::npos) {
        const std::string line = m_stdinBuffer.substr(0, eol);
        m_stdinBuffer.erase(0, eol + 1);
        runCommand(m_commands, line);
    }
    if (m_stdinBuffer.size() > 4096) m_stdinBuffer.clear();  // not a command line
}

}  // namespace emulator
