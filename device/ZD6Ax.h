#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The serial device control as the panel uses it. It owns the serial port and
// the module protocol; the panel only chooses port, speed and open state and
// sends commands through it. Members keep the control's own names.
//
// Results that the control reports as Booleans are integers here: non-zero
// counts as true, whatever the number. No member throws: failures come back as
// results (a zero Boolean, a negative status, an open state that reads false).
class ZD6Ax {
public:
    virtual ~ZD6Ax() = default;

    // PortNumber: written as a 16-bit number, read back as a 32-bit one.
    virtual void setPortNumber(int16_t port) = 0;
    virtual int32_t PortNumber() = 0;

    // PortOpen: true opens, false closes; reads true while open. An open that
    // fails leaves it false.
    virtual void setPortOpen(bool open) = 0;
    virtual bool PortOpen() = 0;

    // BaudRate: the line speed as decimal text, in force from the next open
    // request, also on a port that is already open.
    virtual void setBaudRate(const std::string& speed) = 0;

    // SendCommand with a single data byte or with a byte array. Non-zero only
    // when the module answered the command as done.
    virtual int32_t SendCommand(int16_t command, uint8_t data) = 0;
    virtual int32_t SendCommand(int16_t command, const std::vector<uint8_t>& data) = 0;

    // The name of the port at an index of the control's port table ("COM3");
    // empty, or without a number above 0 from its 4th character on, where
    // there is no port. The index is passed by reference and left unchanged.
    virtual std::string PortNameAt(int16_t& index) = 0;

    // A byte of the last reply: 0 = command, 1 = status, 2 = first data byte
    // (protocol::reply names them).
    virtual int32_t ReplyByte(int32_t position) = 0;

    // Asks the module for its identity; negative on failure, otherwise
    // VersionText holds the identity text.
    virtual int32_t RequestVersion(int16_t reserved) = 0;
    virtual std::string VersionText() = 0;

    // The module's port byte (pins 0 to 7). ReadPort stores the byte it read in
    // `value`.
    virtual int32_t ReadPort(int32_t port, uint8_t& value, int16_t count) = 0;
    virtual int32_t WritePort(int32_t port, uint8_t value) = 0;

    // Without an argument: asks the module for its auto mode. With one: true
    // switches the auto mode on, false off; the caller's variable is handed
    // over by reference.
    virtual int32_t AutoMode() = 0;
    virtual int32_t AutoMode(bool& enable) = 0;

    // OnIRQ: raised on the user-interface thread for every interrupt the module
    // reports, never inside one of the members above.
    void setOnIRQ(std::function<void()> handler) { m_onIRQ = std::move(handler); }

protected:
    void raiseOnIRQ() {
        if (m_onIRQ) m_onIRQ();
    }

private:
    std::function<void()> m_onIRQ;
};
