// Robustness soak: the whole panel (real window offscreen, real clicks, the
// real serial control) against an emulated module whose line goes bad in
// every way the emulator offers: noise bursts, garbled replies, answers late
// beyond the reply deadline, silence, refusals, interrupt floods, and the
// module killed and started again. A bounded run of operations; each one must
// return within its deadline, and once the line is clean again a scan must
// find the module.
//
//   fault_soak [--ops N] [--seconds S] [--seed K] [--stretch F]
//
// --stretch F runs the control's deadlines F times slower than real time, so
// that an emulator a loaded machine holds up still answers in time; the
// short run among the tests takes 5, which keeps a reply 400 ms late beyond
// the deadline.
//
// Exit code 0 when nothing hung and the panel recovered; failures seen on the
// way (red rows, warning boxes) are counted, as the panel's way of reporting
// a bad line, not as errors.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/stretched_clock.h"
#include "tests/support/panel_rig.h"

namespace {

using e2e::PanelRig;
namespace colour = platform::colour;

const std::vector<std::string> ModuleArgs{"--model", "FWR-K0941", "--speed", "19200"};
const std::string Found = "Tarvolin - TKV350A On COM1";
// Far beyond what any operation needs on a clean line (a scan of one port
// takes under 0.3 s), so that only a real hang crosses it.
constexpr double ScanDeadlineMs = 15000;
constexpr double OperationDeadlineMs = 5000;

enum class Op { Read, PinBox, Description, Toggle, Scan };
const char* name(Op op) {
    switch (op) {
        case Op::Read: return "Read pass";
        case Op::PinBox: return "pin box click";
        case Op::Description: return "description click";
        case Op::Toggle: return "auto-mode toggle";
        case Op::Scan: return "auto scan";
    }
    return "?";
}

struct OpStats {
    int count = 0;
    int redRows = 0;     // rows that ended red
    int failedOps = 0;   // operations with at least one red row or a box
    double maxMs = 0;
    double totalMs = 0;
};

void settle(PanelRig& rig, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    rig.drainOutput();
}

int redRows(frmMain& form, int first, int last) {
    int red = 0;
    for (int i = first; i <= last; ++i)
        if (form.chkPIO(static_cast<int16_t>(i)).backColor() == colour::Red) ++red;
    return red;
}

class Soak {
public:
    Soak(unsigned seed, int stretch) : m_random(seed), m_stretch(stretch) {}

    // Empty when the first scan found the module, otherwise why not.
    std::string start() {
        if (!m_rig.addModule(1, ModuleArgs)) return "the module did not start";
        m_rig.createPanel(m_stretch > 1 ? std::make_unique<StretchedClock>(m_stretch) : nullptr);
        m_boxes = std::make_unique<e2e::ModalBoxAnswerer>(m_rig, 2);
        m_rig.clickAutoScan();
        if (m_rig.caption() == QString::fromStdString(Found)) return {};
        std::string why = "the first scan did not find the module: ";
        return why += captionNow();
    }

    // One fault on the line (or none), then one operation of the user.
    void step() {
        if (pick(2) == 0) fault();
        operate();
        settle(m_rig, 5 + pick(30));
    }

    // The line clean again, the module running; a scan must find it. Empty
    // when it did, otherwise what went wrong.
    std::string recover() {
        if (!m_alive && !restart()) return "the module could not be started again";
        for (const char* command : {"silent off", "garble off", "refuse off", "late 0"})
            m_rig.module(1).command(command);
        // The emulator takes its commands in order: once it has confirmed
        // the last one, all are in force.
        if (!m_rig.module(1).waitForLine("LATE 0", EmulatorProcess::Ms(5000)))
            return "the module did not confirm the clean-line commands within 5 s";
        settle(m_rig, 200);  // lets the last noise and late replies go by
        const size_t boxes = m_boxes->seen().size();
        QElapsedTimer timer;
        timer.start();
        m_rig.clickAutoScan();
        m_recoveryMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::string wrong;
        auto add = [&](const std::string& what) {
            if (!wrong.empty()) wrong += "; ";
            wrong += what;
        };
        if (m_boxes->seen().size() != boxes) add("the scan ended at the warning box");
        if (m_rig.caption() != QString::fromStdString(Found)) add(captionNow());
        if (!m_rig.control().PortOpen()) add("the port is closed");
        if (const int red = redRows(m_rig.form(), 0, 11)) add(std::to_string(red) + " rows red after the scan");
        return wrong;
    }

