#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator_process.h"
#include "tests/control/pty_peer.h"

namespace cli_test {

// What one run of tarvolin-cli left behind.
struct CliResult {
    int exitCode = -1;
    std::vector<std::string> out;  // standard output, line by line
    std::vector<std::string> err;
};

// A bench of modules on pseudo-terminals, each published as a link
// <dir>/com<n> in a private folder, and tarvolin-cli run against exactly
// those links: ZD6AX_PORTS never names anything the bench did not create.
class Bench {
public:
    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // tarvolin-emulator with `args` on COM<com>; throws when it does not start.
    EmulatorProcess& addEmulator(int com, std::vector<std::string> args);
    EmulatorProcess& emulator(int com) { return *m_emulators.at(com); }
    // A link COM<com> to a pty the test plays itself.
    void addLink(int com, const std::string& target);

    std::string dir() const { return m_dir.path().toStdString(); }
    std::string portList() const;

    // Runs tarvolin-cli to its end (at most 30 s).
    CliResult run(const std::vector<std::string>& args);
    // Starts it and returns at once, for tests that act while it runs.
    QProcess& start(const std::vector<std::string>& args);
    // The next line the started run writes to standard output (5 s at most).
    std::optional<std::string> waitForOutputLine(QProcess& process);
    // Waits for the started run to end and collects it, with any output
    // that waitForOutputLine did not take.
    CliResult finish(QProcess& process);

    // The emulator's "STATE automode=... pins=..." line, after every line it
    // printed before has been read.
    std::string state(int com);

private:
    QTemporaryDir m_dir;
    std::map<int, std::unique_ptr<EmulatorProcess>> m_emulators;
    std::map<int, std::string> m_links;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// A TKV350A played by the test on a pty, with faults no healthy module has:
// every write of pin 4 is refused with status 3, every read of pin 7 goes
// unanswered. It answers at whatever speed the control sets.
class QuirkyModule {
public:
    QuirkyModule();
    const std::string& slavePath() const { return m_peer.slavePath(); }
    // The requests after the identity check, as "cmd data..." in hex.
    std::vector<std::string> requestsAfterIdentity() const;
    // Sends `signal` to `pid` as the first pin write comes in, before the
    // module answers it: the signal lands while the control waits.
    void signalOnFirstWrite(qint64 pid, int signal);

private:
    std::vector<uint8_t> answer(const codec::Request& request);

    PtyPeer m_peer;
    std::array<uint8_t, 12> m_pins{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    bool m_autoMode = true;
    std::atomic<qint64> m_signalPid{0};
    std::atomic<int> m_signal{0};
};

}  // namespace cli_test
