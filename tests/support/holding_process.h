#pragma once

#include <sys/types.h>

#include <string>

// Another program that keeps a device open without any lock, as a terminal
// program or a getty would: /bin/sleep started with the device as its
// standard input (opened read-write, never as its controlling terminal).
// The device is held once the constructor returns; the program is ended
// with the holder.
class HoldingProcess {
public:
    explicit HoldingProcess(const std::string& device);
    ~HoldingProcess();
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    bool running() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Its command name, as the system reports it.
    static constexpr const char* Name = "sleep";
    // Ends it now and waits until it has gone.
    void end();

private:
    pid_t m_pid = -1;
};
