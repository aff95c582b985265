#include "emulator/emulator.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace emulator {

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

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

bool parseNumber(const std::string& text, long lo, long hi, long& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parseSwitch(const std::string& text, bool& out) {
    if (text == "on") return out = true, true;
    if (text == "off") return out = false, true;
    return false;
}

constexpr long MaxNoise = 65536;
// Paced input held back at most; beyond it the pty fills up and the client's
// writes wait, as they would behind a line that carries only so much.
constexpr size_t MaxHeldInput = 4096;
constexpr long MaxLateMs = 60000;

}  // namespace

Emulator::Emulator(Options options)
    : m_options(std::move(options)),
      m_module(m_options.identity),
      m_decoder(codec::interByteGapMs(m_options.baud)),
      m_byteNs(10'000'000'000LL / m_options.baud),
      m_silent(m_options.silent),
      m_random(std::random_device{}()) {}

Emulator::~Emulator() { removeLink(); }

void Emulator::say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool Emulator::publishLink() {
    if (m_options.link.empty()) return true;
    const std::string& path = m_options.link;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "tarvolin-emulator: %s exists and is not a symbolic link\n", path.c_str());
        return false;
    }
    // Build the link beside its place and rename it over a stale one, so that
    // the path never names a missing or foreign device in between.
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(m_line.slavePath().c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "tarvolin-emulator: cannot link %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void Emulator::removeLink() {
    if (m_options.link.empty() || m_line.slavePath().empty()) return;
    // Only our own link: another emulator may have taken the name since.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(m_options.link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == m_line.slavePath()) ::unlink(m_options.link.c_str());
    m_options.link.clear();
}

int Emulator::run() {
    std::string error;
    if (!m_line.open(m_options.baud, error)) {
        std::fprintf(stderr, "tarvolin-emulator: %s\n", error.c_str());
        return 1;
    }
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "tarvolin-emulator: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Bytes fall due every 0.26 ms at 38400 bit/s; the default slack of 50 us
    // on every timed wake-up would add a fifth of that to each.
    ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);

    if (!publishLink()) return 1;
    std::fprintf(stderr, "tarvolin-emulator: \"%s\" at %d bit/s on %s\n", m_options.identity.c_str(), m_options.baud,
                 m_line.slavePath().c_str());
    say("READY " + m_line.slavePath());

    while (!m_quit) {
        // A client may have opened the port while the last one's leftovers
        // were discarded: its notice went with ours, so ask the line itself.
        if (!m_client && m_line.clientPresent()) onClientChange(true);

        std::vector<pollfd> fds;
        fds.push_back({g_signalPipe[0], POLLIN, 0});
        const size_t stdinAt = fds.size();
        if (m_stdinOpen) fds.push_back({STDIN_FILENO, POLLIN, 0});
        const size_t lineAt = fds.size();
        // Without a client the master reports POLLHUP for good; only the
        // watch on the slave node tells when one arrives.
        if (m_client)
            fds.push_back({m_line.masterFd(),
                           static_cast<short>((hearing() ? POLLIN : 0) | (m_writeBlocked ? POLLOUT : 0)), 0});
        else
            fds.push_back({m_line.watchFd(), POLLIN, 0});

        timespec ts{};
        const std::optional<int64_t> wake = nextWakeNs();
        if (wake) {
            const int64_t wait = std::max<int64_t>(0, *wake - nowNs());
            ts = {static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
        }
        if (::ppoll(fds.data(), fds.size(), wake ? &ts : nullptr, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "tarvolin-emulator: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (fds[0].revents) break;
        if (m_stdinOpen && fds[stdinAt].revents) onStdin();
        if (m_quit) break;

        const int64_t t = nowNs();
        if (m_client) {
            const short ev = fds[lineAt].revents;
            if (ev & POLLOUT) m_writeBlocked = false;
            if (ev & POLLIN) onLineReadable(t);
            if (ev & (POLLHUP | POLLERR)) onClientChange(false);
        } else if (fds[lineAt].revents) {
            m_line.drainWatch();  // the next round asks the line who is there
        }

        hearDue(t);
        for (auto it = m_late.begin(); it != m_late.end();) {
            if (it->dueNs <= t) {
                send(std::move(it->frame), it->line, t);
                it = m_late.erase(it);
            } else {
                ++it;
            }
        }
        m_decoder.expire(t / 1'000'000);
        while (auto body = m_decoder.next()) onBody(*body, t);
        pump(t);
    }
    removeLink();
    say("BYE");
    return 0;
}

std::optional<int64_t> Emulator::nextWakeNs() const {
    std::optional<int64_t> wake;
    auto atMost = [&](int64_t ns) { wake = wake ? std::min(*wake, ns) : ns; };
    if (!m_out.empty() && !m_writeBlocked) atMost(m_nextByteNs);
    // Paced input is heard a read at a time, each byte at its own time.
    if (!m_in.empty()) atMost(m_in.front().lastDueNs());
    for (const Pending& p : m_late) atMost(p.dueNs);
    if (auto last = m_decoder.lastByteAt()) atMost((*last + m_decoder.gap() + 1) * 1'000'000);
    return wake;
}

void Emulator::onClientChange(bool present) {
    if (present == m_client) return;
    m_client = present;
    if (present) {
        say("CLIENT open");
        return;
    }
    // The port is closed: what was on its way is lost, as on a real line, and
    // nothing of it may reach the next client.
    m_out.clear();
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
        onClientChange(true);
        received(early, nowNs());
    }
}

void Emulator::onLineReadable(int64_t now) {
    uint8_t buffer[512];
    while (hearing()) {
        const long n = m_line.readSome(buffer, sizeof buffer);
        if (n <= 0) return;  // EAGAIN, or EIO once the client has gone
        received(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), now);
    }
}

