#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/ZD6Ax.h"

namespace discovery {

// The identity text up to its first space.
std::string_view identityWord(std::string_view identityText);

// A module found and named through the model catalogue. The control is left
// open on that port at that speed.
struct Finding {
    std::string modelWord;
    std::string pinDescriptions;  // the model's set, entry k for pin k
    int32_t port = 0;             // PortNumber as the control reports it afterwards
    std::string speed;            // the speed text that found it
    std::string identity;         // the whole identity text the module gave
};

// Asked before each port index and each speed; true ends the search early,
// with nothing found.
using StopRequested = std::function<bool()>;

// What trying one port at its speeds showed.
struct PortProbe {
    // The module, when one answered with an identity the catalogue knows. Its
    // port is left 0: the caller reads PortNumber back where it needs it.
    std::optional<Finding> found;
    // The port read open after an open request at one speed at least.
    bool opened = false;
    // Identity texts that answered but whose word the catalogue does not know.
    std::vector<std::string> unknownIdentities;
    // The search was asked to stop before the next speed.
    bool stopped = false;
    // Why the step stopped short: a number from the control that does not
    // fit where the step needs it ("version status out of range"). The port
    // is left as it was at that moment. Empty when nothing went wrong.
    std::string error;
};

// The scan's step for one port, on the port number the control is set to:
// for each speed in turn, set it and request the open, read the open state
// back, ask for the identity, read its text, ask for the auto mode (for every
// answer, known or not) and look the identity word up in the catalogue. Ends
// at the first match, leaving the port open at that speed; otherwise leaves
// the port as the last speed left it. A version status that is no 16-bit
// number ends it at once, with the error.
//
// The panel's scan and tarvolin-cli both find modules through this step, so
// that the calls a module sees do not depend on which of them looks.
PortProbe probePort(ZD6Ax& control, const std::vector<std::string>& speeds,
                    const StopRequested& stopRequested = {});

}  // namespace discovery
