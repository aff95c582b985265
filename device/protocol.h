#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The module link's numbers, each under one name: the command codes (CMD of
// a request and of its reply), the status codes of a reply with the words the
// programs show for them, the event codes, and where the control's ReplyByte
// finds each part of a reply. The frame codec, the control, the pin
// commands, tarvolin-cli and the emulator all take them from here.
namespace protocol {

// Command codes.
namespace cmd {
inline constexpr uint8_t Identity = 0x10;
inline constexpr uint8_t PinWrite = 0x11;
inline constexpr uint8_t PinRead = 0x12;
inline constexpr uint8_t PortRead = 0x13;
inline constexpr uint8_t PortWrite = 0x14;
inline constexpr uint8_t AutoMode = 0x15;
}  // namespace cmd

// The data bytes a reply with STATUS 0 must carry for its command: the
// identity text (one byte at least), the pin value, the port byte, the auto
// mode. A reply with fewer is malformed, never read as zeros.
constexpr size_t replyDataNeeded(uint8_t command) {
    switch (command) {
    case cmd::Identity:
    case cmd::PinRead:
    case cmd::PortRead:
    case cmd::AutoMode:
        return 1;
    default:
        return 0;
    }
}

// STATUS of a reply.
namespace status {
inline constexpr uint8_t Done = 0x00;
inline constexpr uint8_t UnknownCommand = 0x01;
inline constexpr uint8_t BadArgument = 0x02;
inline constexpr uint8_t RefusedInAutoMode = 0x03;
}  // namespace status

struct StatusWords {
    uint8_t status;
    std::string_view words;
};
inline constexpr StatusWords Statuses[] = {
    {status::Done, "done"},
    {status::UnknownCommand, "unknown command"},
    {status::BadArgument, "bad argument"},
    {status::RefusedInAutoMode, "auto mode on"},
};

// "unknown command" for 1, and so on; empty for a status the link does not
// define.
constexpr std::string_view statusWords(int32_t status) {
    for (const StatusWords& s : Statuses)
        if (s.status == status) return s.words;
    return {};
}

// EVENT codes.
namespace event {
inline constexpr uint8_t Interrupt = 0x01;  // DATA: the pin index
}  // namespace event

// Positions in the last reply as ZD6Ax::ReplyByte numbers them.
namespace position {
inline constexpr int32_t Command = 0;
inline constexpr int32_t Status = 1;
// The first data byte: a pin read's value, the auto mode that the auto-mode
// query reports.
inline constexpr int32_t FirstData = 2;
}  // namespace position

}  // namespace protocol
