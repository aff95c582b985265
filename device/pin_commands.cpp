#include "device/pin_commands.h"

#include <vector>

#include "device/protocol.h"

namespace pin_commands {

bool Quorv_DI(ZD6Ax& control, uint8_t Index, uint8_t& bValue) {
    const bool done = control.SendCommand(protocol::cmd::PinRead, Index) != 0;
    if (!done) return false;
    const int32_t value = control.ReplyByte(protocol::position::FirstData);
    // A reply byte that is no byte is not a pin value: report the read as
    // failed rather than store a truncated number.
    if (value < 0 || value > 255) return false;
    bValue = static_cast<uint8_t>(value);
    return true;
}

bool Quorv_DO(ZD6Ax& control, uint8_t Index, const uint8_t& bValue) {
    const std::vector<uint8_t> data{Index, bValue};
    return control.SendCommand(protocol::cmd::PinWrite, data) != 0;
}

bool Quorv_SetPort(ZD6Ax& control, const uint8_t& bValue) {
    return control.WritePort(0, bValue) != 0;
}

bool Quorv_GetPort(ZD6Ax& control, uint8_t& bValue) {
    return control.ReadPort(0, bValue, 1) != 0;
}

bool zdAutoMode(ZD6Ax& control, bool& bEnable) {
    return control.AutoMode(bEnable) != 0;
}

}  // namespace pin_commands
