/*
 * Runs the command-line program as a child process against emulated modules and gathers its exit
 * code, output and trace. Bench records one link per port number and hands the list over in the
 * environment at start(), so modules and links must be added before the run that needs them.
 * start() keeps each process and finish() collects it, while run() does both. OutputPipe replaces
 * a run's standard output with a pipe whose reader the test controls. QuirkyModule answers
 * requests through a callback on its PtyPeer and can signal the run in the middle of a write.
 */
#include "tests/cli/cli_rig.h"

#include <QProcessEnvironment>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <iterator>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace cli_test {

namespace {

// "a\nb\n" splits into "a", "b" and an empty tail; dropping that one tail gives two lines, and
// empty input gives none. A blank last line survives: "a\n\n" gives "a" and "".
std::vector<std::string> lines(const QByteArray& bytes) {
    std::vector<std::string> result;
    for (const QByteArray& line : bytes.split('\n')) result.push_back(line.toStdString());
    if (!result.empty() && result.back().empty()) result.pop_back();
    return result;
}

std::string hex(uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", byte);
    return text;
}

}  // namespace

void pauseBeforeTry(int n) {
    // Waits 250, 500 and 1000 ms for n = 1, 2 and 3. Try 0 starts at once, and the check also
    // keeps the shift count from going negative.
    if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250 << (n - 1)));
}

bool CliResult::replyMissed() const {
    return std::any_of(trace.begin(), trace.end(),
                       [](const std::string& line) { return line.find(" no reply to SEQ ") != std::string::npos; });
}

Bench::Bench() {
    if (!m_dir.isValid()) throw std::runtime_error("no temporary directory");
}

// Ends runs that were started but never finished, as after an early return. The members go
// afterwards in reverse order: processes, emulators, then the folder with the links.
Bench::~Bench() {
    for (auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

EmulatorProcess& Bench::addEmulator(int com, std::vector<std::string> args) {
    const std::string link = dir() + "/com" + std::to_string(com);
    args.push_back("--link");
    args.push_back(link);
    auto emulator = std::make_unique<EmulatorProcess>(TARVOLIN_EMULATOR_BINARY, std::move(args));
    if (!emulator->start()) throw std::runtime_error("emulator on COM" + std::to_string(com) + " did not start");
    // Recorded only after a successful start, so portList() never names an emulator that failed to
    // come up.
    m_links[com] = link;
    return *(m_emulators[com] = std::move(emulator));
}

void Bench::addLink(int com, const std::string& target) {
    const QString link = m_dir.filePath(QStringLiteral("com%1").arg(com));
    // The target need not exist, which lets a test publish a missing port. An existing link of the
    // same name is not replaced but makes this throw.
    if (!QFile::link(QString::fromStdString(target), link)) throw std::runtime_error("no link to " + target);
    m_links[com] = link.toStdString();
}

std::string Bench::portList() const {
    std::string list;
    for (const auto& [com, link] : m_links) {
        if (!list.empty()) list += ",";
        list += "COM" + std::to_string(com) + "=" + link;
    }
    for (const std::string& entry : m_extraEntries) {
        if (!list.empty()) list += ",";
        list += entry;
    }
    return list;
}

QProcess& Bench::start(const std::vector<std::string>& args, const Prepare& prepare) {
    auto process = std::make_unique<QProcess>();
    // Runs before the environment is set, so an environment chosen by `prepare` would be
    // overwritten below.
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
    // The vector holds pointers, so the returned reference stays valid when later runs are added
    // while this one is still going.
    m_processes.push_back(std::move(process));
    return *m_processes.back();
}

CliResult Bench::finish(QProcess& process) {
    CliResult run;
    // waitForFinished is false for a run that has been seen to end already.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // A run that was killed or died from a signal keeps -1. An expected 128 + SIGTERM is
        // therefore a code the program itself returned.
        run.exitCode = process.exitCode();
    }
    run.out = lines(process.readAllStandardOutput());
    for (std::string& line : lines(process.readAllStandardError()))
        (line.starts_with("zd6ax ") ? run.trace : run.err).push_back(std::move(line));
    return run;
}

std::optional<std::string> Bench::waitForOutputLine(QProcess& process) {
    // Looks at buffered data first, since one read may have brought several lines. An unfinished
    // line stays in the process for finish().
    while (!process.canReadLine())
        if (!process.waitForReadyRead(5000)) return std::nullopt;
    return process.readLine().trimmed().toStdString();
}

CliResult Bench::run(const std::vector<std::string>& args, const Prepare& prepare) {
    return finish(start(args, prepare));
}

std::string Bench::state(int com) {
    EmulatorProcess& module = emulator(com);
    module.command("state");
    return module.waitForLine("STATE ").value_or("no STATE line");
}

// --- a pipe of the test's own ----------------------------------------------------

OutputPipe::OutputPipe() {
    int ends[2];
    // Close-on-exec keeps stray copies of either end out of child processes: a spare write end
    // would hide the end of output, a spare read end the loss of the reader.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    m_read = ends[0];
    m_write = ends[1];
}

OutputPipe::~OutputPipe() {
    closeReader();
    if (m_write >= 0) ::close(m_write);
}

Bench::Prepare OutputPipe::attach() {
    // Uses this object when the run starts, so the pipe must still exist then and readLine() must
    // not have closed the write end yet.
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
    // One deadline covers the whole call, however many pieces the line arrives in.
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
        // The time left is checked first because poll() takes a negative timeout as waiting
        // without limit.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::read(m_read, buffer, sizeof buffer);
        // Zero means every writer has closed; text without a final newline is then not returned.
        if (got <= 0) return std::nullopt;
        m_partial.append(buffer, static_cast<size_t>(got));
    }
}

