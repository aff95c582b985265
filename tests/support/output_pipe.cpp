#include "tests/support/output_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <chrono>
#include <stdexcept>

OutputPipe::OutputPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    m_read = ends[0];
    m_write = ends[1];
}

OutputPipe::~OutputPipe() {
    closeReader();
    if (m_write >= 0) ::close(m_write);
}

ModuleBench::Prepare OutputPipe::attach() {
    return [this](QProcess& process) {
        // In the child, after QProcess has set up its channels: dup2 leaves
        // the copy open across exec, both ends of the pipe close there.
        process.setChildProcessModifier([write = m_write] { ::dup2(write, STDOUT_FILENO); });
    };
}

std::optional<std::string> OutputPipe::readLine() {
    // The run holds its own copy now; the test's would keep the pipe from
    // ever reporting that its writer has gone.
    if (m_write >= 0) {
        ::close(m_write);
        m_write = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const size_t end = m_partial.find('\n');
        if (end != std::string::npos) {
            std::string line = m_partial.substr(0, end);
            m_partial.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{m_read, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::read(m_read, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        m_partial.append(buffer, static_cast<size_t>(got));
    }
}

void OutputPipe::closeReader() {
    if (m_read >= 0) ::close(m_read);
    m_read = -1;
}

void OutputPipe::limit(int bytes) {
    if (::fcntl(m_read, F_SETPIPE_SZ, bytes) < 0) throw std::runtime_error("pipe size not set");
}

size_t OutputPipe::unread() const {
    int bytes = 0;
    return m_read >= 0 && ::ioctl(m_read, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<size_t>(bytes) : 0;
}
