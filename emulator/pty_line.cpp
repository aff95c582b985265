#include "emulator/pty_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct SpeedRow {
    int baud;
    speed_t constant;
};

constexpr SpeedRow Speeds[] = {
    {300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

int openSlave(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }

}  // namespace

unsigned speedConstant(int baud) {
    for (const SpeedRow& s : Speeds)
        if (s.baud == baud) return s.constant;
    return 0;
}

int baudOf(unsigned constant) {
    for (const SpeedRow& s : Speeds)
        if (s.constant == constant) return s.baud;
    return 0;
}

PtyLine::~PtyLine() {
    if (m_watch >= 0) ::close(m_watch);
    if (m_master >= 0) ::close(m_master);
}

bool PtyLine::open(int baud, std::string& error) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(m_master);
    if (!name) {
        error = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    m_slavePath = name;

    // Raw from the start, so that a client that only sets the speed gets no
    // translated bytes and no echo. The settings outlive this fd.
    const int slave = openSlave(m_slavePath);
    if (slave < 0) {
        error = "cannot open " + m_slavePath + ": " + std::strerror(errno);
        return false;
    }
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, speedConstant(baud));
    cfsetospeed(&t, speedConstant(baud));
    const bool set = tcsetattr(slave, TCSANOW, &t) == 0;
    ::close(slave);
    if (!set) {
        error = std::string("cannot set the line: ") + std::strerror(errno);
        return false;
    }

    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch < 0 || inotify_add_watch(m_watch, m_slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        error = std::string("cannot watch the slave: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PtyLine::clientPresent() const {
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

std::vector<uint8_t> PtyLine::discardUnread() {
    // What the departed client wrote and the module has not heard yet goes
    // with it, as the unsent bytes of a closed port do. Read away, not
    // flushed: a flush would also take a request that a client opening the
    // port straight after has already written. While nobody holds the slave
    // the master hands out what is left and then fails with EIO; EAGAIN means
    // somebody holds it again. The cap ends the loop against a client that
    // never stops writing, and counts as somebody being there.
    constexpr size_t Cap = 64 * 1024;
    std::vector<uint8_t> read;
    uint8_t buffer[512];
    bool nobody = false;
    while (read.size() < Cap) {
        const long n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            read.insert(read.end(), buffer, buffer + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            nobody = n < 0 && errno == EIO;
            break;
        }
    }
    if (nobody) read.clear();

    // Best effort: a client that set exclusive mode may keep us out, and then
    // there is nothing of ours to discard anyway. Nothing has been written
    // for a new client yet, so all that waits there is for the old one.
    const int slave = openSlave(m_slavePath);
    if (slave >= 0) {
        tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
    return read;
}

void PtyLine::drainWatch() {
    alignas(inotify_event) char buffer[1024];
    while (::read(m_watch, buffer, sizeof buffer) > 0) {
    }
}

int PtyLine::lineBaud(bool* framing8N1) const {
    termios t{};
    if (tcgetattr(m_master, &t) != 0) return 0;
    if (framing8N1) *framing8N1 = (t.c_cflag & CSIZE) == CS8 && (t.c_cflag & PARENB) == 0;
    const int out = baudOf(cfgetospeed(&t));
    const speed_t inConst = cfgetispeed(&t);
    // An input speed of 0 means "same as output".
    if (inConst != 0 && baudOf(inConst) != out) return 0;
    return out;
}

long PtyLine::readSome(uint8_t* buffer, size_t size) { return ::read(m_master, buffer, size); }

long PtyLine::writeSome(const uint8_t* bytes, size_t size) { return ::write(m_master, bytes, size); }
