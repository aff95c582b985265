// Times the serial device control against a module on a pty, either played
// here (a scripted peer) or the module emulator: what one silent speed attempt
// of a scan costs, and one command round trip; and the look at the process
// table that every open of a port makes first. The emulator paces both ways
// (--pace-input), so its figures compare with the wire model of a real line:
// counters wire_ms (the model) and x_wire (measured mean / model).
//
// Each benchmark records the load average before and after it (load_before,
// load_after). A step that fails on a busy machine is suspect, not a fault of
// the control: it is tried once more and counted in "suspect".
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/load_watch.h"
#include "control/frame_codec.h"
#include "control/module_link.h"
#include "control/port_facts.h"
#include "control/serial_control.h"
#include "tests/support/emulator_process.h"
#include "tests/support/pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

double wireMs(size_t bytes, int baud) { return static_cast<double>(bytes) * 10'000.0 / baud; }

// Open at a speed and ask for the identity of a module that never answers:
// the step a scan repeats for every port and speed without a module.
void silentSpeedAttempts(benchmark::State& state, const std::string& devicePath) {
    ::setenv("ZD6AX_PORTS", ("COM1=" + devicePath).c_str(), 1);
    bench::LoadWatch watch(state, "control_bench");
    SerialControl control;
    control.setPortNumber(1);
    const int baud = static_cast<int>(state.range(0));
    const std::string speed = std::to_string(baud);
    auto attempt = [&] {
        control.setPortOpen(false);
        control.setBaudRate(speed);
        control.setPortOpen(true);
        return control.RequestVersion(0) < 0;
    };
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!attempt() && !watch.retry("a silent module answered", attempt)) break;
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    control.setPortOpen(false);
    // The request's wire time and the control's reply window.
    const double model = wireMs(codec::encode(codec::Request{0, protocol::cmd::Identity, {0}}).size(), baud) +
                         static_cast<double>(ModuleLink::ReplyWindowMs);
    state.counters["wire_ms"] = model;
    if (state.iterations() > 0) state.counters["x_wire"] = totalMs / static_cast<double>(state.iterations()) / model;
}

void BM_SilentSpeedAttempt(benchmark::State& state) {
    PtyPeer peer;
    silentSpeedAttempts(state, peer.slavePath());
}

// Pin reads answered by a module that sends its reply at the line's pace.
void commandRoundTrips(benchmark::State& state, const std::string& devicePath) {
    ::setenv("ZD6AX_PORTS", ("COM1=" + devicePath).c_str(), 1);
    bench::LoadWatch watch(state, "control_bench");
    SerialControl control;
    control.setPortNumber(1);
    const int baud = static_cast<int>(state.range(0));
    control.setBaudRate(std::to_string(baud));
    control.setPortOpen(true);
    auto pinRead = [&] {
        const bool answered = control.SendCommand(protocol::cmd::PinRead, uint8_t{5}) != 0;
        QCoreApplication::processEvents();
        return answered;
    };
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!pinRead() && !watch.retry("no answer", pinRead)) break;
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    control.setPortOpen(false);
    // Both ways on the wire: the request, then the reply.
    const double model = wireMs(codec::encode(codec::Request{0, protocol::cmd::PinRead, {5}}).size() +
                                    codec::encode(codec::Reply{0, protocol::cmd::PinRead, 0, {1}}).size(),
                                baud);
    state.counters["wire_ms"] = model;
    if (state.iterations() > 0) state.counters["x_wire"] = totalMs / static_cast<double>(state.iterations()) / model;
}

void BM_CommandRoundTrip(benchmark::State& state) {
    PtyPeer peer;
    peer.setPaced(true);
    peer.answerAll({1});
    commandRoundTrips(state, peer.slavePath());
}

// The same two against the emulator, which only hears requests at its own
// speed and, like a real line, only once they have crossed it.
std::unique_ptr<EmulatorProcess> emulatorFor(benchmark::State& state, std::vector<std::string> extra) {
    std::vector<std::string> args{"--speed", std::to_string(state.range(0)), "--pace-input"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto emulator = std::make_unique<EmulatorProcess>(TARVOLIN_EMULATOR_BINARY, std::move(args));
    if (!emulator->start()) {
        state.SkipWithError("emulator did not start");
        return nullptr;
    }
    return emulator;
}

void BM_EmulatorSilentSpeedAttempt(benchmark::State& state) {
    if (auto emulator = emulatorFor(state, {"--silent"})) silentSpeedAttempts(state, emulator->slavePath());
}

void BM_EmulatorCommandRoundTrip(benchmark::State& state) {
    if (auto emulator = emulatorFor(state, {})) commandRoundTrips(state, emulator->slavePath());
}

// Whether another process holds a free pty: one look at every process's
// open files, as each open of a port makes it. Counter "processes": how
// many the machine had.
void BM_PortUseOfAFreePort(benchmark::State& state) {
    PtyPeer peer;
    bench::LoadWatch watch(state, "control_bench");
    const SystemRoots roots;
    for (auto _ : state) {
        if (portUse(peer.slavePath(), roots).taken()) {
            state.SkipWithError("the test's own pty is held by another process");
            break;
        }
    }
    double processes = 0;
    if (DIR* proc = ::opendir(roots.proc.c_str())) {
        while (const dirent* entry = ::readdir(proc)) processes += entry->d_name[0] >= '1' && entry->d_name[0] <= '9';
        ::closedir(proc);
    }
    state.counters["processes"] = processes;
}

BENCHMARK(BM_PortUseOfAFreePort)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SilentSpeedAttempt)->Arg(9600)->Arg(19200)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandRoundTrip)->Arg(9600)->Arg(19200)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatorSilentSpeedAttempt)->Arg(9600)->Arg(19200)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatorCommandRoundTrip)->Arg(9600)->Arg(19200)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Nothing is listed before a benchmark names its own pty.
    ::setenv("ZD6AX_PORTS", "", 1);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::runWithLoad();
    ::benchmark::Shutdown();
    return 0;
}
