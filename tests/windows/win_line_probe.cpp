// The Win32 serial line under the module link, driven line by line from
// standard input, for tests that run it under Wine against tarvolin-emulator
// (wine_line_e2e_test.cpp). One command per line, one answer line each:
//
//   open <name> <baud>   OPEN ok | OPEN failed <kind>: <text>
//   baud <baud>          BAUD ok | BAUD failed
//   tx <cmd> [<byte>..]  TX answered status=<s> data=<hex> ms=<n> | TX noreply ms=<n> | TX linedown ms=<n>
//   idle <ms>            waits with no request pending, as the event loop does, for the
//                        line's wake event; then reads what came:
//                        IDLE woke=<0|1> down=<0|1> events=<irq:<pin>,..> ms=<n>
//   wakes <ms>           counts the wake events while nothing is sent:
//                        WAKES signalled=<n> notified=<n>
//   hungup               HUNGUP <0|1>
//   close                CLOSED
//   sendclose <cmd> [<byte>..]  writes the request and closes the line at once:
//                        SENTCLOSED
//   quit                 ends
//
// Numbers after tx are hexadecimal. It starts with "READY probe".
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/module_link.h"
#include "control/serial_line_win.h"
#include "control/steady_clock.h"
#include "control/trace.h"

namespace {

void answer(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t b : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text.empty() ? "-" : text;
}

// The request after tx and sendclose: <cmd> [<byte>..], all hexadecimal.
codec::Request requestOf(std::istringstream& words) {
    unsigned cmd = 0;
    words >> std::hex >> cmd;
    codec::Request request{0, static_cast<uint8_t>(cmd), {}};
    for (unsigned byte = 0; words >> byte;) request.data.push_back(static_cast<uint8_t>(byte));
    return request;
}

class Probe {
public:
    Probe() : m_link(m_clock, m_trace) {
        m_line.setNotify([this] { ++m_notified; });
    }

    void run(const std::string& command, std::istringstream& words) {
        if (command == "open") {
            std::string name;
            int baud = 0;
            words >> name >> baud;
            const OpenFailure failure = m_line.open(name, baud);
            if (!failure.ok()) {
                answer(std::string("OPEN failed ") + openErrorName(failure.error) + ": " + failure.text());
                return;
            }
            m_link.attach(m_line, baud);
            answer("OPEN ok");
        } else if (command == "baud") {
            int baud = 0;
            words >> baud;
            const bool ok = m_line.setBaud(baud);
            if (ok) m_link.attach(m_line, baud);
            answer(ok ? "BAUD ok" : "BAUD failed");
        } else if (command == "tx") {
            transact(words);
        } else if (command == "idle") {
            int64_t ms = 0;
            words >> ms;
            idle(ms);
        } else if (command == "wakes") {
            int64_t ms = 0;
            words >> ms;
            countWakes(ms);
        } else if (command == "hungup") {
            answer(std::string("HUNGUP ") + (m_line.hungUp() ? "1" : "0"));
        } else if (command == "close") {
            m_link.detach();
            m_line.close();
            answer("CLOSED");
        } else if (command == "sendclose") {
            // A request written and the line closed straight after it,
            // without waiting for any answer.
            const bool written = m_line.write(codec::encode(requestOf(words)));
            m_link.detach();
            m_line.close();
            answer(written ? "SENTCLOSED" : "SENTCLOSED write failed");
        } else {
            answer("ERROR unknown command " + command);
        }
    }

private:
    void transact(std::istringstream& words) {
        const codec::Request request = requestOf(words);
        const int64_t started = m_clock.nowMs();
        const ModuleLink::Result result = m_link.transact(request.cmd, request.data);
        const std::string ms = " ms=" + std::to_string(m_clock.nowMs() - started);
        switch (result.outcome) {
        case ModuleLink::Outcome::Answered: {
            char status[8];
            std::snprintf(status, sizeof status, "%02x", result.reply.status);
            answer(std::string("TX answered status=") + status + " data=" + hex(result.reply.data) + ms);
            break;
        }
        case ModuleLink::Outcome::NoReply:
            answer("TX noreply" + ms);
            break;
        case ModuleLink::Outcome::LineDown:
            answer("TX linedown" + ms);
            break;
        }
    }

    // What the control does between its members: the event loop waits for
    // the line's event, the line says whether something came, and the link
    // takes in what did; while a frame is unfinished, the next byte or the
    // end of its gap, whichever comes first.
    void idle(int64_t ms) {
        const int64_t started = m_clock.nowMs();
        const int notifiedBefore = m_notified;
        bool down = false;
        if (WaitForSingleObject(m_line.wakeEvent(), static_cast<DWORD>(ms)) == WAIT_OBJECT_0) {
            m_line.takeWake();
            down = !m_link.pollIdle();
            while (!down && m_link.holdsPartialFrame()) {
                const DWORD gap = static_cast<DWORD>(m_link.gapMs() + 1);
                if (WaitForSingleObject(m_line.wakeEvent(), gap) == WAIT_OBJECT_0) m_line.takeWake();
                down = !m_link.pollIdle();
            }
        }
        std::string events;
        for (const codec::Event& event : m_link.takeEvents()) {
            if (!events.empty()) events += ',';
            events += event.event == protocol::event::Interrupt && !event.data.empty()
                          ? "irq:" + std::to_string(event.data[0])
                          : "event:" + std::to_string(event.event);
        }
        answer(std::string("IDLE woke=") + (m_notified > notifiedBefore ? "1" : "0") + " down=" + (down ? "1" : "0") +
               " events=" + (events.empty() ? "-" : events) + " ms=" + std::to_string(m_clock.nowMs() - started));
    }

    void countWakes(int64_t ms) {
        const int64_t until = m_clock.nowMs() + ms;
        const int notifiedBefore = m_notified;
        int signalled = 0;
        for (int64_t left = ms; left > 0; left = until - m_clock.nowMs()) {
            if (WaitForSingleObject(m_line.wakeEvent(), static_cast<DWORD>(left)) != WAIT_OBJECT_0) break;
            ++signalled;
            m_line.takeWake();
            m_link.pollIdle();
        }
        answer("WAKES signalled=" + std::to_string(signalled) + " notified=" + std::to_string(m_notified - notifiedBefore));
    }

    SteadyClock m_clock;
    Trace m_trace = Trace::fromEnvironment();
    WinSerialLine m_line;
    ModuleLink m_link;
    int m_notified = 0;
};

}  // namespace

int main() {
    // Lines end in "\n" alone, as the Linux side reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    Probe probe;
    answer("READY probe");
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string command;
        if (!(words >> command)) continue;
        if (command == "quit") break;
        probe.run(command, words);
    }
    return 0;
}