    void report(double wallSeconds, const std::string& recoveryFault) const {
        int ops = 0, red = 0, failed = 0;
        double maxMs = 0;
        std::string slowest;
        std::printf("%-20s %6s %9s %10s %10s %10s\n", "operation", "n", "red rows", "failed ops", "mean ms",
                    "max ms");
        for (const auto& [op, s] : m_stats) {
            std::printf("%-20s %6d %9d %10d %10.1f %10.1f\n", name(op), s.count, s.redRows, s.failedOps,
                        s.count ? s.totalMs / s.count : 0.0, s.maxMs);
            ops += s.count;
            red += s.redRows;
            failed += s.failedOps;
            if (s.maxMs > maxMs) maxMs = s.maxMs, slowest = name(op);
        }
        std::printf("\n%d operations in %.1f s; %d red rows, %d operations failed, %zu warning boxes\n", ops,
                    wallSeconds, red, failed, m_boxes->seen().size());
        std::printf("longest operation: %.1f ms (%s); over the deadline: %d\n", maxMs, slowest.c_str(),
                    m_overDeadline);
        std::printf("faults applied:");
        for (const auto& [fault, n] : m_faults) std::printf(" %s=%d", fault.c_str(), n);
        std::printf("\nrecovery scan: %s in %.1f ms\n", recoveryFault.empty() ? "found the module" : "FAILED",
                    m_recoveryMs);
    }

