/*
 * Fills the table from the serial devices found under the roots.
 */
#include "control/port_table.h"

#include "control/port_facts.h"

PortTable PortTable::fromSystem(const SystemRoots& roots) { return fromDevices(serialDevices(roots), roots); }
