#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/ZD6Ax.h"
#include "device/pins.h"
#include "tests/support/fake_toolkit.h"

// A scripted device control. It records every member call as one line, in
// order, and answers from a small simulated bench: named ports and modules
// that listen on one port at one speed.
//
// Lines: reads "PortOpen", "PortNumber", "VersionText"; writes "PortOpen <- true",
// "PortNumber <- 3", "BaudRate <- 38400"; calls "PortNameAt 3", "RequestVersion 0",
// "AutoMode", "AutoMode false", "SendCommand 18 5" (one byte),
// "SendCommand 17 [11 1]" (array), "ReplyByte 2", "ReadPort 0 &byte 1",
// "WritePort 0 90".
namespace fake {

struct FakeModule {
    int32_t port = 1;            // the port number it sits on
    std::string speed = "19200";  // the one speed it answers at
    std::string identity = "FWR-K0941 V2.13";
    std::array<uint8_t, ::pins::Count> pins{};
    bool autoMode = true;
};

class FakeZD6Ax : public ZD6Ax {
public:
    explicit FakeZD6Ax(CallLog* log = nullptr) : m_log(log ? log : &m_ownLog) {}

    // The bench.
    std::map<int16_t, std::string> portNames;  // index -> name; other indices give ""
    std::vector<FakeModule> modules;
    std::set<int32_t> unopenable;  // port numbers whose open fails
    std::set<int32_t> unlisted;    // port numbers that open though no name lists them (named by path)

    // Forced answers, for the pin commands' edge cases.
    std::optional<int32_t> sendCommandResult;
    std::optional<int32_t> replyByteResult;
    std::optional<int32_t> requestVersionResult;
    std::optional<int32_t> autoModeResult;
    std::optional<int32_t> portResult;  // ReadPort and WritePort
    uint8_t readPortValue = 0;
    // The next this many SendCommand, ReadPort and WritePort calls go
    // unanswered: a reply that came too late, as the control sees it.
    int unansweredCommands = 0;
    // The next this many auto-mode requests (queries and switches) go
    // unanswered: the module did not hear them (a silent moment) or, with
    // autoModeRepliesLate, it did as asked and its replies came too late for
    // their requests.
    int unansweredAutoMode = 0;
    bool autoModeRepliesLate = false;
    // Every reply about auto mode the module sent, late ones too: how many,
    // and what the latest said.
    uint64_t autoModeReplies = 0;
    bool autoModeReplyOn = false;

    // Runs at every call, after its line is recorded: lets a test look at the
    // window at the moment a call reaches the control.
    std::function<void(const std::string& line)> onCall;

    // Call lines since construction or the last clear.
    const CallLog& calls() const { return *m_log; }
    void clearCalls() { m_log->clear(); }

    // What the control holds.
    bool isOpen() const { return m_open; }
    const std::string& openSpeed() const { return m_openSpeed; }
    int32_t portNumberHeld() const { return m_portNumber; }
    const uint8_t* lastReadPortTarget() const { return m_readPortTarget; }
    FakeModule* moduleOnLine();  // the module that answers on the open port, if any

    // The module raises an interrupt.
    void interrupt() { raiseOnIRQ(); }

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

private:
    void heard(bool on) {
        ++autoModeReplies;
        autoModeReplyOn = on;
    }
    void record(std::string line) {
        m_log->push_back(std::move(line));
        if (onCall) onCall(m_log->back());
    }
    int32_t answer(int16_t command, const std::vector<uint8_t>& data);

    CallLog m_ownLog;
    CallLog* m_log;
    int32_t m_portNumber = 1;
    std::string m_speed = "19200";
    bool m_open = false;
    std::string m_openSpeed;
    std::vector<uint8_t> m_reply;
    std::string m_versionText;
    const uint8_t* m_readPortTarget = nullptr;
};

}  // namespace fake
