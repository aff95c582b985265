/*
 * Plays the device control from a small in-memory bench, so a test can script an exchange and
 * check its calls in order. Each override records its call line first, then works on the state:
 * port number and speed are only stored until the port is opened, and moduleOnLine() decides
 * whether a module hears a request. An answered command leaves its bytes in m_reply for ReplyByte
 * to read, so they must be read before the next command replaces them. Commands return -1 for
 * success and 0 for failure, while RequestVersion returns 0 for success and -1 for failure.
 */
#include "tests/support/fake_zd6ax.h"

#include <algorithm>

#include "device/port_name.h"

namespace fake {

namespace {
std::string boolText(bool b) { return b ? "true" : "false"; }
}  // namespace

// Compares the speed latched at opening, so a BaudRate set on an open port has no effect until
// PortOpen is set to true again. The pointer goes into `modules` and does not outlive a change to
// that vector.
FakeModule* FakeZD6Ax::moduleOnLine() {
    if (!m_open) return nullptr;
    for (FakeModule& module : modules)
        if (module.port == m_portNumber && module.speed == m_openSpeed) return &module;
    return nullptr;
}

void FakeZD6Ax::setPortNumber(int16_t port) {
    record("PortNumber <- " + std::to_string(port));
    m_portNumber = port;
}

int32_t FakeZD6Ax::PortNumber() {
    record("PortNumber");
    return m_portNumber;
}

void FakeZD6Ax::setPortOpen(bool open) {
    record("PortOpen <- " + boolText(open));
    if (!open) {
        m_open = false;
        return;
    }
    // A port opens when it is listed under its number ("COM 7" counts as COM7).
    const std::string name = portName(m_portNumber);
    const bool listed = std::any_of(portNames.begin(), portNames.end(), [&](const auto& entry) {
        std::string compact = entry.second;
        compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
        return compact == name;
    });
    // `unopenable` wins over both lists. A refused open raises nothing and leaves m_open as it
    // was, so the caller has to read PortOpen to learn the outcome.
    if ((listed || unlisted.count(m_portNumber)) && !unopenable.count(m_portNumber)) {
        m_open = true;
        m_openSpeed = m_speed;
    }
}

bool FakeZD6Ax::PortOpen() {
    record("PortOpen");
    return m_open;
}

void FakeZD6Ax::setBaudRate(const std::string& speed) {
    record("BaudRate <- " + speed);
    m_speed = speed;
}

int32_t FakeZD6Ax::SendCommand(int16_t command, uint8_t data) {
    record("SendCommand " + std::to_string(command) + " " + std::to_string(data));
    return answer(command, {data});
}

int32_t FakeZD6Ax::SendCommand(int16_t command, const std::vector<uint8_t>& data) {
    std::string line = "SendCommand " + std::to_string(command) + " [";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) line += ' ';
        line += std::to_string(data[i]);
    }
    record(line + "]");
    return answer(command, data);
}

int32_t FakeZD6Ax::answer(int16_t command, const std::vector<uint8_t>& data) {
    // Counted down before the bench is looked at, so a scripted silence is used up even with no
    // module on the line, and it wins over sendCommandResult.
    if (unansweredCommands > 0) {
        --unansweredCommands;
        m_reply.clear();
        return 0;
    }
    FakeModule* module = moduleOnLine();
    uint8_t status = 0x01;  // unknown command
    std::vector<uint8_t> reply;
    // Command 18 reads one pin: {5} with pin 5 at 1 leaves {18, 0, 1}, so ReplyByte(2) gives 1. A
    // wrong data length keeps status 0x01.
    if (module && command == 18 && data.size() == 1) {
        status = data[0] < 12 ? 0x00 : 0x02;
        if (status == 0) reply.push_back(module->pins[data[0]]);
    } else if (module && command == 17 && data.size() == 2) {
        // The range is checked before auto mode: {12, 1} gives 0x02 in either mode, {11, 1} gives
        // 0x03 while auto mode is on and sets pin 11 once it is off.
        status = data[0] > 11 || data[1] > 2 ? 0x02 : module->autoMode ? 0x03 : 0x00;
        if (status == 0) module->pins[data[0]] = data[1];
    }
    if (module) {
        m_reply = {static_cast<uint8_t>(command), status};
        m_reply.insert(m_reply.end(), reply.begin(), reply.end());
    }
    // A forced result replaces only the return value; the pin and the reply bytes have already
    // changed.
    if (sendCommandResult) return *sendCommandResult;
    return module && status == 0 ? -1 : 0;
}

