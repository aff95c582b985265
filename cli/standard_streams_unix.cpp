#include "cli/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// True when `fd` was not open and now is, on the null device.
bool fillIfClosed(int fd, int flags) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    const int opened = ::open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

// All of `text` to `fd`, or the errno that stopped it.
int writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written >= 0) {
            text.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {  // EWOULDBLOCK is the same number here
            // Started with a non-blocking descriptor: wait until the reader
            // makes room, as a blocking one would.
            pollfd wait{fd, POLLOUT, 0};
            if (::poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return errno;
    }
    return 0;
}

}  // namespace

const std::string_view StandardStreams::LineEnd = "\n";

bool StandardStreams::takeStreams() {
    fillIfClosed(STDIN_FILENO, O_RDONLY);
    const bool outputClosed = fillIfClosed(STDOUT_FILENO, O_WRONLY);
    fillIfClosed(STDERR_FILENO, O_WRONLY);
    return outputClosed;
}

std::string StandardStreams::writeOutput(std::string_view text) {
    const int error = writeAll(STDOUT_FILENO, text);
    return error ? std::strerror(error) : std::string();
}

std::string StandardStreams::writeError(std::string_view text) {
    const int error = writeAll(STDERR_FILENO, text);
    return error ? std::strerror(error) : std::string();
}

bool StandardStreams::readerGone() {
    if (m_outputClosed) return true;
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    // A pipe whose reader closed reports POLLERR, a terminal that hung up POLLHUP.
    return ::poll(&out, 1, 0) > 0 && (out.revents & (POLLERR | POLLHUP)) != 0;
}
