#pragma once

#include <cstdint>

class ModuleLink;
class Trace;

// What the module's replies about its auto mode have said so far, late ones
// too (a reply that came after its request gave up is still the module's
// word): how many there were, and what the latest said.
struct AutoModeHeard {
    uint64_t replies = 0;
    bool on = false;
};

// Whether the module on the open port is still owed its auto mode. A
// request that switches auto mode on and goes unanswered (a late module, a
// loaded host) would leave the module with its auto mode off once the port
// closes, a state no window shows; so it is sent once more before the port
// closes. Any reply that says auto mode is on, a late one too, settles it,
// and so does a later switch. A refusal is an answer: asking again would
// only be refused again.
class AutoModeOwed {
public:
    // After each auto-mode switch request: `on` as asked, and whether it got
    // no answer in its window (a line that went down owes nothing).
    void switched(bool on, bool unanswered) { m_owed = on && unanswered; }
    // A reply to an auto-mode request, awaited or late, that said auto mode.
    void heard(bool on) {
        if (on) m_owed = false;
    }
    bool owed() const { return m_owed; }

    // Before the port closes: when the module is owed its auto mode, asks
    // it once more over `link` (saying so in `trace`) and returns true.
    // Nothing is owed afterwards, however that went: once more, not until
    // the module answers.
    bool settle(ModuleLink& link, const Trace& trace);

private:
    bool m_owed = false;
};
