/*
 * Copies the control's rejected port table entries, with their reasons, for the caller.
 */
#include "cli/serial_access.h"

std::vector<RejectedPort> SerialAccess::rejectedPorts() {
    std::vector<RejectedPort> rejected;
    for (const PortTable::Rejected& entry : m_control.portTable().rejected())
        rejected.push_back({entry.entry, entry.reason});
    return rejected;
}
