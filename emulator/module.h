#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "control/frame_codec.h"
#include "device/pins.h"

// One twelve-pin module as the emulator plays it: pins, auto mode, identity
// and the answer to each request. No I/O and no clock, so its rules can be
// checked without a pseudo-terminal.
namespace emulator {

constexpr size_t MaxIdentity = 64;

// A firmware the emulator plays: one for each identity word of the model
// catalogue, with the version it reports and the model word that leads to it
// (empty where the model word leads to a newer one).
struct Firmware {
    std::string_view identityWord;
    std::string_view modelWord;
    std::string_view version;
};
std::span<const Firmware> firmware();

// The identity text a model is shipped with, "<identity word> V<x.yy>", for an
// identity word ("FWR-K0941") or a model word ("TKV350A"); nullopt for any
// other name.
std::optional<std::string> identityFor(std::string_view name);

class Module {
public:
    explicit Module(std::string identity);

    struct Answer {
        codec::Reply reply;
        // A state change worth reporting ("PIN 3 1", "AUTOMODE off",
        // "PORT 0xa5"); empty when the request changed nothing.
        std::string change;
    };
    Answer handle(const codec::Request& request);

    // Something outside drives a released pin to 0 or 1, or lets it float.
    bool drive(uint8_t pin, std::optional<uint8_t> level);

    // The level a pin read reports: the stored value, or for a released pin
    // the level something outside drives it to.
    uint8_t readPin(uint8_t pin) const;
    bool autoMode() const { return m_autoMode; }

    // Answer every request with "unknown command", as a module in a wrong
    // state would.
    void setRefuse(bool on) { m_refuse = on; }
    bool refusing() const { return m_refuse; }

private:
    uint8_t portByte() const;

    std::string m_identity;
    // Pins start released: an input, as after power-up.
    std::array<uint8_t, pins::Count> m_pins;
    std::array<std::optional<uint8_t>, pins::Count> m_driven{};
    bool m_autoMode = true;
    bool m_refuse = false;
};

}  // namespace emulator
