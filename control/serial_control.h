#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/auto_mode_owed.h"
#include "control/clock.h"
#include "control/module_link.h"
#include "control/port_facts.h"
#include "control/port_table.h"
#include "control/port_line.h"
#include "control/trace.h"
#include "device/ZD6Ax.h"

// The device control over a real serial port: the members of ZD6Ax on one
// serial line of the system (makePortLine) with the module protocol. Every member blocks the calling (user
// interface) thread until it is done; there are no worker threads.
//
// Interrupts that the module reports are counted and raised as OnIRQ from
// the event loop, one posted call each, never inside a member. While no
// member runs, arriving bytes are picked up from the event loop as well.
//
// Decisions where the contract leaves room:
//  - PortNumber starts at 1 and BaudRate at 19200.
//  - BaudRate takes only the standard rates 300 to 115200; other text is
//    ignored and the previous speed stays.
//  - Every request that goes out clears the last reply first, so ReplyByte
//    never shows the answer to an earlier command after a failed one.
//    A request that is refused before sending leaves it alone.
//  - A reply with STATUS 0 that lacks the data its command answers with (a
//    pin read's value, the auto mode) is malformed: the member fails, as
//    without an answer, and the trace says why.
//  - RequestVersion sends its argument as the one data byte (0 asks for the
//    identity); failure also clears VersionText, so a stale identity can
//    never be taken for the module on the current port.
//  - ReadPort takes only a count of 1 (the caller's single byte); AutoMode
//    with an argument leaves the caller's variable as it is.
//  - An open request for the machine's console, or for a port that another
//    process holds open (locked or not), fails as busy before the port is
//    touched; the system's table skips such ports (PortTable).
//  - A port closes only once what was written has gone out to the line, and
//    a module that left a request switching its auto mode on unanswered is
//    asked once more first (AutoModeOwed): whether the port closes on
//    request, for another port or with the control, the module is not left
//    with its auto mode off for want of one late reply.
class SerialControl : public ZD6Ax {
public:
    // The clock for the reply deadlines, the monotonic clock when omitted;
    // where the system's ports and their users are read from.
    explicit SerialControl(std::unique_ptr<Clock> clock = nullptr, SystemRoots roots = {});
    ~SerialControl() override;

    SerialControl(const SerialControl&) = delete;
    SerialControl& operator=(const SerialControl&) = delete;

    void setPortNumber(int16_t port) override;
    int32_t PortNumber() override;
    void setPortOpen(bool open) override;
    bool PortOpen() override;
    void setBaudRate(const std::string& speed) override;
    int32_t SendCommand(int16_t command, uint8_t data) override;
    int32_t SendCommand(int16_t command, const std::vector<uint8_t>& data) override;
    std::string PortNameAt(int16_t& index) override;
    int32_t ReplyByte(int32_t position) override;
    int32_t RequestVersion(int16_t reserved) override;
    std::string VersionText() override;
    int32_t ReadPort(int32_t port, uint8_t& value, int16_t count) override;
    int32_t WritePort(int32_t port, uint8_t value) override;
    int32_t AutoMode() override;
    int32_t AutoMode(bool& enable) override;

    // The speed the next open request uses.
    int baudRate() const { return m_baud; }
    // The device path behind the current port number ("" when there is none).
    const std::string& devicePath() const { return m_path; }
    // Why the latest open request did not open the port; ok() after one that
    // did, and before any.
    const OpenFailure& lastOpenFailure() const { return m_openFailure; }
    // The port table the control works from, taken now if no member has
    // needed it yet.
    const PortTable& portTable();
    // While OnIRQ runs: the pin the interrupt event named, if it named one.
    std::optional<uint8_t> interruptPin() const { return m_raisingPin; }

    // The replies to auto-mode requests that said the module's auto mode.
    AutoModeHeard autoModeHeard() const { return m_autoModeHeard; }

    // A port number for a device named by its path rather than found in the
    // table (tarvolin-cli --port /dev/ttyUSB0): above every number a table
    // can hold, and the same again for the same path. It opens by the same
    // rules as every port, and no scan lists it.
    int16_t namePort(const std::string& path);
    // "COM3", or for a port named by path, the path.
    std::string portLabel(int32_t number) const;
    // What the system says of the device behind a port number.
    PortFacts portFacts(int32_t number);
    // For each port on which a request went unanswered behind a USB adapter
    // whose latency timer is too long for the reply window: that port and
    // the likely cause, once ("COM3: no answer in time; the USB adapter's
    // latency timer is 32 ms, ...").
    const std::vector<std::string>& lateAnswers() const { return m_lateAnswers; }

    static constexpr int32_t True = -1;
    static constexpr int32_t False = 0;
    // Interrupts waiting to be raised; a flood beyond this is dropped.
    static constexpr int MaxPendingInterrupts = 1024;

private:
    // One request on the open port; records the answer as the last reply.
    std::optional<codec::Reply> exchange(uint8_t cmd, std::span<const uint8_t> data);
    // A member's request: the reply only when the module says done.
    std::optional<codec::Reply> request(uint8_t cmd, std::span<const uint8_t> data);
    void open();
    void close(const char* why);
    void noteLateAnswer();
    void takePortTable();
    // The device path of a port number: one named by path, or the table's
    // (which must have been taken).
    std::optional<std::string> pathOf(int32_t number) const;
    bool lineUp();
    // Called by the line from the event loop or from inside its waits.
    void lineNotified();
    void drain();
    void collectEvents();
    void postDrain();
    void deliverInterrupt();

    std::unique_ptr<Clock> m_clock;
    SystemRoots m_roots;
    Trace m_trace;
    std::unique_ptr<PortLine> m_line;
    ModuleLink m_link;
    std::optional<PortTable> m_table;
    std::map<int32_t, std::string> m_namedPorts;  // number -> path, from namePort
    int32_t m_portNumber = 1;
    std::string m_path;
    std::string m_openName;  // "COM3" while open
    std::string m_openPath;
    int m_baud = 19200;
    int m_openBaud = 0;
    bool m_open = false;
    PortFacts m_openFacts;  // of the open port's device
    std::vector<std::string> m_lateAnswers;
    std::vector<uint8_t> m_lastReply;  // CMD, STATUS, DATA...
    std::string m_versionText;
    OpenFailure m_openFailure;
    // The pin of each interrupt waiting to be raised, in order; nullopt for
    // an event that named none.
    std::deque<std::optional<uint8_t>> m_pendingInterrupts;
    std::optional<uint8_t> m_raisingPin;
    AutoModeHeard m_autoModeHeard;
    AutoModeOwed m_autoModeOwed;
    bool m_drainPosted = false;
    bool m_expiryPosted = false;
    bool m_inMember = false;
    // Posted calls (interrupts, idle reads) run on this object, so they go
    // with the control and never reach a destroyed one.
    std::unique_ptr<QObject> m_context;
};
