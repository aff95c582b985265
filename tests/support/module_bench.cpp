/*
 * Runs the command-line program against emulator child processes, with links in a temporary
 * directory in place of serial ports. Modules and links are added before a run, because start()
 * hands over the port list as it stands at that moment. finish() waits for the run, splits its
 * standard error into trace and messages, and has moduleLate() judge the trace. m_links,
 * m_listensAt and m_modules share the COM number as their key: they hold the listed path, the
 * speed an emulator answers at, and the emulator itself.
 */
#include "tests/support/module_bench.h"

#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "device/port_name.h"

namespace {

// The piece after a final line feed is dropped, while blank lines inside stay: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines(const QByteArray& bytes) {
    std::vector<std::string> result;
    for (const QByteArray& line : bytes.split('\n')) result.push_back(line.toStdString());
    if (!result.empty() && result.back().empty()) result.pop_back();
    return result;
}

// The speed an emulator started with `args` listens at: its --speed, or the
// emulator's own default; 0 when it starts silent.
int listeningSpeed(const std::vector<std::string>& args) {
    // The last speed given wins, but --silent anywhere gives 0. A speed that is not a number makes
    // std::stoi throw.
    int speed = 19200;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--silent") return 0;
        if (args[i] == "--speed" && i + 1 < args.size()) speed = std::stoi(args[i + 1]);
        if (args[i].starts_with("--speed=")) speed = std::stoi(args[i].substr(8));
    }
    return speed;
}

}  // namespace

// Counts every missed reply, also those that moduleLate() excuses because nothing listened at that
// speed.
bool CliResult::replyMissed() const {
    return std::any_of(trace.begin(), trace.end(),
                       [](const std::string& line) { return line.find(" no reply to SEQ ") != std::string::npos; });
}

// Replays the trace to tell a slow emulator from an expected silence. With an emulator at 19200 on
// COM3, a missed reply after "open COM3 ... at 38400" is passed over; after "speed of COM3 now
// 19200" it makes the result true.
bool ModuleBench::moduleLate(const std::vector<std::string>& trace) const {
    // The bench's port that the trace names: "COM3", or the path of its link
    // (a port named by its path); 0 for any other.
    const auto portNumber = [this](const std::string& name) {
        if (name.starts_with("COM")) return std::atoi(name.c_str() + 3);
        for (const auto& [com, link] : m_links)
            if (link == name) return com;
        return 0;
    };
    std::map<int, int> open;  // port number -> speed, as the trace tells it
    for (const std::string& line : trace) {
        // "zd6ax <time> <event>"
        std::istringstream words(line);
        std::string zd6ax, time, first, second;
        words >> zd6ax >> time >> first >> second;
        if (first == "open" && line.find(" failed: ") == std::string::npos) {
            // "open COM3 <path> at 19200"
            const size_t at = line.rfind(" at ");
            // The last " at " is taken, so one inside the path does no harm; the 4 steps over it
            // to the digits.
            if (at != std::string::npos) open[portNumber(second)] = std::atoi(line.c_str() + at + 4);
        } else if (first == "speed" && second == "of") {
            // "speed of COM3 now 38400"
            std::string name, now;
            int speed = 0;
            words >> name >> now >> speed;
            open[portNumber(name)] = speed;
        } else if (first == "close") {
            open.erase(portNumber(second));
        } else if (first == "no" && second == "reply") {
            // The port is not read from this line, so the silence can be pinned to one only while
            // exactly one is open. Otherwise it counts as late.
            if (open.size() != 1) return true;
            const auto [port, speed] = *open.begin();
            if (!m_links.contains(port)) continue;  // not the bench's: nothing listens there
            const auto emulated = m_listensAt.find(port);
            // A linked port with no known speed counts as late, since its silence cannot be
            // explained. A silent emulator is entered as 0, which matches no real speed.
            if (emulated == m_listensAt.end() || emulated->second == speed) return true;
        }
    }
    return false;
}

ModuleBench::ModuleBench() {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary directory");
}

