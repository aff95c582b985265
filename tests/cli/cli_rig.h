#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/emulator_process.h"
#include "tests/control/pty_peer.h"

namespace cli_test {

// What one run of tarvolin-cli left behind. Runs trace the serial control
// (ZD6AX_TRACE=1); its lines are kept apart from the program's own errors.
struct CliResult {
    int exitCode = -1;
    std::vector<std::string> out;  // standard output, line by line
    std::vector<std::string> err;  // standard error without the trace
    std::vector<std::string> trace;
    // The control gave up on a reply: on a loaded machine a module process
    // that is not scheduled within the reply window looks just like that.
    bool replyMissed() const;
};

// What a run should leave behind.
struct Expected {
    int exitCode = 0;
    std::vector<std::string> out;
    std::vector<std::string> err;
    bool matches(const CliResult& result) const {
        return result.exitCode == exitCode && result.out == out && result.err == err;
    }
};

// How often a run or a scenario is tried when the machine keeps getting in
// the way, and the pause before try n (1, 2, ...): a loaded machine that
// stalled one try tends to stall the next one straight after.
constexpr int Tries = 4;
void pauseBeforeTry(int n);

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

    // An entry of ZD6AX_PORTS as written, after the bench's own.
    void addListEntry(const std::string& entry) { m_extraEntries.push_back(entry); }

    std::string dir() const { return m_dir.path().toStdString(); }
    std::string portList() const;

    // Sets up the process before it starts (where its output goes, ...).
    using Prepare = std::function<void(QProcess&)>;
    // Runs tarvolin-cli to its end (at most 30 s).
    CliResult run(const std::vector<std::string>& args, const Prepare& prepare = {});
    // Starts it and returns at once, for tests that act while it runs.
    QProcess& start(const std::vector<std::string>& args, const Prepare& prepare = {});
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
    std::vector<std::string> m_extraEntries;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// A pipe of the test's own as a run's standard output, which the test can
// close as a reader that has had enough does (`| head -1`): QProcess only
// stops listening to its own pipe and keeps it open.
class OutputPipe {
public:
    OutputPipe();
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Gives the run the write end as its standard output.
    Bench::Prepare attach();
    // The next line, within 5 s; call once the run has started.
    std::optional<std::string> readLine();
    // The reader goes away.
    void closeReader();

private:
    int m_read = -1;
    int m_write = -1;
    std::string m_partial;
};

// A TKV350A played by the test on a pty, with faults no healthy module has:
// every write of pin 4 is refused with status 3, every read of pin 7 goes
// unanswered. It answers at whatever speed the control sets.
class QuirkyModule {
public:
    QuirkyModule();
    const std::string& slavePath() const { return m_peer.slavePath(); }
    // The requests after the last identity check, as "cmd data..." in hex.
    std::vector<std::string> requestsAfterIdentity() const;
    // Leaves the next request to switch auto mode on unanswered.
    void dropNextAutoModeOn() { m_dropAutoModeOn = true; }
    // Sends `signal` to the process named by signalTarget() as the next pin
    // write comes in, before the module answers it: the signal lands while
    // the control waits. The write waits for the target to be named.
    void signalOnNextWrite(int signal);
    void signalTarget(qint64 pid);

private:
    std::vector<uint8_t> answer(const codec::Request& request);
    void sendArmedSignal();

    PtyPeer m_peer;
    std::array<uint8_t, 12> m_pins{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    bool m_autoMode = true;
    std::atomic<bool> m_dropAutoModeOn{false};
    std::mutex m_signalMutex;
    std::condition_variable m_targetNamed;
    int m_signal = 0;
    qint64 m_target = 0;
};

}  // namespace cli_test
