#pragma once

// How often tarvolin-cli sends a request that got no answer at all. How long
// it waits for each answer is the other half of the policy, the control's:
// ModuleLink::ReplyWindowMs in control/module_link.h.
//
// Once the module has answered its identity, it is known to be there and
// listening at this speed, so a request that got no answer at all is sent
// again before it counts as failed: one late reply (a loaded machine, a USB
// adapter's latency timer) must not fail a production test. Every request
// repeated here may be sent twice: a pin read and the auto-mode query only
// read, and a pin write or an auto-mode switch sets the same state again. A
// refusal is an answer and is never repeated. The scan, where silence is the
// usual answer, never repeats a request, so a silent port costs it no more.
struct ReplyPolicy {
    // Tries of a pin read, a pin write or an auto-mode switch that a command
    // asked for.
    static constexpr int AccessAttempts = 2;
    // Tries of the scan's step on the one port that --port names: the user
    // says a module is there, so when the port opened and nothing answered at
    // all, the step is taken once more. A module that answered with an
    // identity the catalogue does not know is not asked again.
    static constexpr int NamedPortAttempts = 2;
    // Tries of a request about auto mode that the program makes on its own
    // (switching it off for write and watch, and back at the end): the module
    // must get its auto mode back, so it is asked once more than an access.
    static constexpr int AutoModeAttempts = 3;
};