std::string FakeZD6Ax::PortNameAt(int16_t& index) {
    record("PortNameAt " + std::to_string(index));
    const auto it = portNames.find(index);
    return it == portNames.end() ? std::string() : it->second;
}

int32_t FakeZD6Ax::ReplyByte(int32_t position) {
    record("ReplyByte " + std::to_string(position));
    if (replyByteResult) return *replyByteResult;
    // A position outside the reply reads as 0, which the caller cannot tell from a real zero byte.
    if (position < 0 || static_cast<size_t>(position) >= m_reply.size()) return 0;
    return m_reply[static_cast<size_t>(position)];
}

int32_t FakeZD6Ax::RequestVersion(int16_t reserved) {
    record("RequestVersion " + std::to_string(reserved));
    FakeModule* module = moduleOnLine();
    // Stored even when the result is forced; without a module the text of the last answered
    // request stays.
    if (module) m_versionText = module->identity;
    if (requestVersionResult) return *requestVersionResult;
    return module ? 0 : -1;
}

std::string FakeZD6Ax::VersionText() {
    record("VersionText");
    return m_versionText;
}

// The port byte's commands answer as a module does: CMD and STATUS in the
// reply, a write refused while auto mode is on.
int32_t FakeZD6Ax::ReadPort(int32_t port, uint8_t& value, int16_t count) {
    record("ReadPort " + std::to_string(port) + " &byte " + std::to_string(count));
    m_readPortTarget = &value;
    // A forced result skips the bench, leaving m_reply and unansweredCommands alone; any nonzero
    // one also delivers readPortValue.
    if (portResult) {
        if (*portResult) value = readPortValue;
        return *portResult;
    }
    m_reply.clear();
    if (unansweredCommands > 0) {
        --unansweredCommands;
        return 0;
    }
    FakeModule* module = moduleOnLine();
    if (!module) return 0;
    uint8_t byte = 0;
    // Pin k becomes bit k, and only a pin value of 1 sets it: pins 1 and 3 at 1 give 2 + 8 = 10.
    for (int k = 0; k < 8; ++k)
        if (module->pins[static_cast<size_t>(k)] == 1) byte |= static_cast<uint8_t>(1u << k);
    value = byte;
    m_reply = {19, 0, byte};
    return -1;
}

int32_t FakeZD6Ax::WritePort(int32_t port, uint8_t value) {
    record("WritePort " + std::to_string(port) + " " + std::to_string(value));
    if (portResult) return *portResult;
    m_reply.clear();
    if (unansweredCommands > 0) {
        --unansweredCommands;
        return 0;
    }
    FakeModule* module = moduleOnLine();
    if (!module) return 0;
    // A refusal still leaves {20, 3}, so the caller can tell it from silence, where the reply is
    // empty.
    m_reply = {20, static_cast<uint8_t>(module->autoMode ? 3 : 0)};
    if (module->autoMode) return 0;
    // Value 90 is 01011010 in binary: pins 1, 3, 4 and 6 become 1, the rest of pins 0 to 7 become
    // 0.
    for (int k = 0; k < 8; ++k) module->pins[static_cast<size_t>(k)] = (value >> k) & 1;
    return -1;
}

// Both answer with the auto mode now, as a module does (CMD 21, STATUS 0,
// the mode at position 2).
int32_t FakeZD6Ax::AutoMode() {
    record("AutoMode");
    FakeModule* module = moduleOnLine();
    m_reply.clear();
    if (unansweredAutoMode > 0) {
        --unansweredAutoMode;
        if (module && autoModeRepliesLate) heard(module->autoMode);
        return 0;
    }
    if (module) {
        m_reply = {21, 0, static_cast<uint8_t>(module->autoMode)};
        heard(module->autoMode);
    }
    if (autoModeResult) return *autoModeResult;
    return module ? -1 : 0;
}

int32_t FakeZD6Ax::AutoMode(bool& enable) {
    record("AutoMode " + boolText(enable));
    FakeModule* module = moduleOnLine();
    m_reply.clear();
    if (unansweredAutoMode > 0) {
        --unansweredAutoMode;
        // A late reply means the module did switch: the mode changes and heard() counts it, though
        // the call returns 0 with an empty reply.
        if (module && autoModeRepliesLate) {
            module->autoMode = enable;
            heard(enable);
        }
        return 0;
    }
    if (module) {
        module->autoMode = enable;
        m_reply = {21, 0, static_cast<uint8_t>(enable)};
        heard(enable);
    }
    if (autoModeResult) return *autoModeResult;
    return module ? -1 : 0;
}

}  // namespace fake
