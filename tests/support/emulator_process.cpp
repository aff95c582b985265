/*
 * Spawns a child process with one pipe to its standard input and one from its standard output, and
 * ends it again in the destructor. start() must succeed before the other calls are useful. Output
 * enters only through readMore(), which cuts it into m_lines; waitForLine() walks those lines with
 * the m_taken cursor, and wait() pumps output too, so lines that arrive while waiting for the exit
 * can still be taken afterwards.
 */
#include "tests/support/emulator_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

EmulatorProcess::EmulatorProcess(std::string binary, std::vector<std::string> args)
    : m_binary(std::move(binary)), m_args(std::move(args)) {}

EmulatorProcess::~EmulatorProcess() {
    if (m_pid > 0 && !m_reaped) {
        command("quit");
        // wait() also returns nullopt when a signal ended the child, so m_reaped decides whether a
        // stronger signal is still needed.
        if (!wait(Ms(3000)) && !m_reaped) {
            signal(SIGTERM);
            if (!wait(Ms(3000)) && !m_reaped) {
                signal(SIGKILL);
                wait(Ms(3000));
            }
        }
    }
    if (m_in >= 0) ::close(m_in);
    if (m_out >= 0) ::close(m_out);
}

bool EmulatorProcess::start(Ms timeout) {
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of every spawned program; the dup2 actions make
    // copies without that flag, so the child gets just its standard streams. A leaked write end
    // would hold back end-of-file.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

    std::vector<char*> argv;
    argv.push_back(m_binary.data());
    for (std::string& a : m_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&m_pid, m_binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // From here the destructor closes both ends, also when the spawn failed.
    m_in = in[1];
    m_out = out[0];
    if (rc != 0) {
        m_pid = -1;
        return false;
    }
    auto ready = waitForLine("READY ", timeout);
    if (!ready) return false;
    // Skips the six characters of the prefix: "READY /dev/x" gives "/dev/x".
    m_slavePath = ready->substr(6);
    return true;
}

void EmulatorProcess::command(const std::string& line) {
    if (m_in < 0) return;
    const std::string text = line + "\n";
    // A child that has gone must not take the test down with SIGPIPE.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    [[maybe_unused]] ssize_t n = ::write(m_in, text.data(), text.size());
    ::sigaction(SIGPIPE, &old, nullptr);
}

void EmulatorProcess::closeInput() {
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
}

// False means that nothing was read: after a timeout m_out stays open, at end-of-file or a read
// error it becomes -1. Callers tell the cases apart by m_out.
bool EmulatorProcess::readMore(Ms timeout) {
    if (m_out < 0) return false;
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(m_out, buffer, sizeof buffer);
    if (n <= 0) {
        ::close(m_out);
        m_out = -1;
        return false;
    }
    m_partial.append(buffer, static_cast<size_t>(n));
    size_t eol;
    // One read may hold several lines or part of one: "ab\ncd" stores "ab" and keeps "cd" until
    // its newline arrives.
    while ((eol = m_partial.find('\n')) != std::string::npos) {
        m_lines.push_back(m_partial.substr(0, eol));
        m_partial.erase(0, eol + 1);
    }
    return true;
}

std::optional<std::string> EmulatorProcess::waitForLine(std::string_view prefix, Ms timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (; m_taken < m_lines.size(); ++m_taken) {
            if (std::string_view(m_lines[m_taken]).starts_with(prefix)) return m_lines[m_taken++];
        }
        // A failed read alone does not end the wait, because poll() can return early on a signal;
        // only closed output or the passed deadline does.
        if (!readMore(Ms(remainingMs(deadline))) && (m_out < 0 || Clock::now() >= deadline)) return std::nullopt;
    }
}

// Once the child is reaped, m_status is kept and later calls return the same answer without
// another waitpid(). After the output has closed, readMore() returns at once, and the sleep keeps
// the loop from spinning.
std::optional<int> EmulatorProcess::wait(Ms timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!m_reaped) {
        const pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            break;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        // Keep the child's output moving so it never blocks on a full pipe.
        if (!readMore(Ms(10))) ::usleep(10'000);
    }
    if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
    return std::nullopt;
}

void EmulatorProcess::signal(int sig) {
    // After reaping, the system may give the pid to another process, so it is no longer signalled.
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, sig);
}
