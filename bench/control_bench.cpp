// Times the serial device control against a module on a pty, either played
// here (a scripted peer) or the module emulator: what one silent speed attempt
// of a scan costs, and one command round trip.
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "control/serial_control.h"
#include "emulator/emulator_process.h"
#include "tests/control/pty_peer.h"

namespace {

// Open at a speed and ask for the identity of a module that never answers:
// the step a scan repeats for every port and speed without a module.
void silentSpeedAttempts(benchmark::State& state, const std::string& devicePath) {
    ::setenv("ZD6AX_PORTS", ("COM1=" + devicePath).c_str(), 1);
    SerialControl control;
    control.setPortNumber(1);
    const std::string speed = std::to_string(state.range(0));
    for (auto _ : state) {
        control.setPortOpen(false);
        control.setBaudRate(speed);
        control.setPortOpen(true);
        if (control.RequestVersion(0) >= 0) state.SkipWithError("a silent module answered");
    }
    control.setPortOpen(false);
}

void BM_SilentSpeedAttempt(benchmark::State& state) {
    PtyPeer peer;
    silentSpeedAttempts(state, peer.slavePath());
}

// Pin reads answered by a module that sends its reply at the line's pace.
void commandRoundTrips(benchmark::State& state, const std::string& devicePath) {
    ::setenv("ZD6AX_PORTS", ("COM1=" + devicePath).c_str(), 1);
    SerialControl control;
    control.setPortNumber(1);
    control.setBaudRate(std::to_string(state.range(0)));
    control.setPortOpen(true);
    for (auto _ : state) {
        if (control.SendCommand(18, uint8_t{5}) == 0) state.SkipWithError("no answer");
        QCoreApplication::processEvents();
    }
    control.setPortOpen(false);
}

void BM_CommandRoundTrip(benchmark::State& state) {
    PtyPeer peer;
    peer.setPaced(true);
    peer.answerAll({1});
    commandRoundTrips(state, peer.slavePath());
}

// The same two against the emulator, which paces its replies at the line's
// speed and only hears requests at its own speed.
void BM_EmulatorSilentSpeedAttempt(benchmark::State& state) {
    EmulatorProcess emulator(TARVOLIN_EMULATOR_BINARY, {"--speed", std::to_string(state.range(0)), "--silent"});
    if (!emulator.start()) return state.SkipWithError("emulator did not start");
    silentSpeedAttempts(state, emulator.slavePath());
}

void BM_EmulatorCommandRoundTrip(benchmark::State& state) {
    EmulatorProcess emulator(TARVOLIN_EMULATOR_BINARY, {"--speed", std::to_string(state.range(0))});
    if (!emulator.start()) return state.SkipWithError("emulator did not start");
    commandRoundTrips(state, emulator.slavePath());
}

BENCHMARK(BM_SilentSpeedAttempt)->Arg(9600)->Arg(19200)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandRoundTrip)->Arg(9600)->Arg(19200)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatorSilentSpeedAttempt)->Arg(9600)->Arg(19200)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmulatorCommandRoundTrip)->Arg(9600)->Arg(19200)->Arg(38400)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
