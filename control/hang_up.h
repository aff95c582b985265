#pragma once

#include "control/port_claim.h"

// Whether the device behind an open line has gone: hung up, unplugged, or its
// other end closed. Asks the system straight away, without reading and
// without waiting; an error while asking counts as gone.
//
// Unix (hang_up_unix.cpp): poll reports POLLHUP, POLLERR or POLLNVAL.
// Windows (hang_up_win.cpp): the port's status (ClearCommError) can no
// longer be read.
bool deviceHungUp(PortClaim::Handle handle);
