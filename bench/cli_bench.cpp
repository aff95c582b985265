// tarvolin-cli as a production line runs it: the real program as a process,
// the real serial control, and emulated modules on pseudo-terminals that pace
// both ways like a real line (--pace-input). Every figure of a table comes
// from one run, the parts interleaved round by round, so the ratios compare
// like with like on a shared machine.
//
//   cli_bench [--only scanall,session,soak,adapter,noisy,silentnoise]
//             [--rounds R] [--pairs N] [--processes M] [--reads N]
//             [--invocations M] [--no-stress] [--module-nice N]
//             [--scans N] [--adapter-reads N] [--probes N] [--noisy-reads N]
//             [--compare LABEL=PATH]
//
//   scanall   scan --all over 16 silent ports and 2 modules, beside one
//             silent port's scan and one identification;
//   session   a pin write and its read-back in one session at each speed,
//             beside the wire model and beside a new process per command;
//   soak      N reads in one session and M separate --port runs, beside
//             `stress-ng --cpu 2` (started here unless --no-stress), counting
//             false failures and the late replies the reply policy caught;
//   adapter   behind a USB adapter's 16 ms latency at each speed: N scans
//             that must find the module, N session reads that must all be
//             answered, and the first reply byte of N requests against the
//             reply window;
//   noisy     N session reads at each speed on a clean line, with a stray
//             byte every 15 ms (random ones, and 7E 50 in turn) and with
//             noise at 4000 bytes a second, at every phase of the stray
//             bytes, counting false failures against the clean line's time;
//   silentnoise  a scan and a --port scan of a silent module whose line is
//             full of noise, beside the same on a silent line.
//
// --compare LABEL=PATH runs the scanall, noisy and silentnoise parts also
// with another tarvolin-cli (a build of the main branch, say), interleaved
// with this one, its rows marked [LABEL]: the two side by side in one run.
//
// --module-nice runs the emulators at that niceness (below 0 needs root):
// then they stand in for hardware, which no load here slows, and what the
// soak counts is the program's own doing.
//
// ZD6AX_PORTS names only the emulators' links; the machine's own serial
// ports are never listed. Exit code: 0 every run ended as it should; 1 a
// timed run failed on a quiet machine, or the soak had a false failure; 3
// only timed runs failed, each while the machine was busy.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/machine_load.h"
#include "bench/samples.h"
#include "control/frame_codec.h"
#include "device/port_name.h"
#include "tests/support/module_bench.h"
#include "tests/support/pty_client.h"

