#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/emulator_process.h"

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
    // The control gave up on a reply where a module listens (ModuleBench
    // sets it): on a port of an emulated module (named COMn or by the path
    // of its link) at the module's own speed,
    // on a port the test plays itself, or while more than one port was open
    // (the trace does not say which port a missed reply was on). A request
    // to a silent module, or one at a speed at which its module does not
    // listen, is expected to go unanswered and does not count.
    bool moduleLate = false;
};

// The bench that the panel and tarvolin-cli are tested and timed on: modules
// on pseudo-terminals, emulated or played by the test, each published as a
// link <dir>/com<n> in a private folder, and ZD6AX_PORTS naming exactly those
// links, so that nothing the bench did not create is ever opened.
// tarvolin-cli runs against it as a child process; the panel runs in the
// test's own process (PanelRig).
class ModuleBench {
public:
    ModuleBench();
    ~ModuleBench();
    ModuleBench(const ModuleBench&) = delete;
    ModuleBench& operator=(const ModuleBench&) = delete;

    // Starts tarvolin-emulator with `args` published as COM<com> and waits
    // for it to be ready; a previous emulator on that port is ended first.
    // Null when it did not start.
    EmulatorProcess* addModule(int com, std::vector<std::string> args);
    // The same for a test that cannot go on without it: throws when it does
    // not start.
    EmulatorProcess& addEmulator(int com, std::vector<std::string> args);
    EmulatorProcess& module(int com) { return *m_modules.at(com); }
    // Kills the emulator on that port outright, as a pulled cable would, and
    // waits until it has gone. Its link goes too, as a device node does; the
    // port stays in the list.
    void killModule(int com);
    // Emulators start under nice(1) at this niceness (0: as they are).
    void setModuleNice(int niceness) { m_moduleNice = niceness; }
    // Whether the control's trace shows a reply missed where a module
    // listens (CliResult::moduleLate).
    bool moduleLate(const std::vector<std::string>& trace) const;
    // A link COM<com> to a pty the test plays itself.
    void addLink(int com, const std::string& target);
    // An entry of ZD6AX_PORTS as written, after the bench's own.
    void addListEntry(const std::string& entry) { m_extraEntries.push_back(entry); }

    std::string dir() const { return m_dir.path().toStdString(); }
    std::string linkPath(int com) const;
    // "COM1=<dir>/com1,COM3=<dir>/com3", then the extra entries.
    std::string portList() const;
    // Only the ports named, in that order, without the extra entries.
    std::string portList(const std::vector<int>& coms) const;
    // Reads what the emulators printed so far, so that a long run never
    // stalls one of them on a full pipe.
    void drainOutput();
    // The emulator's "STATE automode=... pins=..." line, after every line it
    // printed before has been read.
    std::string state(int com);

    // tarvolin-cli against the bench.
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

private:
    QTemporaryDir m_dir;
    std::map<int, std::unique_ptr<EmulatorProcess>> m_modules;
    // The speed each emulated module listens at; 0 for a silent one.
    std::map<int, int> m_listensAt;
    std::map<int, std::string> m_links;  // every port of the bench's own
    std::vector<std::string> m_extraEntries;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    int m_moduleNice = 0;
};