    int overDeadline() const { return m_overDeadline; }

private:
    std::string captionNow() {
        // Built by appending (see the note on GCC's warnings in CMakeLists.txt).
        std::string text = "the caption reads \"";
        text += m_rig.caption().toStdString();
        text += '"';
        return text;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    void command(const std::string& fault, const std::string& line) {
        ++m_faults[fault];
        m_rig.module(1).command(line);
    }

    bool restart() {
        m_alive = m_rig.addModule(1, ModuleArgs) != nullptr;
        if (!m_alive) std::fprintf(stderr, "fault_soak: the module did not start again\n");
        return m_alive;
    }

    void fault() {
        if (!m_alive) {
            // A dead module comes back after a few operations.
            if (pick(3) == 0) {
                ++m_faults["restart"];
                restart();
            }
            return;
        }
        switch (pick(9)) {
            // Mostly short bursts; now and then one that lasts about a second.
            case 0: command("noise", "noise " + std::to_string(pick(5) ? 20 + pick(600) : 2000)); break;
            case 1: command("garble", pick(2) ? "garble on" : "garble off"); break;
            // 15 ms still makes the deadline; the others never do.
            case 2: command("late", "late " + std::to_string(std::vector<int>{0, 15, 45, 120, 400}[pick(5)])); break;
            case 3: command("silent", pick(2) ? "silent on" : "silent off"); break;
            case 4: command("refuse", pick(2) ? "refuse on" : "refuse off"); break;
            case 5:
                ++m_faults["irq flood"];
                for (int i = 0; i < 8; ++i) m_rig.module(1).command("irq " + std::to_string(pick(12)));
                break;
            case 6:
                if (pick(4) == 0) {
                    ++m_faults["kill"];
                    m_rig.killModule(1);
                    m_alive = false;
                }
                break;
            case 7:
                ++m_faults["drive"];
                m_rig.module(1).command("drive " + std::to_string(pick(12)) + " " +
                                        std::vector<std::string>{"0", "1", "none"}[pick(3)]);
                break;
            default:
                ++m_faults["clean"];
                for (const char* c : {"silent off", "garble off", "refuse off", "late 0"}) m_rig.module(1).command(c);
                break;
        }
    }

    void operate() {
        const int roll = pick(20);
        const Op op = roll < 6 ? Op::Read : roll < 11 ? Op::PinBox : roll < 14 ? Op::Description
                                                      : roll < 16 ? Op::Toggle : Op::Scan;
        const int row = pick(12);
        const size_t boxesBefore = m_boxes->seen().size();
        QElapsedTimer timer;
        timer.start();
        switch (op) {
            case Op::Read: m_rig.clickRead(); break;
            case Op::PinBox: m_rig.clickPinBox(row); break;
            case Op::Description: m_rig.clickDescription(row); break;
            case Op::Toggle: m_rig.clickAutoModeToggle(); break;
            case Op::Scan: m_rig.clickAutoScan(); break;
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;

        OpStats& s = m_stats[op];
        ++s.count;
        s.totalMs += ms;
        s.maxMs = std::max(s.maxMs, ms);
        if (ms > (op == Op::Scan ? ScanDeadlineMs : OperationDeadlineMs)) {
            ++m_overDeadline;
            std::fprintf(stderr, "fault_soak: %s took %.0f ms\n", name(op), ms);
        }
        int red = 0;
        bool failed = false;
        switch (op) {
            case Op::Read: red = redRows(m_rig.form(), 0, 11); break;
            case Op::PinBox:
            case Op::Description: red = redRows(m_rig.form(), row, row); break;
            case Op::Toggle: break;  // its result is not shown anywhere
            case Op::Scan:
                failed = m_boxes->seen().size() != boxesBefore;
                if (!failed) red = redRows(m_rig.form(), 0, 11);
                break;
        }
        s.redRows += red;
        if (failed || red > 0) ++s.failedOps;
    }

    PanelRig m_rig;
    std::unique_ptr<e2e::ModalBoxAnswerer> m_boxes;
    std::mt19937 m_random;
    bool m_alive = true;
    std::map<Op, OpStats> m_stats;
    std::map<std::string, int> m_faults;
    int m_overDeadline = 0;
    double m_recoveryMs = 0;
    int m_stretch;
};

}  // namespace

int main(int argc, char* argv[]) {
    int ops = 200;
    double seconds = 60;
    unsigned seed = 1;
    int stretch = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--ops")) ops = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--seed")) seed = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (!std::strcmp(argv[i], "--stretch")) stretch = std::max(1, std::atoi(argv[i + 1]));
    }
    // Nothing is listed before the soak names its own link.
    qputenv("ZD6AX_PORTS", "");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Each line as it is printed, so that a run cut short by a time limit
    // still shows how far it got.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    Soak soak(seed, stretch);
    if (const std::string fault = soak.start(); !fault.empty()) {
        std::fprintf(stderr, "fault_soak: FAILED: %s\n", fault.c_str());
        return 2;
    }
    std::printf("fault_soak: seed %u, up to %d operations or %.0f s\n", seed, ops, seconds);
    QElapsedTimer wall;
    wall.start();
    int done = 0;
    while (done < ops && wall.elapsed() < seconds * 1000) {
        soak.step();
        ++done;
    }
    const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000;
    const std::string recoveryFault = soak.recover();
    soak.report(wallSeconds, recoveryFault);
    // What failed, last, where a failing run's output ends.
    if (!recoveryFault.empty())
        std::fprintf(stderr, "fault_soak: FAILED: the panel did not recover: %s\n", recoveryFault.c_str());
    if (soak.overDeadline() > 0)
        std::fprintf(stderr, "fault_soak: FAILED: %d operations took longer than their deadline (listed above)\n",
                     soak.overDeadline());
    return recoveryFault.empty() && soak.overDeadline() == 0 ? 0 : 1;
}
