// Whole-panel timings: the real window on Qt (offscreen), the real serial
// control and emulated modules on pseudo-terminals, measured side by side in
// one run so that the ratios between them mean something. The modules pace
// both ways (--pace-input): a request is heard only after its wire time, as
// on a real line, so the figures compare with the full wire model.
//
//   panel_bench [--repeat N] [--passes M] [--port-repeat K] [--rounds R]
//               [--only silent,readme,nomodule,readpass,ports]
//
// ZD6AX_PORTS names only the emulators' links; the machine's own serial
// ports are never listed. Each table row records the load average before and
// after it. A run that did not end as it should (a scan that found nothing,
// a pass with a red row, a silent module that answered) is a fault of the
// control, unless the machine was busy: then it is suspect and is run once
// more. Exit code: 0 all good, 1 a fault, 3 only suspect failures left.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/machine_load.h"
#include "bench/samples.h"
#include "control/frame_codec.h"
#include "discovery/auto_scan.h"
#include "tests/support/panel_rig.h"

namespace {

using e2e::PanelRig;
using bench::median;
using bench::Samples;

// Every module of this benchmark hears at the pace of a real line.
const std::string PaceInput = "--pace-input";

int g_faults = 0;          // failures on a machine that was not busy
int g_suspect = 0;         // failures while busy, each run once more
int g_suspectLeft = 0;     // suspect failures whose second run failed too

// A failure outside a measured run (an emulator that did not start).
void fail(const std::string& what) {
    const bench::Load load = bench::loadNow();
    if (bench::busy(load)) {
        ++g_suspectLeft;
        std::fprintf(stderr, "panel_bench: SUSPECT (machine busy, load %s): %s\n", load.text().c_str(), what.c_str());
    } else {
        ++g_faults;
        std::fprintf(stderr, "panel_bench: FAULT: %s\n", what.c_str());
    }
}

struct Row {
    std::string name;
    Samples ms;
    bench::Load firstBefore, lastAfter;
    int suspect = 0;
};
std::deque<Row> g_rows;  // a deque: blocks hold references to their rows

Row& row(const std::string& name) {
    for (Row& r : g_rows)
        if (r.name == name) return r;
    g_rows.push_back({name, {}, bench::loadNow(), {}, 0});
    return g_rows.back();
}

double medianOf(const std::string& name) {
    for (const Row& r : g_rows)
        if (r.name == name) return median(r.ms);
    return 0;
}

// One measured run: its time, or why it did not end as it should.
struct Outcome {
    double ms = 0;
    std::string failure;
};
Outcome failed(std::string why) { return {0, std::move(why)}; }

template <typename F>
double timeMs(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A block of runs that go into one row; records the load at both ends.
class Block {
public:
    explicit Block(const std::string& name) : m_row(row(name)), m_before(bench::loadNow()) {}
    ~Block() {
        const bench::Load after = bench::loadNow();
        m_row.lastAfter = after;
    }

    // Runs `trial` once. A failure on a busy machine is suspect and the run
    // is tried once more; on a quiet machine it is a fault of the control.
    template <typename F>
    bool run(F&& trial) {
        Outcome o = trial();
        if (o.failure.empty()) return keep(o.ms);
        const bench::Load now = bench::loadNow();
        if (!bench::busy(m_before, now)) {
            ++g_faults;
            std::fprintf(stderr, "panel_bench: FAULT in \"%s\": %s (load %s)\n", m_row.name.c_str(),
                         o.failure.c_str(), now.text().c_str());
            return false;
        }
        ++g_suspect;
        ++m_row.suspect;
        std::fprintf(stderr, "panel_bench: SUSPECT in \"%s\": %s (machine busy, load %s); running it once more\n",
                     m_row.name.c_str(), o.failure.c_str(), now.text().c_str());
        o = trial();
        if (o.failure.empty()) return keep(o.ms);
        ++g_suspectLeft;
        std::fprintf(stderr, "panel_bench: SUSPECT again in \"%s\": %s\n", m_row.name.c_str(), o.failure.c_str());
        return false;
    }

private:
    bool keep(double ms) {
        m_row.ms.push_back(ms);
        return true;
    }
    Row& m_row;
    bench::Load m_before;
};

// Lets posted calls and the clear timer's ticks run, and empties the
// emulators' output pipes, between two measured runs.
void settle(PanelRig& rig, int ms = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rig.drainOutput();
}

// What one pin read puts on the wire both ways, in milliseconds at `baud`:
// ten bit times per byte.
double pinReadWireMs(int baud) {
    const size_t bytes = codec::encode(codec::Request{0, 0x12, {5}}).size() +
                         codec::encode(codec::Reply{0, 0x12, 0, {1}}).size();
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baud;
}

bool allRows(frmMain& form, platform::ColourWord colour) {
    for (int16_t i = 0; i < form.Label1.Count(); ++i)
        if (form.chkPIO(i).backColor() != colour || form.Label1(i).backColor() != colour) return false;
    return true;
}

const std::vector<std::string> Speeds{"9600", "19200", "38400"};

const std::string ReadmeScan = "scan, README bench (COM1 silent, COM3 TKV350A@38400)";
const std::string ReadmeRescan = "scan again, same window (port open, toggle down)";
const std::string NoModuleScan = "scan, no module (1 silent port + 255 empty indices), to the box";
std::string readPassRow(const std::string& speed) { return "Read pass (12 pin reads) at " + speed; }
std::string pinReadRow(const std::string& speed) { return "one pin read (Quorv_DI) at " + speed; }
std::string silentRow(const std::string& speed, bool fresh) {
    return std::string("silent speed attempt, ") + (fresh ? "port opened" : "speed changed") + ", at " + speed;
}
std::string portsRow(int silent) {
    return "scan, " + std::to_string(silent) + " silent ports, TKV350A@38400 on COM" + std::to_string(silent + 1);
}

// The README bench: nothing answers on COM1, a TKV350A at 38400 on COM3.
void benchReadmeScan(int repeat) {
    PanelRig rig;
    if (!rig.addModule(1, {"--silent", PaceInput}) ||
        !rig.addModule(3, {"--model", "FWR-K0941", "--speed", "38400", PaceInput}))
        return fail("emulators did not start");
    const auto scan = [&]() -> Outcome {
        const double ms = timeMs([&] { rig.clickAutoScan(); });
        if (rig.caption() != "Tarvolin - TKV350A On COM3") return failed("scan missed the TKV350A");
        return {ms, {}};
    };
    {
        Block block(ReadmeScan);
        for (int r = 0; r < repeat; ++r) {
            // A fresh window each time: the scan as the user's first one.
            block.run([&] {
                rig.createPanel();
                settle(rig);
                return scan();
            });
            settle(rig);
        }
    }
    // The same window scanned again: the port is open (closed first, with
    // its 100 ms) and the toggle is down already.
    Block block(ReadmeRescan);
    for (int r = 0; r < repeat; ++r) {
        block.run(scan);
        settle(rig);
    }
}

void benchReadPass(int passes) {
    for (const std::string& speed : Speeds) {
        PanelRig rig;
        if (!rig.addModule(1, {"--model", "FWR-K0941", "--speed", speed, PaceInput}))
            return fail("emulator did not start");
        rig.createPanel();
        rig.clickAutoScan();
        if (!rig.control().PortOpen()) return fail("no module at " + speed);
        settle(rig);
        Block pass(readPassRow(speed)), one(pinReadRow(speed));
        for (int r = 0; r < passes; ++r) {
            pass.run([&]() -> Outcome {
                const double ms = timeMs([&] { rig.form().cmdPIO_Click(0); });
                if (!allRows(rig.form(), platform::colour::Green)) return failed("a red row at " + speed);
                return {ms, {}};
            });
            one.run([&]() -> Outcome {
                uint8_t value = 0;
                bool done = false;
                const double ms = timeMs([&] { done = rig.form().Quorv_DI(5, value); });
                if (!done) return failed("a pin read failed at " + speed);
                return {ms, {}};
            });
            settle(rig, 5);
        }
    }
}

void benchSilentAttempt(int repeat) {
    for (const std::string& speed : Speeds) {
        PanelRig rig;
        if (!rig.addModule(1, {"--silent", "--speed", speed, PaceInput})) return fail("emulator did not start");
        qputenv("ZD6AX_PORTS", QByteArray::fromStdString(rig.portList()));
        SerialControl control;
        control.setPortNumber(1);
        const std::string other = speed == "19200" ? "38400" : "19200";
        const auto attempt = [&]() -> Outcome {
            bool answered = false;
            const double ms = timeMs([&] {
                control.setBaudRate(speed);
                control.setPortOpen(true);
                answered = control.RequestVersion(0) >= 0;
            });
            if (!control.PortOpen()) return failed("open failed at " + speed);
            if (answered) return failed("a silent module answered");
            return {ms, {}};
        };
        Block fresh(silentRow(speed, true)), change(silentRow(speed, false));
        for (int r = 0; r < repeat; ++r) {
            // The first speed of a port: the port is opened.
            fresh.run([&] {
                control.setPortOpen(false);
                return attempt();
            });
            // A later speed: the open port only changes its speed.
            change.run([&] {
                control.setBaudRate(other);
                control.setPortOpen(true);
                return attempt();
            });
            settle(rig, 2);
        }
        control.setPortOpen(false);
    }
}

void benchNoModule(int repeat) {
    PanelRig rig;
    if (!rig.addModule(1, {"--silent", PaceInput})) return fail("emulator did not start");
    Block block(NoModuleScan);
    for (int r = 0; r < repeat; ++r) {
        block.run([&]() -> Outcome {
            rig.createPanel();
            settle(rig);
            e2e::ModalBoxAnswerer boxes(rig, 1);
            const auto start = std::chrono::steady_clock::now();
            rig.clickAutoScan();
            if (boxes.seen().size() != 1 || boxes.seen()[0].text != discovery::NotFoundText)
                return failed("no warning box after a scan that found nothing");
            return {std::chrono::duration<double, std::milli>(boxes.seen()[0].at - start).count(), {}};
        });
        settle(rig);
    }
}

// What each listed port without a module adds to a scan: N silent ports
// listed before the module, which sits on the last one.
void benchScanPerPort(const std::vector<int>& counts, int repeat) {
    for (int silent : counts) {
        PanelRig rig;
        for (int com = 1; com <= silent; ++com)
            if (!rig.addModule(com, {"--silent", PaceInput})) return fail("emulator did not start");
        if (!rig.addModule(silent + 1, {"--model", "FWR-K0941", "--speed", "38400", PaceInput}))
            return fail("emulator did not start");
        const std::string caption = "Tarvolin - TKV350A On COM" + std::to_string(silent + 1);
        Block block(portsRow(silent));
        for (int r = 0; r < repeat; ++r) {
            block.run([&]() -> Outcome {
                rig.createPanel();
                settle(rig);
                const double ms = timeMs([&] { rig.clickAutoScan(); });
                if (rig.caption() != QString::fromStdString(caption)) return failed("scan missed the TKV350A");
                return {ms, {}};
            });
            settle(rig);
        }
    }
}

std::vector<int> numbers(const char* text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::max(0, std::atoi(item.c_str())));
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    int repeat = 10, passes = 20, portRepeat = 5, rounds = 1;
    std::vector<int> portCounts{0, 1, 4, 16, 64};
    std::set<std::string> only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (opt == "--passes") passes = std::max(1, std::atoi(argv[i + 1]));
        else if (opt == "--port-repeat") portRepeat = std::max(1, std::atoi(argv[i + 1]));
        else if (opt == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (opt == "--ports") portCounts = numbers(argv[i + 1]);
        else if (opt == "--only") {
            std::stringstream in(argv[i + 1]);
            for (std::string item; std::getline(in, item, ',');) only.insert(item);
        }
    }
    auto wanted = [&](const char* part) { return only.empty() || only.count(part); };
    // Nothing is listed before a measurement names its own links.
    qputenv("ZD6AX_PORTS", "");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const bench::Load loadBefore = bench::loadNow();
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %Z", std::localtime(&now));

    // Rounds interleave the parts, so that a change in the machine's load
    // falls on all of them alike; each round adds its share of the runs.
    auto share = [&](int total, int round) { return total / rounds + (round < total % rounds ? 1 : 0); };
    for (int round = 0; round < rounds; ++round) {
        if (wanted("silent")) benchSilentAttempt(share(repeat, round));
        if (wanted("readme")) benchReadmeScan(share(repeat, round));
        if (wanted("nomodule")) benchNoModule(std::max(1, share(repeat, round) / 2));
        if (wanted("readpass")) benchReadPass(share(passes, round));
        if (wanted("ports")) benchScanPerPort(portCounts, share(portRepeat, round));
    }

    std::printf("panel_bench  %s  cores %u  input paced\n", date, std::thread::hardware_concurrency());
    std::printf("load before %s\nload after  %s\n", loadBefore.text().c_str(), bench::loadNow().text().c_str());
    std::printf("%-66s %4s %9s %9s %9s  %-11s %s\n", "measurement (ms)", "n", "median", "min", "max", "load 1 min",
                "suspect");
    for (const Row& r : g_rows) {
        if (r.ms.empty() && !r.suspect) continue;
        const auto [lo, hi] = std::minmax_element(r.ms.begin(), r.ms.end());
        char load[32];
        std::snprintf(load, sizeof load, "%.2f-%.2f", r.firstBefore.one, r.lastAfter.one);
        std::printf("%-66s %4zu %9.2f %9.2f %9.2f  %-11s %d\n", r.name.c_str(), r.ms.size(), median(r.ms),
                    r.ms.empty() ? 0 : *lo, r.ms.empty() ? 0 : *hi, load, r.suspect);
    }

    std::printf("\nratios (medians)\n");
    // The silent attempt a scan repeats, averaged over the three speeds.
    double silent = 0;
    for (const std::string& speed : Speeds) silent += medianOf(silentRow(speed, true));
    silent /= static_cast<double>(Speeds.size());
    if (silent > 0) {
        std::printf("%-66s %9.2f ms\n", "silent attempt, mean over the three speeds", silent);
        if (medianOf(ReadmeScan) > 0)
            std::printf("%-66s %9.2f\n", "README scan / (5 speed attempts x silent attempt)",
                        medianOf(ReadmeScan) / (5 * silent));
        if (medianOf(NoModuleScan) > 0)
            std::printf("%-66s %9.2f\n", "no-module scan / (3 speed attempts x silent attempt)",
                        medianOf(NoModuleScan) / (3 * silent));
    }
    for (const std::string& speed : Speeds) {
        const double wire = pinReadWireMs(std::stoi(speed));
        if (medianOf(readPassRow(speed)) <= 0) continue;
        std::printf("%-66s %9.2f  (wire round trip %.2f ms)\n",
                    ("Read pass / (12 x wire round trip) at " + speed).c_str(),
                    medianOf(readPassRow(speed)) / (12 * wire), wire);
        std::printf("%-66s %9.2f\n", ("one pin read / wire round trip at " + speed).c_str(),
                    medianOf(pinReadRow(speed)) / wire);
    }
    // A silent port costs the scan its three attempts: the port opened at the
    // first speed of the list, then changed to each of the others.
    double threeAttempts = 0;
    bool first = true;
    for (const std::string& speed : discovery::scanSpeeds()) {
        threeAttempts += medianOf(silentRow(speed, first));
        first = false;
    }
    const double alone = medianOf(portsRow(0));
    for (int n : portCounts) {
        if (n == 0 || alone <= 0 || medianOf(portsRow(n)) <= 0) continue;
        const double perPort = (medianOf(portsRow(n)) - alone) / n;
        std::printf("%-66s %9.2f ms",
                    ("per silent port, " + std::to_string(n) + " ports: (scan - module alone) / N").c_str(), perPort);
        if (threeAttempts > 0) std::printf("  = %.2f x its three attempts (%.2f ms)", perPort / threeAttempts, threeAttempts);
        std::printf("\n");
    }

    if (g_suspect) std::printf("\n%d failed runs on a busy machine were run once more; %d failed again\n", g_suspect,
                               g_suspectLeft);
    if (g_faults) std::printf("\n%d measured runs did not end as they should on a quiet machine (see stderr)\n", g_faults);
    return g_faults ? 1 : g_suspectLeft ? 3 : 0;
}