void OutputPipe::closeReader() {
    if (m_read >= 0) ::close(m_read);
    m_read = -1;
}

// --- the quirky module ---------------------------------------------------------

QuirkyModule::QuirkyModule() {
    m_peer.setResponder([this](const codec::Request& request) { return answer(request); });
}

// An empty result leaves the request unanswered. The pins and the auto mode are touched only here,
// while the drop flag and the signal fields are also set by the test and so are atomic or locked.
std::vector<uint8_t> QuirkyModule::answer(const codec::Request& request) {
    const std::vector<uint8_t>& data = request.data;
    switch (request.cmd) {
    case codec::cmd::Identity: {
        const std::string identity = "FWR-K0941 V2.13";
        return PtyPeer::reply(request, codec::status::Done, {identity.begin(), identity.end()});
    }
    case codec::cmd::AutoMode:
        // The exchange clears the flag, so only one request is dropped and the repeat gets its
        // answer. Queries and "off" requests leave the flag set.
        if (data == std::vector<uint8_t>{1} && m_dropAutoModeOn.exchange(false)) return {};
        // A request without data only asks for the mode; one byte sets it.
        if (data.size() == 1) m_autoMode = data[0] != 0;
        return PtyPeer::reply(request, codec::status::Done, {static_cast<uint8_t>(m_autoMode)});
    case codec::cmd::PinWrite:
        sendArmedSignal();
        // Checked before m_pins is indexed: its 12 entries make 11 the last valid pin.
        if (data.size() != 2 || data[0] > 11) return PtyPeer::reply(request, codec::status::BadArgument);
        if (data[0] == 4 || m_autoMode) return PtyPeer::reply(request, codec::status::RefusedInAutoMode);
        m_pins[data[0]] = data[1];
        return PtyPeer::reply(request, codec::status::Done);
    case codec::cmd::PinRead:
        if (data.size() != 1 || data[0] > 11) return PtyPeer::reply(request, codec::status::BadArgument);
        if (data[0] == 7) return {};
        return PtyPeer::reply(request, codec::status::Done, {m_pins[data[0]]});
    default:
        return PtyPeer::reply(request, codec::status::UnknownCommand);
    }
}

std::vector<std::string> QuirkyModule::requestsAfterIdentity() const {
    std::vector<std::string> result;
    const std::vector<codec::Request> requests = m_peer.requests();
    // Walks back from the end to just past the last identity request. Reaching the beginning means
    // there was none, and the result is empty.
    auto it = requests.end();
    while (it != requests.begin() && std::prev(it)->cmd != codec::cmd::Identity) --it;
    if (it == requests.begin()) return result;
    for (; it != requests.end(); ++it) {
        const codec::Request& request = *it;
        std::string line = hex(request.cmd);
        for (const uint8_t byte : request.data) {
            line += ' ';
            line += hex(byte);
        }
        result.push_back(line);
    }
    return result;
}

void QuirkyModule::signalOnNextWrite(int signal) {
    std::lock_guard lock(m_signalMutex);
    m_signal = signal;
    // Forgets an earlier process, so signalTarget() has to be called after this, not before.
    m_target = 0;
}

void QuirkyModule::signalTarget(qint64 pid) {
    {
        std::lock_guard lock(m_signalMutex);
        m_target = pid;
    }
    m_targetNamed.notify_all();
}

void QuirkyModule::sendArmedSignal() {
    // The wait releases the lock so that signalTarget() can get in, and its condition also accepts
    // a process named beforehand. After 5 s without one, no signal is sent and the write is
    // answered anyway.
    std::unique_lock lock(m_signalMutex);
    if (m_signal == 0) return;
    // The test names the process once it has started; a late name only
    // delays this answer.
    if (m_targetNamed.wait_for(lock, std::chrono::seconds(5), [this] { return m_target != 0; }))
        ::kill(static_cast<pid_t>(m_target), m_signal);
    // Disarms in either case, so one arming affects one write.
    m_signal = 0;
    m_target = 0;
}

}  // namespace cli_test
