#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Runs tarvolin-emulator as a child process for tests and benchmarks: its
// standard input takes commands, its standard output is read line by line.
class EmulatorProcess {
public:
    using Ms = std::chrono::milliseconds;

    EmulatorProcess(std::string binary, std::vector<std::string> args);
    // Ends the child if it still runs: "quit", then SIGTERM, then SIGKILL.
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    // Starts the child and waits for its READY line.
    bool start(Ms timeout = Ms(10000));
    const std::string& slavePath() const { return m_slavePath; }
    pid_t pid() const { return m_pid; }

    // One command line on the child's standard input.
    void command(const std::string& line);
    void closeInput();

    // The first line not yet taken that starts with `prefix`, waiting up to
    // `timeout` for it; lines before it are passed over (they stay in lines()).
    std::optional<std::string> waitForLine(std::string_view prefix, Ms timeout = Ms(5000));
    // Every line read so far.
    const std::vector<std::string>& lines() const { return m_lines; }

    // Waits for the child to end; its exit code, or nullopt on timeout or when
    // a signal ended it.
    std::optional<int> wait(Ms timeout = Ms(5000));
    void signal(int sig);

private:
    bool readMore(Ms timeout);

    std::string m_binary;
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
    size_t m_taken = 0;
    std::string m_slavePath;
    bool m_reaped = false;
    int m_status = 0;
};