ModuleBench::~ModuleBench() {
    for (auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // Ends the emulators only after the runs that may still use their ports, and before any
    // member, the directory included, is destroyed.
    m_modules.clear();
}

std::string ModuleBench::linkPath(int com) const {
    return m_dir.filePath(QStringLiteral("com%1").arg(com)).toStdString();
}

EmulatorProcess* ModuleBench::addModule(int com, std::vector<std::string> args) {
    // The old emulator must end before the new one starts, as both use the same link path. The
    // maps are filled again only after a successful start.
    m_modules.erase(com);
    m_listensAt.erase(com);
    const std::string link = linkPath(com);
    args.push_back("--link");
    args.push_back(link);
    std::string binary = TARVOLIN_EMULATOR_BINARY;
    if (m_moduleNice != 0) {
        // The command becomes "nice -n 5 <emulator> ..." for a niceness of 5. nice replaces itself
        // with the program, so the child's pid is still the emulator's and signals reach it.
        args.insert(args.begin(), {"-n", std::to_string(m_moduleNice), binary});
        binary = "/usr/bin/nice";
    }
    // Has to be read before `args` is moved into the emulator on the next line.
    const int listensAt = listeningSpeed(args);
    auto emulator = std::make_unique<EmulatorProcess>(binary, std::move(args));
    if (!emulator->start()) return nullptr;
    m_links[com] = link;
    m_listensAt[com] = listensAt;
    return (m_modules[com] = std::move(emulator)).get();
}

EmulatorProcess& ModuleBench::addEmulator(int com, std::vector<std::string> args) {
    EmulatorProcess* emulator = addModule(com, std::move(args));
    if (!emulator) throw std::runtime_error("emulator on COM" + std::to_string(com) + " did not start");
    return *emulator;
}

void ModuleBench::killModule(int com) {
    EmulatorProcess& emulator = module(com);
    emulator.signal(SIGKILL);
    emulator.wait();
    // Its terminal's number is free now and soon someone else's: a scan must
    // never reach that through the old name.
    QFile::remove(QString::fromStdString(linkPath(com)));
}

void ModuleBench::addLink(int com, const std::string& target) {
    const std::string link = linkPath(com);
    // QFile::link does not replace an existing name, so a COM number whose link is already there
    // throws.
    if (!QFile::link(QString::fromStdString(target), QString::fromStdString(link)))
        throw std::runtime_error("no link to " + target);
    m_links[com] = link;
}

std::string ModuleBench::portList() const {
    std::string list;
    for (const auto& [com, link] : m_links) {
        if (!list.empty()) list += ",";
        list += portName(com) + "=" + link;
    }
    for (const std::string& entry : m_extraEntries) {
        if (!list.empty()) list += ",";
        list += entry;
    }
    return list;
}

// Keeps the order of `coms` and leaves the extra entries out; a number without a link makes at()
// throw.
std::string ModuleBench::portList(const std::vector<int>& coms) const {
    std::string list;
    for (const int com : coms) {
        if (!list.empty()) list += ",";
        list += portName(com) + "=" + m_links.at(com);
    }
    return list;
}

// An emulator whose output nobody reads would block once the pipe is full.
void ModuleBench::drainOutput() {
    // No line holds a line feed: this only reads what is there.
    for (auto& [com, emulator] : m_modules) emulator->waitForLine("\n", EmulatorProcess::Ms(0));
}

std::string ModuleBench::state(int com) {
    EmulatorProcess& emulator = module(com);
    emulator.command("state");
    return emulator.waitForLine("STATE ").value_or("no STATE line");
}

QProcess& ModuleBench::start(const std::vector<std::string>& args, const Prepare& prepare) {
    auto process = std::make_unique<QProcess>();
    // Runs before the environment is set, so an environment that `prepare` gives the process is
    // replaced below.
    if (prepare) prepare(*process);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the bench's own links, never the machine's serial ports.
    environment.insert(QStringLiteral("ZD6AX_PORTS"), QString::fromStdString(portList()));
    environment.insert(QStringLiteral("ZD6AX_TRACE"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    QStringList arguments;
    for (const std::string& arg : args) arguments << QString::fromStdString(arg);
    process->start(QStringLiteral(TARVOLIN_CLI_BINARY), arguments);
    if (!process->waitForStarted(10000)) throw std::runtime_error("tarvolin-cli did not start");
    // The process itself stays in place when the vector grows, so references returned by earlier
    // calls remain valid.
    m_processes.push_back(std::move(process));
    return *m_processes.back();
}

CliResult ModuleBench::finish(QProcess& process) {
    CliResult run;
    // waitForFinished is false for a run that has been seen to end already.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(30000)) {
        // A run killed here, like one that crashed, keeps the default exit code of CliResult.
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.out = lines(process.readAllStandardOutput());
    for (std::string& line : lines(process.readAllStandardError()))
        (line.starts_with("zd6ax ") ? run.trace : run.err).push_back(std::move(line));
    // Needs the complete trace, so it comes after the split above.
    run.moduleLate = moduleLate(run.trace);
    return run;
}

// Takes the line out of the output, so finish() returns only what follows it. The five seconds
// apply to each wait for more data, not to the whole call.
std::optional<std::string> ModuleBench::waitForOutputLine(QProcess& process) {
    while (!process.canReadLine())
        if (!process.waitForReadyRead(5000)) return std::nullopt;
    return process.readLine().trimmed().toStdString();
}

CliResult ModuleBench::run(const std::vector<std::string>& args, const Prepare& prepare) {
    return finish(start(args, prepare));
}
