// Whole-panel timings: the real window on Qt (offscreen), the real serial
// control and emulated modules on pseudo-terminals, measured side by side in
// one run so that the ratios between them mean something.
//
//   panel_bench [--repeat N] [--passes M]
//
// ZD6AX_PORTS names only the emulators' links; the machine's own serial
// ports are never listed. Prints one table and exits non-zero when any
// measured run did not end as it should (a scan that found nothing, a pass
// with a red row, a silent module that answered).
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "control/frame_codec.h"
#include "discovery/auto_scan.h"
#include "tests/e2e/panel_rig.h"

namespace {

using e2e::PanelRig;
using Samples = std::vector<double>;  // milliseconds

int g_failures = 0;

void fail(const std::string& what) {
    ++g_failures;
    std::fprintf(stderr, "panel_bench: %s\n", what.c_str());
}

double median(Samples s) {
    if (s.empty()) return 0;
    std::sort(s.begin(), s.end());
    const size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

struct Row {
    std::string name;
    Samples ms;
};
std::vector<Row> g_rows;

void record(const std::string& name, Samples ms) { g_rows.push_back({name, std::move(ms)}); }

double medianOf(const std::string& name) {
    for (const Row& row : g_rows)
        if (row.name == name) return median(row.ms);
    return 0;
}

template <typename F>
double timeMs(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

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

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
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

// The README bench: nothing answers on COM1, a TKV350A at 38400 on COM3.
void benchReadmeScan(int repeat) {
    PanelRig rig;
    if (!rig.addModule(1, {"--silent"}) || !rig.addModule(3, {"--model", "FWR-K0941", "--speed", "38400"}))
        return fail("emulators did not start");
    Samples first, again;
    for (int r = 0; r < repeat; ++r) {
        // A fresh window each time: the scan as the user's first one.
        rig.createPanel();
        settle(rig);
        first.push_back(timeMs([&] { rig.clickAutoScan(); }));
        if (rig.caption() != "Tarvolin - TKV350A On COM3") fail("scan missed the TKV350A");
        settle(rig);
    }
    // The same window scanned again: the port is open (closed first, with
    // its 100 ms) and the toggle is down already.
    for (int r = 0; r < repeat; ++r) {
        again.push_back(timeMs([&] { rig.clickAutoScan(); }));
        if (rig.caption() != "Tarvolin - TKV350A On COM3") fail("rescan missed the TKV350A");
        settle(rig);
    }
    record("scan, README bench (COM1 silent, COM3 TKV350A@38400)", first);
    record("scan again, same window (port open, toggle down)", again);
}

void benchReadPass(int passes) {
    for (const std::string& speed : Speeds) {
        PanelRig rig;
        if (!rig.addModule(1, {"--model", "FWR-K0941", "--speed", speed})) return fail("emulator did not start");
        rig.createPanel();
        rig.clickAutoScan();
        if (!rig.control().PortOpen()) return fail("no module at " + speed);
        settle(rig);
        Samples pass, one;
        for (int r = 0; r < passes; ++r) {
            pass.push_back(timeMs([&] { rig.form().cmdPIO_Click(0); }));
            if (!allRows(rig.form(), platform::colour::Green)) fail("a red row in a Read pass at " + speed);
            uint8_t value = 0;
            one.push_back(timeMs([&] {
                if (!rig.form().Quorv_DI(5, value)) fail("a pin read failed at " + speed);
            }));
            settle(rig, 5);
        }
        record("Read pass (12 pin reads) at " + speed, pass);
        record("one pin read (Quorv_DI) at " + speed, one);
    }
}

void benchSilentAttempt(int repeat) {
    for (const std::string& speed : Speeds) {
        PanelRig rig;
        if (!rig.addModule(1, {"--silent", "--speed", speed})) return fail("emulator did not start");
        qputenv("ZD6AX_PORTS", QByteArray::fromStdString(rig.portList()));
        SerialControl control;
        control.setPortNumber(1);
        const std::string other = speed == "19200" ? "38400" : "19200";
        Samples fresh, change;
        for (int r = 0; r < repeat; ++r) {
            // The first speed of a port: the port is opened.
            control.setPortOpen(false);
            fresh.push_back(timeMs([&] {
                control.setBaudRate(speed);
                control.setPortOpen(true);
                if (control.RequestVersion(0) >= 0) fail("a silent module answered");
            }));
            if (!control.PortOpen()) fail("open failed at " + speed);
            // A later speed: the open port only changes its speed.
            control.setBaudRate(other);
            control.setPortOpen(true);
            change.push_back(timeMs([&] {
                control.setBaudRate(speed);
                control.setPortOpen(true);
                if (control.RequestVersion(0) >= 0) fail("a silent module answered");
            }));
            settle(rig, 2);
        }
        control.setPortOpen(false);
        record("silent speed attempt, port opened, at " + speed, fresh);
        record("silent speed attempt, speed changed, at " + speed, change);
    }
}

void benchNoModule(int repeat) {
    PanelRig rig;
    if (!rig.addModule(1, {"--silent"})) return fail("emulator did not start");
    Samples toBox;
    for (int r = 0; r < repeat; ++r) {
        rig.createPanel();
        settle(rig);
        e2e::ModalBoxAnswerer boxes(rig, 1);
        const auto start = std::chrono::steady_clock::now();
        rig.clickAutoScan();
        if (boxes.seen().size() != 1 || boxes.seen()[0].text != discovery::NotFoundText)
            fail("no warning box after a scan that found nothing");
        else
            toBox.push_back(std::chrono::duration<double, std::milli>(boxes.seen()[0].at - start).count());
        settle(rig);
    }
    record("scan, no module (1 silent port + 255 empty indices), to the box", toBox);
}

}  // namespace

int main(int argc, char* argv[]) {
    int repeat = 10;
    int passes = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--repeat")) repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--passes")) passes = std::max(1, std::atoi(argv[i + 1]));
    }
    // Nothing is listed before a measurement names its own links.
    qputenv("ZD6AX_PORTS", "");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::string loadBefore = loadAverage();
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %Z", std::localtime(&now));

    benchSilentAttempt(repeat);
    benchReadmeScan(repeat);
    benchNoModule(std::max(1, repeat / 2));
    benchReadPass(passes);

    std::printf("panel_bench  %s  cores %u  load before %s, after %s\n", date,
                std::thread::hardware_concurrency(), loadBefore.c_str(), loadAverage().c_str());
    std::printf("%-68s %4s %9s %9s %9s\n", "measurement (ms)", "n", "median", "min", "max");
    for (const Row& row : g_rows) {
        if (row.ms.empty()) continue;
        const auto [lo, hi] = std::minmax_element(row.ms.begin(), row.ms.end());
        std::printf("%-68s %4zu %9.2f %9.2f %9.2f\n", row.name.c_str(), row.ms.size(), median(row.ms), *lo, *hi);
    }

    // The silent attempt a scan repeats, averaged over the three speeds.
    double silent = 0;
    for (const std::string& speed : Speeds) silent += medianOf("silent speed attempt, port opened, at " + speed);
    silent /= static_cast<double>(Speeds.size());
    std::printf("\nratios (medians)\n");
    std::printf("%-68s %9.2f ms\n", "silent attempt, mean over the three speeds", silent);
    if (silent > 0) {
        std::printf("%-68s %9.2f\n", "README scan / (5 speed attempts x silent attempt)",
                    medianOf("scan, README bench (COM1 silent, COM3 TKV350A@38400)") / (5 * silent));
        std::printf("%-68s %9.2f\n", "no-module scan / (3 speed attempts x silent attempt)",
                    medianOf("scan, no module (1 silent port + 255 empty indices), to the box") / (3 * silent));
    }
    for (const std::string& speed : Speeds) {
        const double wire = pinReadWireMs(std::stoi(speed));
        std::printf("%-68s %9.2f  (wire round trip %.2f ms)\n",
                    ("Read pass / (12 x wire round trip) at " + speed).c_str(),
                    medianOf("Read pass (12 pin reads) at " + speed) / (12 * wire), wire);
    }
    if (g_failures) std::printf("\n%d measured runs did not end as they should (see stderr)\n", g_failures);
    return g_failures ? 1 : 0;
}