namespace {

using bench::median;
using bench::Samples;

int g_failures = 0;  // on a machine that was not busy, and every false failure of the soak
int g_suspect = 0;   // timed runs that failed while the machine was busy

// A timed run that did not end as it should. On a busy machine a module
// process or the program may simply have been kept off the processor (see
// docs/performance.md, "A busy machine"): suspect, and left out of the row.
void fail(const std::string& what) {
    const bench::Load load = bench::loadNow();
    const bool busy = bench::busy(load);
    ++(busy ? g_suspect : g_failures);
    std::fprintf(stderr, "cli_bench: %s: %s (load %s)\n", busy ? "SUSPECT (machine busy)" : "FAILED", what.c_str(),
                 load.text().c_str());
}

struct Row {
    std::string name;
    Samples ms;
    bench::Load before, after;
};
std::vector<Row> g_rows;

Row& row(const std::string& name) {
    for (Row& r : g_rows)
        if (r.name == name) return r;
    g_rows.push_back({name, {}, bench::loadNow(), {}});
    return g_rows.back();
}

void keep(const std::string& name, double ms) {
    Row& r = row(name);
    r.ms.push_back(ms);
    r.after = bench::loadNow();
}

double medianOf(const std::string& name) { return median(row(name).ms); }

double elapsedMs(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// The emulators' niceness (--module-nice): below 0 they stand in for
// hardware, which no load on this machine slows down.
int g_moduleNice = 0;

// The bench of emulated modules; they pace their input as a real line does.
class Modules {
public:
    Modules() { m_bench.setModuleNice(g_moduleNice); }
    bool add(int com, std::vector<std::string> args) {
        args.push_back("--pace-input");
        return m_bench.addModule(com, std::move(args)) != nullptr;
    }
    // "COM1=<dir>/com1,..." for the ports named.
    std::string list(const std::vector<int>& coms) const { return m_bench.portList(coms); }
    // The link that module is published as.
    std::string link(int com) const { return m_bench.linkPath(com); }
    // Reads away what the emulators printed, so that their pipes never fill.
    void drain() { m_bench.drainOutput(); }

private:
    ModuleBench m_bench;
};

// A tarvolin-cli to run: this tree's, and the one --compare names.
struct Cli {
    std::string label;  // empty for this tree's
    std::string path;
    // A row's name for this program.
    std::string row(const std::string& name) const { return label.empty() ? name : name + " [" + label + "]"; }
};
std::vector<Cli> g_clis{{"", TARVOLIN_CLI_BINARY}};

struct CliRun {
    int exitCode = -1;
    double ms = 0;
    std::string out;
    std::string err;
};

QProcessEnvironment environment(const std::string& ports, bool trace) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZD6AX_PORTS"), QString::fromStdString(ports));
    if (trace)
        env.insert(QStringLiteral("ZD6AX_TRACE"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("ZD6AX_TRACE"));
    return env;
}

QStringList arguments(const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& arg : args) list << QString::fromStdString(arg);
    return list;
}

// One tarvolin-cli run, timed from just before its start to its end.
CliRun runCli(const std::vector<std::string>& args, const std::string& ports, bool trace = false,
              const Cli& cli = g_clis.front()) {
    QProcess process;
    process.setProcessEnvironment(environment(ports, trace));
    QElapsedTimer timer;
    timer.start();
    process.start(QString::fromStdString(cli.path), arguments(args));
    CliRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ms = elapsedMs(timer);
    if (process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

long countOf(const std::string& text, const std::string& part) {
    long n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A session held open: one line in, one line back.
class Session {
public:
    Session(const std::vector<std::string>& args, const std::string& ports, bool trace,
            const Cli& cli = g_clis.front()) {
        m_process.setProcessEnvironment(environment(ports, trace));
        m_process.start(QString::fromStdString(cli.path), arguments(args));
        m_process.waitForStarted(10000);
    }
    ~Session() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    std::optional<std::string> ask(const std::string& line) {
        m_process.write(QByteArray::fromStdString(line + "\n"));
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(10000)) return std::nullopt;
        return m_process.readLine().trimmed().toStdString();
    }
    // Ends the input and waits; the exit code and everything on stderr.
    std::pair<int, std::string> end() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(20000)) return {-1, {}};
        return {m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1,
                m_process.readAllStandardError().toStdString()};
    }
    // stderr so far, without waiting; keeps the pipe from filling.
    std::string takeErrors() { return m_process.readAllStandardError().toStdString(); }

private:
    QProcess m_process;
};

// What a pin write and a pin read put on the wire both ways at `baud`.
double pairWireMs(int baud) {
    const size_t bytes = codec::encode(codec::Request{0, 0x11, {4, 1}}).size() +
                         codec::encode(codec::Reply{0, 0x11, 0, {}}).size() +
                         codec::encode(codec::Request{0, 0x12, {4}}).size() +
                         codec::encode(codec::Reply{0, 0x12, 0, {1}}).size();
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baud;
}

// --- scan --all ------------------------------------------------------------------

const std::string ScanAllRow = "scan --all, 16 silent ports + TKV350A@19200 + ZD6@9600";
const std::string ScanSerialRow = "scan (one port after the other), same bench, to the TKV350A on COM17";
const std::string OneSilentRow = "scan, 1 silent port alone";
const std::string IdentifyRow = "--port COM17 --speed 19200 scan (one identification)";
const std::string StartRow = "ports, no port listed (process start and end)";

void benchScanAll(int rounds) {
    Modules modules;
    std::vector<int> all;
    for (int com = 1; com <= 16; ++com) {
        if (!modules.add(com, {"--speed", "38400", "--silent"})) return fail("silent emulator did not start");
        all.push_back(com);
    }
    if (!modules.add(17, {"--model", "TKV350A", "--speed", "19200"}) ||
        !modules.add(18, {"--model", "ZD6", "--speed", "9600"}))
        return fail("module emulators did not start");
    all.push_back(17);
    all.push_back(18);
    const std::string everything = modules.list(all);

    struct Part {
        std::string name;
        std::vector<std::string> args;
        std::string ports;
        std::vector<int> exitCodes;
        long lines;
    };
    std::vector<Part> parts;
    std::vector<const Cli*> clis;
    for (const Cli& cli : g_clis) {
        for (Part part : std::vector<Part>{
                 {ScanAllRow, {"scan", "--all"}, everything, {0}, 2},
                 {OneSilentRow, {"scan"}, modules.list({1}), {1}, 0},
                 {IdentifyRow, {"--port", "COM17", "--speed", "19200", "scan"}, everything, {0}, 1},
                 // An empty port list is exit 1; a compared build from before
                 // that change said the same with 0.
                 {StartRow, {"ports"}, "", {1, 0}, 0},
                 {ScanSerialRow, {"scan"}, everything, {0}, 1},
             }) {
            part.name = cli.row(part.name);
            parts.push_back(std::move(part));
            clis.push_back(&cli);
        }
    }
    for (int r = 0; r < rounds; ++r) {
        // Each round starts with another part, so a change in load falls on all.
        for (size_t k = 0; k < parts.size(); ++k) {
            const size_t at = (k + static_cast<size_t>(r)) % parts.size();
            const Part& part = parts[at];
            const CliRun run = runCli(part.args, part.ports, false, *clis[at]);
            modules.drain();
            const bool exitAsMeant = std::find(part.exitCodes.begin(), part.exitCodes.end(), run.exitCode) !=
                                     part.exitCodes.end();
            if (!exitAsMeant || countOf(run.out, "\n") != part.lines) {
                fail(part.name + ": exit " + std::to_string(run.exitCode) + ", output: " + run.out + run.err);
                continue;
            }
            keep(part.name, run.ms);
        }
    }
}

// --- session against the wire model -------------------------------------------------

const std::vector<int> Speeds{9600, 19200, 38400};
std::string sessionRow(int baud) { return "session: write + read-back at " + std::to_string(baud); }
std::string processRow(int baud) { return "new process per command: write + read-back at " + std::to_string(baud); }

void benchSession(int pairs, int processes) {
    Modules modules;
    for (size_t i = 0; i < Speeds.size(); ++i)
        if (!modules.add(static_cast<int>(i) + 1, {"--model", "TKV350A", "--speed", std::to_string(Speeds[i])}))
            return fail("emulator did not start");
    const std::string ports = modules.list({1, 2, 3});
    for (size_t i = 0; i < Speeds.size(); ++i) {
        const std::string com = portName(static_cast<int32_t>(i + 1));
        const std::string speed = std::to_string(Speeds[i]);
        const std::string at = "TKV350A on " + com + " at " + speed + ": ";
        {
            // --keep-going: a failed pair is counted, and the session goes on.
            Session session({"--port", com, "--speed", speed, "session", "--keep-going"}, ports, false);
            // The first write switches auto mode off: not part of the steady state.
            if (session.ask("write 4 0") != at + "4 0 done") return fail("session did not start at " + speed);
            for (int n = 0; n < pairs; ++n) {
                const std::string value = std::to_string(n % 2);
                QElapsedTimer timer;
                timer.start();
                const std::optional<std::string> written = session.ask("write 4 " + value);
                const std::optional<std::string> read = session.ask("read 4");
                const double ms = elapsedMs(timer);
                if (written != at + "4 " + value + " done" || read != at + "4 " + value) {
                    fail("session pair at " + speed + ": " + written.value_or("(none)") + " / " +
                         read.value_or("(none)"));
                    continue;
                }
                keep(sessionRow(Speeds[i]), ms);
                if (n % 64 == 63) modules.drain();
            }
            if (session.end().first != 0) fail("session at " + speed + " did not end with 0");
        }
        for (int n = 0; n < processes; ++n) {
            const std::string value = std::to_string(n % 2);
            const CliRun write = runCli({"--port", com, "--speed", speed, "write", "4", value}, ports);
            const CliRun read = runCli({"--port", com, "--speed", speed, "read", "4"}, ports);
            modules.drain();
            if (write.exitCode != 0 || read.exitCode != 0 || read.out != at + "4 " + value + "\n") {
                fail("process pair at " + speed + ": " + write.out + write.err + read.out + read.err);
                continue;
            }
            keep(processRow(Speeds[i]), write.ms + read.ms);
        }
    }
}

// --- soak beside stress-ng ---------------------------------------------------------------

struct Soak {
    long reads = 0, readFailures = 0, readLate = 0;
    long runs = 0, runFailures = 0, runLate = 0;
    bench::Load before, after;
    bool stressed = false;
};
Soak g_soak;

// The control's trace names every reply that did not come in time.
constexpr const char* NoReply = " no reply to SEQ ";

void benchSoak(long reads, long invocations, bool stress) {
    QProcess stressNg;
    if (stress) {
        stressNg.start(QStringLiteral("stress-ng"), {QStringLiteral("--cpu"), QStringLiteral("2"), QStringLiteral("--quiet")});
        if (!stressNg.waitForStarted(5000)) return fail("stress-ng did not start (scripts/deps.sh bench installs it)");
        g_soak.stressed = true;
        // Let it take the processors before anything is measured.
        QProcess::execute(QStringLiteral("sleep"), {QStringLiteral("2")});
    }
    Modules modules;
    if (!modules.add(1, {"--model", "TKV350A", "--speed", "38400"})) return fail("emulator did not start");
    const std::string ports = modules.list({1});
    const std::string answer = "TKV350A on COM1 at 38400: 4 2";
    g_soak.before = bench::loadNow();
    {
        // --keep-going: a failed read is counted, and the session goes on.
        Session session({"--port", "COM1", "--speed", "38400", "session", "--keep-going"}, ports, true);
        for (long n = 0; n < reads; ++n) {
            const std::optional<std::string> got = session.ask("read 4");
            ++g_soak.reads;
            if (got != answer) {
                ++g_soak.readFailures;
                std::fprintf(stderr, "cli_bench: session read %ld: %s\n", n, got.value_or("(no answer)").c_str());
                if (!got) break;
            }
            if (n % 64 == 63) {
                modules.drain();
                g_soak.readLate += countOf(session.takeErrors(), NoReply);
            }
        }
        const auto [code, errors] = session.end();
        g_soak.readLate += countOf(errors, NoReply);
        if (code != 0) ++g_soak.readFailures;
    }
    for (long n = 0; n < invocations; ++n) {
        const CliRun run = runCli({"--port", "COM1", "--speed", "38400", "read", "4"}, ports, true);
        modules.drain();
        ++g_soak.runs;
        g_soak.runLate += countOf(run.err, NoReply);
        if (run.exitCode != 0 || run.out != answer + "\n") {
            ++g_soak.runFailures;
            std::fprintf(stderr, "cli_bench: run %ld: exit %d: %s\n", n, run.exitCode, run.out.c_str());
        }
    }
    g_soak.after = bench::loadNow();
    if (stress) {
        stressNg.terminate();
        if (!stressNg.waitForFinished(5000)) {
            stressNg.kill();
            stressNg.waitForFinished();
        }
    }
    // Load is what the soak is about: its false failures always count.
    if (g_soak.readFailures + g_soak.runFailures > 0) {
        ++g_failures;
        std::fprintf(stderr, "cli_bench: FAILED: %ld false failures under load\n",
                     g_soak.readFailures + g_soak.runFailures);
    }
}

// --- behind a USB adapter ------------------------------------------------------------------

struct AdapterFigures {
    int baud = 0;
    long scans = 0, found = 0;
    long reads = 0, readFailures = 0, readLate = 0;
    Samples firstByteMs;  // after the request's last byte, as the reply window counts
    long probeMissed = 0;
};
std::vector<AdapterFigures> g_adapter;
constexpr int AdapterLatencyMs = 16;

// Reads away the trace of a session now and then, counting what it names.
class Counted {
public:
    explicit Counted(Session& session) : m_session(session) {}
    void take() { m_late += countOf(m_session.takeErrors(), NoReply); }
    long late() const { return m_late; }
    void add(const std::string& errors) { m_late += countOf(errors, NoReply); }

private:
    Session& m_session;
    long m_late = 0;
};

void benchAdapter(long scans, long reads, long probes) {
    for (const int baud : Speeds) {
        AdapterFigures f;
        f.baud = baud;
        Modules modules;
        if (!modules.add(1, {"--model", "TKV350A", "--speed", std::to_string(baud), "--adapter-latency",
                             std::to_string(AdapterLatencyMs)}))
            return fail("emulator did not start");
        const std::string ports = modules.list({1});
        const std::string speed = std::to_string(baud);
        const std::string found = "TKV350A on COM1 at " + speed;
        for (long n = 0; n < scans; ++n) {
            const CliRun run = runCli({"scan"}, ports);
            modules.drain();
            ++f.scans;
            if (run.exitCode == 0 && run.out.starts_with(found)) {
                ++f.found;
                keep("scan behind the adapter, TKV350A at " + speed, run.ms);
            } else {
                std::fprintf(stderr, "cli_bench: adapter scan %ld at %s: exit %d: %s%s", n, speed.c_str(),
                             run.exitCode, run.out.c_str(), run.err.c_str());
            }
        }
        {
            Session session({"--port", "COM1", "--speed", speed, "session", "--keep-going"}, ports, true);
            Counted trace(session);
            const std::string answer = found + ": 4 2";
            // The first answer waits for the session to find its module:
            // not part of the steady state.
            if (session.ask("read 4") != answer) return fail("session behind the adapter did not start at " + speed);
            for (long n = 0; n < reads; ++n) {
                QElapsedTimer timer;
                timer.start();
                const std::optional<std::string> got = session.ask("read 4");
                ++f.reads;
                if (got != answer) {
                    ++f.readFailures;
                    std::fprintf(stderr, "cli_bench: adapter read %ld at %s: %s\n", n, speed.c_str(),
                                 got.value_or("(no answer)").c_str());
                    if (!got) break;
                } else {
                    keep("session read behind the adapter at " + speed, elapsedMs(timer));
                }
                if (n % 64 == 63) {
                    modules.drain();
                    trace.take();
                }
            }
            const auto [code, errors] = session.end();
            trace.add(errors);
            f.readLate = trace.late();
            if (code != 0) ++f.readFailures;
        }
        // The first reply byte as the host sees it, from a plain client: how
        // much of the reply window the module and the adapter leave.
        PtyClient client;
        if (!client.open(modules.link(1), baud)) return fail("probe could not open the module at " + speed);
        const codec::Request request{0, 0x12, {4}};
        const double requestMs = static_cast<double>(codec::encode(request).size()) * 10'000.0 / baud;
        uint32_t pauses = 54321;
        for (long n = 0; n < probes; ++n) {
            // At every phase of the adapter's timer: a client that asks
            // straight after a reply came asks just after a tick.
            pauses = pauses * 1103515245u + 12345u;
            std::this_thread::sleep_for(std::chrono::microseconds((pauses >> 8) % (AdapterLatencyMs * 1000)));
            const codec::Request r{static_cast<uint8_t>(n), request.cmd, request.data};
            const auto sent = std::chrono::steady_clock::now();
            if (!client.send(codec::encode(r))) return fail("probe could not write at " + speed);
            const std::optional<std::vector<uint8_t>> body = client.readBody(std::chrono::milliseconds(1000));
            if (!body) {
                ++f.probeMissed;
                continue;
            }
            f.firstByteMs.push_back(std::chrono::duration<double, std::milli>(client.firstByteAt() - sent).count() -
                                    requestMs);
            if (n % 64 == 63) modules.drain();
        }
        client.close();
        g_adapter.push_back(std::move(f));
        const AdapterFigures& last = g_adapter.back();
        if (last.found != last.scans || last.readFailures > 0 || last.probeMissed > 0) {
            ++g_failures;
            std::fprintf(stderr, "cli_bench: FAILED behind the adapter at %s: %ld of %ld scans found, %ld false "
                                 "failures, %ld probes unanswered\n",
                         speed.c_str(), last.found, last.scans, last.readFailures, last.probeMissed);
        }
    }
}

// --- noisy lines ----------------------------------------------------------------------------

struct Line {
    std::string name;
    std::vector<std::string> args;  // the emulator's, after model and speed
};
const std::vector<Line> NoisyLines{
    {"clean line", {}},
    {"a random stray byte every 15 ms", {"--trickle", "15"}},
    {"7E, 50 in turn, one every 15 ms", {"--trickle", "15", "--trickle-bytes", "7e50"}},
    {"noise at 4000 bytes a second", {"--noise", "4000"}},
};

struct NoisyFigures {
    std::string cli, line;
    int baud = 0;
    long reads = 0, failures = 0, late = 0;
    double totalMs = 0, slowestMs = 0;
};
std::vector<NoisyFigures> g_noisy;

void benchNoisy(long reads) {
    constexpr long Rounds = 10;
    for (const int baud : Speeds) {
        const std::string speed = std::to_string(baud);
        // A module of its own for each program and line: a port is one
        // program's at a time.
        Modules modules;
        std::vector<int> coms;
        for (size_t c = 0; c < g_clis.size(); ++c)
            for (size_t k = 0; k < NoisyLines.size(); ++k) {
                std::vector<std::string> args{"--model", "TKV350A", "--speed", speed};
                args.insert(args.end(), NoisyLines[k].args.begin(), NoisyLines[k].args.end());
                coms.push_back(static_cast<int>(coms.size()) + 1);
                if (!modules.add(coms.back(), args)) return fail("emulator did not start");
            }
        const std::string ports = modules.list(coms);

        // One session per program and line, all open at once.
        struct Run {
            NoisyFigures figures;
            std::unique_ptr<Session> session;
            std::unique_ptr<Counted> trace;
            std::string answer;
        };
        std::vector<Run> runs;
        for (const Cli& cli : g_clis)
            for (size_t k = 0; k < NoisyLines.size(); ++k) {
                Run run;
                run.figures = {cli.label, NoisyLines[k].name, baud};
                const std::string com = portName(static_cast<int32_t>(runs.size() + 1));
                run.session = std::make_unique<Session>(std::vector<std::string>{"--port", com, "--speed", speed,
                                                                                 "session", "--keep-going"},
                                                        ports, true, cli);
                run.trace = std::make_unique<Counted>(*run.session);
                run.answer = "TKV350A on " + com + " at " + speed + ": 4 2";
                // The first answer waits for the session to find its module;
                // not counted, whatever it is.
                if (!run.session->ask("read 4")) return fail("session did not start at " + speed);
                runs.push_back(std::move(run));
            }
        // Reads in rounds, each round starting with another run, a pause of
        // 0 to 15 ms before each so that the reads fall at every phase of
        // the stray bytes.
        uint32_t pauses = 12345;
        for (long round = 0; round < Rounds; ++round) {
            for (size_t i = 0; i < runs.size(); ++i) {
                Run& run = runs[(i + static_cast<size_t>(round)) % runs.size()];
                for (long n = 0; n < reads / Rounds; ++n) {
                    pauses = pauses * 1103515245u + 12345u;
                    std::this_thread::sleep_for(std::chrono::microseconds((pauses >> 8) % 15'000));
                    QElapsedTimer timer;
                    timer.start();
                    const std::optional<std::string> got = run.session->ask("read 4");
                    const double ms = elapsedMs(timer);
                    ++run.figures.reads;
                    run.figures.totalMs += ms;
                    run.figures.slowestMs = std::max(run.figures.slowestMs, ms);
                    if (got != run.answer) {
                        ++run.figures.failures;
                        if (!got) break;
                    }
                    if (n % 64 == 63) {
                        modules.drain();
                        run.trace->take();
                    }
                }
                modules.drain();
                run.trace->take();
            }
        }
        for (Run& run : runs) {
            const auto [code, errors] = run.session->end();
            run.trace->add(errors);
            run.figures.late = run.trace->late();
            if (code != 0) ++run.figures.failures;
            if (run.figures.failures > 0 && run.figures.cli.empty()) {
                ++g_failures;
                std::fprintf(stderr, "cli_bench: FAILED: %ld false failures at %d on a line with %s\n",
                             run.figures.failures, baud, run.figures.line.c_str());
            }
            g_noisy.push_back(run.figures);
        }
    }
}

// --- a silent module on a noisy line ------------------------------------------------------------

const std::string SilentScanRow = "scan, silent module";
const std::string SilentPortScanRow = "--port COM1 scan, silent module";

void benchSilentNoise(int rounds) {
    Modules modules;
    if (!modules.add(1, {"--speed", "38400", "--silent"}) ||
        !modules.add(2, {"--speed", "38400", "--silent", "--noise", "4000"}))
        return fail("silent emulators did not start");
    struct Part {
        std::string name;
        std::vector<std::string> args;
        int com;
        const Cli* cli;
    };
    std::vector<Part> parts;
    for (const Cli& cli : g_clis)
        for (const int com : {1, 2}) {
            const std::string line = com == 1 ? ", silent line" : ", noise at 4000 bytes a second";
            parts.push_back({cli.row(SilentScanRow + line), {"scan"}, com, &cli});
            parts.push_back({cli.row(SilentPortScanRow + line), {"--port", "COM1", "scan"}, com, &cli});
        }
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < parts.size(); ++k) {
            const Part& part = parts[(k + static_cast<size_t>(r)) % parts.size()];
            // The module's link listed as COM1 either way.
            const std::string ports = "COM1=" + modules.link(part.com);
            const CliRun run = runCli(part.args, ports, false, *part.cli);
            modules.drain();
            if (run.exitCode != 1) {
                fail(part.name + ": exit " + std::to_string(run.exitCode) + ", output: " + run.out + run.err);
                continue;
            }
            keep(part.name, run.ms);
        }
    }
}

// --- report --------------------------------------------------------------------------------

void printTable() {
    std::printf("\n| measurement (ms) | n | median | min | max | load 1 min before - after |\n|---|---|---|---|---|---|\n");
    for (const Row& r : g_rows) {
        if (r.ms.empty()) continue;
        std::printf("| %s | %zu | %.2f | %.2f | %.2f | %.2f - %.2f |\n", r.name.c_str(), r.ms.size(), median(r.ms),
                    *std::min_element(r.ms.begin(), r.ms.end()), *std::max_element(r.ms.begin(), r.ms.end()),
                    r.before.one, r.after.one);
    }
}

void printRatios() {
    std::printf("\n| ratio (medians of the same run) | value |\n|---|---|\n");
    for (const Cli& cli : g_clis) {
        if (row(cli.row(ScanAllRow)).ms.empty()) continue;
        const double all = medianOf(cli.row(ScanAllRow)), silent = medianOf(cli.row(OneSilentRow)),
                     identify = medianOf(cli.row(IdentifyRow)), start = medianOf(cli.row(StartRow)),
                     serial = medianOf(cli.row(ScanSerialRow));
        const std::string of = cli.label.empty() ? "" : " [" + cli.label + "]";
        std::printf("| scan --all / (1 silent port + 1 identification)%s | %.2f |\n", of.c_str(),
                    all / (silent + identify));
        std::printf("| the same, one process start taken off the two runs of the denominator%s | %.2f |\n",
                    of.c_str(), all / (silent + identify - start));
        std::printf("| scan --all / the serial scan of the same bench%s | %.2f |\n", of.c_str(), all / serial);
        // What each silent port adds to the serial scan, against the three
        // attempts of a scan that has only that port.
        std::printf("| serial scan per silent port, (serial - identification) / 16%s | %.2f ms |\n", of.c_str(),
                    (serial - identify) / 16);
        std::printf("| 1 silent port alone, process start taken off%s | %.2f ms |\n", of.c_str(), silent - start);
    }
    for (const int baud : Speeds) {
        if (row(sessionRow(baud)).ms.empty()) continue;
        const double session = medianOf(sessionRow(baud)), process = medianOf(processRow(baud));
        std::printf("| session pair / wire model at %d (%.2f ms) | %.2f |\n", baud, pairWireMs(baud),
                    session / pairWireMs(baud));
        std::printf("| requests per second at %d: session / new process per command | %.0f / %.0f |\n", baud,
                    2000.0 / session, process > 0 ? 2000.0 / process : 0.0);
    }
    if (g_clis.size() > 1 && !row(ScanAllRow).ms.empty()) {
        const Cli& other = g_clis[1];
        const auto perPort = [](const Cli& cli) {
            return (medianOf(cli.row(ScanSerialRow)) - medianOf(cli.row(IdentifyRow))) / 16;
        };
        std::printf("| serial scan per silent port, this / %s | %.3f |\n", other.label.c_str(),
                    perPort(g_clis[0]) / perPort(other));
        std::printf("| 1 silent port alone, this / %s | %.3f |\n", other.label.c_str(),
                    medianOf(OneSilentRow) / medianOf(other.row(OneSilentRow)));
    }
    if (!g_adapter.empty()) {
        std::printf("\nBehind a USB adapter's %d ms latency (the reply window is %lld ms after the request's last "
                    "byte):\n",
                    AdapterLatencyMs, static_cast<long long>(30));
        std::printf("| speed | scans that found the module | session reads: false failures / late replies caught | "
                    "first reply byte after the request, median / 99th percentile / slowest | margin to the window "
                    "|\n|---|---|---|---|---|\n");
        for (const AdapterFigures& f : g_adapter) {
            Samples sorted = f.firstByteMs;
            std::sort(sorted.begin(), sorted.end());
            const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
            const double slowest = sorted.empty() ? 0 : sorted.back();
            std::printf("| %d | %ld of %ld | %ld of %ld / %ld | %.2f / %.2f / %.2f ms (%zu probes) | %.2f ms |\n",
                        f.baud, f.found, f.scans, f.readFailures, f.reads, f.readLate, median(f.firstByteMs), p99,
                        slowest, f.firstByteMs.size(), 30.0 - slowest);
        }
    }
    if (!g_noisy.empty()) {
        std::printf("\nSession reads on noisy lines, a pause of 0 to 15 ms before each:\n");
        std::printf("| program | speed | line | reads | false failures | late replies caught | reads' time | / clean "
                    "line | slowest read |\n|---|---|---|---|---|---|---|---|---|\n");
        for (const NoisyFigures& f : g_noisy) {
            double clean = 0;
            for (const NoisyFigures& c : g_noisy)
                if (c.cli == f.cli && c.baud == f.baud && c.line == NoisyLines.front().name) clean = c.totalMs;
            std::printf("| %s | %d | %s | %ld | %ld | %ld | %.0f ms | %.2f | %.1f ms |\n",
                        f.cli.empty() ? "this" : f.cli.c_str(), f.baud, f.line.c_str(), f.reads, f.failures, f.late,
                        f.totalMs, clean > 0 ? f.totalMs / clean : 0.0, f.slowestMs);
        }
    }
    if (g_soak.reads + g_soak.runs > 0) {
        std::printf("\nBeside %s, emulator niceness %d, load %s before, %s after:\n",
                    g_soak.stressed ? "stress-ng --cpu 2" : "no extra load", g_moduleNice,
                    g_soak.before.text().c_str(), g_soak.after.text().c_str());
        std::printf("| soak | runs | false failures | late replies caught by the second request |\n|---|---|---|---|\n");
        std::printf("| reads in one session at 38400 | %ld | %ld | %ld |\n", g_soak.reads, g_soak.readFailures,
                    g_soak.readLate);
        std::printf("| separate --port COM1 --speed 38400 read 4 | %ld | %ld | %ld |\n", g_soak.runs,
                    g_soak.runFailures, g_soak.runLate);
    }
}

long number(const char* text) { return std::strtol(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::set<std::string> only;
    int rounds = 10;
    long pairs = 200, processes = 20, reads = 10000, invocations = 1000;
    long scans = 200, adapterReads = 10000, probes = 1000, noisyReads = 1000;
    bool stress = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--only" && hasValue) {
            std::stringstream list(argv[++i]);
            for (std::string part; std::getline(list, part, ',');) only.insert(part);
        } else if (arg == "--rounds" && hasValue) {
            rounds = static_cast<int>(number(argv[++i]));
        } else if (arg == "--pairs" && hasValue) {
            pairs = number(argv[++i]);
        } else if (arg == "--processes" && hasValue) {
            processes = number(argv[++i]);
        } else if (arg == "--reads" && hasValue) {
            reads = number(argv[++i]);
        } else if (arg == "--invocations" && hasValue) {
            invocations = number(argv[++i]);
        } else if (arg == "--no-stress") {
            stress = false;
        } else if (arg == "--module-nice" && hasValue) {
            g_moduleNice = static_cast<int>(number(argv[++i]));
        } else if (arg == "--scans" && hasValue) {
            scans = number(argv[++i]);
        } else if (arg == "--adapter-reads" && hasValue) {
            adapterReads = number(argv[++i]);
        } else if (arg == "--probes" && hasValue) {
            probes = number(argv[++i]);
        } else if (arg == "--noisy-reads" && hasValue) {
            noisyReads = number(argv[++i]);
        } else if (arg == "--compare" && hasValue && std::strchr(argv[i + 1], '=')) {
            const std::string labelled = argv[++i];
            const size_t equals = labelled.find('=');
            g_clis.push_back({labelled.substr(0, equals), labelled.substr(equals + 1)});
        } else {
            std::fprintf(stderr, "usage: cli_bench [--only scanall,session,soak,adapter,noisy,silentnoise] "
                                 "[--rounds R] [--pairs N] [--processes M] [--reads N] [--invocations M] "
                                 "[--no-stress] [--module-nice N] [--scans N] [--adapter-reads N] [--probes N] "
                                 "[--noisy-reads N] [--compare LABEL=PATH]\n");
            return 2;
        }
    }
    const auto wanted = [&](const char* part) { return only.empty() || only.count(part); };
    const bench::Load before = bench::loadNow();
    if (wanted("scanall")) benchScanAll(rounds);
    if (wanted("session")) benchSession(static_cast<int>(pairs), static_cast<int>(processes));
    if (wanted("soak")) benchSoak(reads, invocations, stress);
    if (wanted("adapter")) benchAdapter(scans, adapterReads, probes);
    if (wanted("noisy")) benchNoisy(noisyReads);
    if (wanted("silentnoise")) benchSilentNoise(rounds);
    std::printf("load before %s, after %s\n", before.text().c_str(), bench::loadNow().text().c_str());
    printTable();
    printRatios();
    if (g_suspect) std::printf("\n%d timed runs failed while the machine was busy (suspect, left out)\n", g_suspect);
    return g_failures ? 1 : g_suspect ? 3 : 0;
}
