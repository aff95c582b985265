/*
 * Polls with a zero timeout, repeating only when a signal interrupted the call.
 */
#include "control/hang_up.h"

#include <cerrno>
#include <poll.h>

bool deviceHungUp(PortClaim::Handle handle) {
    pollfd fd{static_cast<int>(handle), POLLIN, 0};
    int ready = 0;
    do ready = ::poll(&fd, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0) return true;
    // These bits can be set although only POLLIN was requested.
    return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}
