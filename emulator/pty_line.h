#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The module's end of a pseudo-terminal: the master side, with the slave path
// that clients open as their serial port.
//
// Linux reports POLLHUP on the master (and read gives EIO) while no slave fd is
// open. The line uses that as "nobody listens" instead of holding a slave fd of
// its own: output sent while the port is closed would otherwise wait in the
// slave's queue and reach the next client as stale bytes, which a real serial
// line never does. An inotify watch on the slave node wakes the emulator when a
// client opens it; the slave node itself exists as long as the master is open,
// so a link to it works before any client has opened it.
class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // Opens the pair in raw mode at `baud`; false with a reason in `error`.
    bool open(int baud, std::string& error);

    int masterFd() const { return m_master; }
    int watchFd() const { return m_watch; }
    const std::string& slavePath() const { return m_slavePath; }

    // True while some client holds the slave open.
    bool clientPresent() const;
    // Drops bytes written to the slave that no client has read, and bytes
    // the last client wrote that the module has not read. A new client may
    // already hold the port and have written behind the old bytes; as the two
    // cannot be told apart then, everything read is returned for the module to
    // hear instead of dropped. Empty when nobody held the port by the end.
    std::vector<uint8_t> discardUnread();
    // Reads and discards the open/close notices of the slave node.
    void drainWatch();

    // The line speed a client last set (from the slave's termios, read through
    // the master), or 0 for a speed outside the usual table. `framing8N1`
    // tells whether the character format is 8 data bits without parity.
    int lineBaud(bool* framing8N1 = nullptr) const;

    // Non-blocking; -1 with errno as from read/write.
    long readSome(uint8_t* buffer, size_t size);
    long writeSome(const uint8_t* bytes, size_t size);

private:
    int m_master = -1;
    int m_watch = -1;
    std::string m_slavePath;
};

// termios speed constant for a baud rate, and back; 0 where there is none.
unsigned speedConstant(int baud);
int baudOf(unsigned speedConstant);
