/*
 * Takes a failed ClearCommError as gone; success also clears the port's error flag.
 */
#include "control/hang_up.h"

#include <windows.h>

bool deviceHungUp(PortClaim::Handle handle) {
    DWORD errors = 0;
    COMSTAT status{};
    return !ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &status);
}
