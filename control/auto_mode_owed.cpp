/*
 * Repeats an unanswered request for auto mode, once.
 */
#include "control/auto_mode_owed.h"

#include <array>

#include "control/module_link.h"
#include "device/protocol.h"

bool AutoModeOwed::settle(ModuleLink& link, const Trace& trace) {
    if (!m_owed) return false;
    // Cleared before asking, so the result of transact changes nothing here.
    m_owed = false;
    trace.line("auto mode on went unanswered: asking once more before the port closes");
    const std::array<uint8_t, 1> on{1};
    link.transact(protocol::cmd::AutoMode, on);
    return true;
}
