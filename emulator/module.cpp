/*
 * Works out the reply to one decoded request at a time from stored pins, outside levels, auto mode
 * and identity. handle() checks a command's argument bytes before it touches any state, and hands
 * back the reply together with a text for the change, if there is one. Single pin reads and port
 * reads both resolve through readPin(), so they agree on what a released pin shows. Auto mode is
 * on at the start and blocks both kinds of write, so a client has to switch it off first.
 */
#include "emulator/module.h"

#include <cstdio>

#include "device/protocol.h"

namespace emulator {

namespace {

// Model words lead to the firmware currently shipped for that model; the
// older ZD6 firmware FWR0317 is only reachable by its identity word.
constexpr Firmware Shipped[] = {
    {"FWR0317", "", "V1.02"},
    {"FWR-K0317", "ZD6", "V1.10"},
    {"IMG-K0852", "ZD6-01", "V1.05"},
    {"FWR-K0874", "ZD6-02", "V1.21"},
    {"FWR-K0925", "TKV350", "V2.04"},
    {"FWR-K0941", "TKV350A", "V2.13"},
};

codec::Reply replyTo(const codec::Request& r, uint8_t status) { return {r.seq, r.cmd, status, {}}; }

}  // namespace

std::span<const Firmware> firmware() { return Shipped; }

std::optional<std::string> identityFor(std::string_view name) {
    for (const Firmware& f : Shipped) {
        // The oldest row has an empty model word; without the emptiness check an empty name would
        // match it.
        if (name == f.identityWord || (!f.modelWord.empty() && name == f.modelWord))
            return std::string(f.identityWord) + " " + std::string(f.version);
    }
    return std::nullopt;
}

Module::Module(std::string identity) : m_identity(std::move(identity)) { m_pins.fill(pins::Released); }

// The level is kept even while the pin holds a written value, and shows once the pin is released.
// An empty level passes the range check and ends the drive.
bool Module::drive(uint8_t pin, std::optional<uint8_t> level) {
    if (pin >= pins::Count || (level && *level > pins::High)) return false;
    m_driven[pin] = level;
    return true;
}

// at() throws for a pin out of range, which also guards the unchecked index into m_driven below.
uint8_t Module::readPin(uint8_t pin) const {
    const uint8_t stored = m_pins.at(pin);
    if (stored == pins::Released && m_driven[pin]) return *m_driven[pin];
    return stored;
}

uint8_t Module::portByte() const {
    // A port bit is set only where the pin reads high; a floating pin reads 0.
    uint8_t byte = 0;
    for (uint8_t k = 0; k < 8; ++k)
        if (readPin(k) == pins::High) byte = static_cast<uint8_t>(byte | (1u << k));
    return byte;
}

Module::Answer Module::handle(const codec::Request& r) {
    using namespace codec;
    using namespace protocol;
    const auto& d = r.data;
    // Comes before the switch, so a refusing module changes no state, whatever the request.
    if (m_refuse) return {replyTo(r, status::UnknownCommand), {}};

    switch (r.cmd) {
    case cmd::Identity: {
        if (d.size() != 1 || d[0] != 0) return {replyTo(r, status::BadArgument), {}};
        Reply reply = replyTo(r, status::Done);
        reply.data.assign(m_identity.begin(), m_identity.end());
        return {reply, {}};
    }
    case cmd::PinWrite: {
        // A malformed write is a bad argument whatever the mode.
        if (d.size() != 2 || d[0] >= pins::Count || d[1] > pins::Released) return {replyTo(r, status::BadArgument), {}};
        if (m_autoMode) return {replyTo(r, status::RefusedInAutoMode), {}};
        m_pins[d[0]] = d[1];
        return {replyTo(r, status::Done), "PIN " + std::to_string(d[0]) + " " + std::to_string(d[1])};
    }
    case cmd::PinRead: {
        if (d.size() != 1 || d[0] >= pins::Count) return {replyTo(r, status::BadArgument), {}};
        Reply reply = replyTo(r, status::Done);
        reply.data = {readPin(d[0])};
        return {reply, {}};
    }
    case cmd::PortRead: {
        if (d.size() != 1 || d[0] != 0) return {replyTo(r, status::BadArgument), {}};
        Reply reply = replyTo(r, status::Done);
        reply.data = {portByte()};
        return {reply, {}};
    }
    case cmd::PortWrite: {
        if (d.size() != 2 || d[0] != 0) return {replyTo(r, status::BadArgument), {}};
        if (m_autoMode) return {replyTo(r, status::RefusedInAutoMode), {}};
        // Bit k goes to pin k: 0xa5 stores 1 in pins 0, 2, 5 and 7 and 0 in pins 1, 3, 4 and 6.
        // None of the eight stays released, and pins from 8 up keep their value.
        for (uint8_t k = 0; k < 8; ++k) m_pins[k] = (d[1] >> k) & 1u;
        char text[16];
        std::snprintf(text, sizeof text, "PORT 0x%02x", d[1]);
        return {replyTo(r, status::Done), text};
    }
    case cmd::AutoMode: {
        // No data byte asks for the mode, one byte of 0 or 1 sets it; either way the reply carries
        // the mode now in force.
        if (d.size() > 1 || (d.size() == 1 && d[0] > 1)) return {replyTo(r, status::BadArgument), {}};
        std::string change;
        if (d.size() == 1) {
            m_autoMode = d[0] == 1;
            change = m_autoMode ? "AUTOMODE on" : "AUTOMODE off";
        }
        Reply reply = replyTo(r, status::Done);
        reply.data = {static_cast<uint8_t>(m_autoMode ? 1 : 0)};
        return {reply, change};
    }
    default:
        return {replyTo(r, status::UnknownCommand), {}};
    }
}

}  // namespace emulator