void Emulator::received(std::span<const uint8_t> bytes, int64_t now) {
    // The speed the client sent them at: the one set while they were sent.
    bool framing = false;
    const int baud = m_line.lineBaud(&framing);
    if (!m_options.paceInput) {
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

void Emulator::hearDue(int64_t now) {
    while (!m_in.empty()) {
        Incoming& in = m_in.front();
        if (in.baud != m_options.baud || !in.framing8N1) {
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

bool Emulator::hearing() const { return m_inBytes < MaxHeldInput; }

void Emulator::hear(std::span<const uint8_t> bytes, int baud, bool framing, int64_t at, int64_t now) {
    if (baud != m_options.baud || !framing) {
        // At another speed or format the module's receiver sees garbage and
        // never a frame.
        m_decoder.reset();
        say("IGNORED n=" + std::to_string(bytes.size()) + " speed=" + std::to_string(baud) +
            (framing ? "" : " format"));
        return;
    }
    m_decoder.feed(bytes, at / 1'000'000);
    while (auto body = m_decoder.next()) onBody(*body, now);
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
    if (m_silent) return;

    Module::Answer answer = m_module.handle(*request);
    if (!answer.change.empty()) say(answer.change);
    std::vector<uint8_t> frame = codec::encode(answer.reply);
    std::string line = "REP seq=" + std::to_string(answer.reply.seq) + " cmd=" + hexByte(answer.reply.cmd) +
                       " status=" + std::to_string(answer.reply.status) + " data=" + hex(answer.reply.data);
    if (m_garble) {
        frame.back() ^= 0x5A;
        line += " garbled";
    }
    if (m_lateMs > 0) {
        m_late.push_back({now + m_lateMs * 1'000'000, std::move(frame), line});
        return;
    }
    send(std::move(frame), line, now);
}

void Emulator::send(std::vector<uint8_t> frame, const std::string& line, int64_t now) {
    // The notice of a fresh open may still be on its way; the line itself knows.
    if (!m_client && m_line.clientPresent()) onClientChange(true);
    if (!m_client) {
        say("DROPPED " + line + " (port closed)");
        return;
    }
    if (m_out.empty()) m_nextByteNs = std::max(now, m_lineFreeNs) + m_byteNs;
    m_out.insert(m_out.end(), frame.begin(), frame.end());
    say(line);
}

void Emulator::pump(int64_t now) {
    if (m_writeBlocked || !m_client) return;
    // After a stall, go on at the line's pace rather than in one burst.
    if (!m_out.empty() && now - m_nextByteNs > 5'000'000) m_nextByteNs = now;
    uint8_t chunk[256];
    while (!m_out.empty() && m_nextByteNs <= now) {
        const size_t due = static_cast<size_t>((now - m_nextByteNs) / m_byteNs) + 1;
        const size_t count = std::min({due, m_out.size(), sizeof chunk});
        std::copy_n(m_out.begin(), count, chunk);
        bool framing = false;
        if (m_line.lineBaud(&framing) != m_options.baud || !framing) {
            // A receiver at another speed or format gets garbage, not our bytes.
            for (size_t i = 0; i < count; ++i) chunk[i] = static_cast<uint8_t>(m_random());
        }
        const long written = m_line.writeSome(chunk, count);
        if (written <= 0) {
            if (written < 0 && errno == EAGAIN) m_writeBlocked = true;
            else onClientChange(false);
            return;
        }
        m_out.erase(m_out.begin(), m_out.begin() + written);
        m_nextByteNs += written * m_byteNs;
    }
    if (m_out.empty()) m_lineFreeNs = m_nextByteNs - m_byteNs;
}

void Emulator::onStdin() {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        m_stdinOpen = false;
        if (!m_stdinBuffer.empty()) command(m_stdinBuffer);
        m_stdinBuffer.clear();
        if (!m_options.stay) m_quit = true;
        return;
    }
    m_stdinBuffer.append(buffer, static_cast<size_t>(n));
    size_t eol;
    while (!m_quit && (eol = m_stdinBuffer.find('\n')) != std::string::npos) {
        const std::string line = m_stdinBuffer.substr(0, eol);
        m_stdinBuffer.erase(0, eol + 1);
        command(line);
    }
    if (m_stdinBuffer.size() > 4096) m_stdinBuffer.clear();  // not a command line
}

std::span<const Emulator::Command> Emulator::commands() {
    static const Command table[] = {
        {"irq", "<pin>", "send an interrupt event for pin 0 to 11 now", 1, &Emulator::cmdIrq},
        {"drive", "<pin> <0|1|none>",
         "something outside drives the pin: a released pin (value 2) then reads that level; none lets it float "
         "again",
         2, &Emulator::cmdDrive},
        {"silent", "on|off", "stop or resume answering requests (they are still logged)", 1, &Emulator::cmdSilent},
        {"noise", "<n>", "send n random bytes now (1 to 65536), paced like any output", 1, &Emulator::cmdNoise},
        {"late", "<ms>", "answer every request that many milliseconds late (0 to 60000; 0: promptly)", 1,
         &Emulator::cmdLate},
        {"refuse", "on|off", "answer every request with STATUS 1 (unknown command)", 1, &Emulator::cmdRefuse},
        {"garble", "on|off", "corrupt the CRC of every reply", 1, &Emulator::cmdGarble},
        {"state", "", "print auto mode and the twelve pin levels", 0, &Emulator::cmdState},
        {"quit", "", "exit, removing the link", 0, &Emulator::cmdQuit},
    };
    return table;
}

void Emulator::command(const std::string& text) {
    std::istringstream in(text);
    Words w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#') return;
    for (const Command& c : commands()) {
        if (w[0] != c.name) continue;
        std::string error;
        if (w.size() != c.argc + 1) {
            error = "usage ";
            error += c.name;
            if (!c.args.empty()) (error += ' ') += c.args;
        } else {
            error = (this->*c.run)(Words(w.begin() + 1, w.end()));
        }
        if (!error.empty()) say("ERROR " + error + ": " + text);
        return;
    }
    say("ERROR unknown command: " + text);
}

std::string Emulator::cmdQuit(const Words&) {
    m_quit = true;
    return {};
}

std::string Emulator::cmdIrq(const Words& a) {
    long pin = 0;
    if (!parseNumber(a[0], 0, pins::Count - 1, pin)) return "pin 0 to 11";
    send(codec::encode(codec::Event{codec::event::Interrupt, {static_cast<uint8_t>(pin)}}), "IRQ " + a[0], nowNs());
    return {};
}

std::string Emulator::cmdDrive(const Words& a) {
    long pin = 0;
    if (!parseNumber(a[0], 0, pins::Count - 1, pin)) return "pin 0 to 11";
    std::optional<uint8_t> level;
    if (a[1] == "0" || a[1] == "1") level = static_cast<uint8_t>(a[1][0] - '0');
    else if (a[1] != "none") return "level 0, 1 or none";
    m_module.drive(static_cast<uint8_t>(pin), level);
    say("DRIVE " + a[0] + " " + a[1]);
    return {};
}

std::string Emulator::setSwitch(const std::string& word, bool& flag, const std::string& name) {
    if (!parseSwitch(word, flag)) return "on or off";
    say(name + " " + word);
    return {};
}

std::string Emulator::cmdSilent(const Words& a) { return setSwitch(a[0], m_silent, "SILENT"); }

std::string Emulator::cmdGarble(const Words& a) { return setSwitch(a[0], m_garble, "GARBLE"); }

std::string Emulator::cmdRefuse(const Words& a) {
    bool on = m_module.refusing();
    const std::string error = setSwitch(a[0], on, "REFUSE");
    m_module.setRefuse(on);
    return error;
}

std::string Emulator::cmdLate(const Words& a) {
    long ms = 0;
    if (!parseNumber(a[0], 0, MaxLateMs, ms)) return "delay 0 to 60000 ms";
    m_lateMs = ms;
    say("LATE " + a[0]);
    return {};
}

std::string Emulator::cmdNoise(const Words& a) {
    long n = 0;
    if (!parseNumber(a[0], 1, MaxNoise, n)) return "count 1 to 65536";
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (auto& b : bytes) b = static_cast<uint8_t>(m_random());
    send(std::move(bytes), "NOISE " + a[0], nowNs());
    return {};
}

std::string Emulator::cmdState(const Words&) {
    std::string line = "STATE automode=";
    line += m_module.autoMode() ? "on" : "off";
    line += " pins=";
    for (uint8_t k = 0; k < pins::Count; ++k) {
        if (k) line += ',';
        line += std::to_string(m_module.readPin(k));
    }
    say(line);
    return {};
}

}  // namespace emulator
