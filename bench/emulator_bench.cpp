// Round trips through the emulator's pty at each speed, with and without
// --pace-input: how soon its reply starts after the request has gone, and how
// long the reply takes on the line. Paced, the reply cannot start before the
// request's own wire time (request_wire_ms) plus one byte.
#include <benchmark/benchmark.h>

#include "bench/load_watch.h"
#include "control/frame_codec.h"
#include "tests/support/emulator_process.h"
#include "tests/support/pty_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One emulator and one open client serve the whole run, so process start and port setup stay out
// of the measured times.
void roundTrip(benchmark::State& state, uint8_t cmd, std::vector<uint8_t> data) {
    const int baud = static_cast<int>(state.range(0));
    const bool paced = state.range(1) != 0;
    std::vector<std::string> args{"--speed", std::to_string(baud)};
    if (paced) args.push_back("--pace-input");
    EmulatorProcess emu(TARVOLIN_EMULATOR_BINARY, args);
    PtyClient client;
    if (!emu.start() || !client.open(emu.slavePath(), baud)) {
        state.SkipWithError("emulator did not start");
        return;
    }
    // Declared after the emulator and the client, so it is destroyed before them: load_after is
    // read while the emulator is still up.
    bench::LoadWatch watch(state, "emulator_bench");
    double first = 0, last = 0, worstFirst = 0;
    size_t frameBytes = 0;
    uint8_t seq = 0;
    // Only the size of this frame is used, for request_wire_ms; the loop encodes its own requests
    // with a running seq.
    const std::vector<uint8_t> request = codec::encode(codec::Request{0, cmd, data});
    for (auto _ : state) {
        Clock::time_point sent;
        std::optional<std::vector<uint8_t>> body;
        // A retry runs this again and overwrites sent and body, so the times below cover only the
        // exchange that was answered. The retry also takes the next seq.
        auto exchange = [&] {
            sent = Clock::now();
            client.send(codec::encode(codec::Request{seq++, cmd, data}));
            body = client.readBody(std::chrono::milliseconds(1000));
            return body.has_value();
        };
        // retry has already marked the run as failed when it returns false, so leaving here skips
        // the averages.
        if (!exchange() && !watch.retry("no reply", exchange)) return;
        // The body comes without its framing; adding the overhead gives the bytes that crossed the
        // line.
        frameBytes = body->size() + codec::FrameOverhead;
        const double f = ms(client.firstByteAt() - sent);
        first += f;
        last += ms(client.lastByteAt() - sent);
        worstFirst = std::max(worstFirst, f);
        // Manual time is in seconds, unlike the counters, and runs from just before the send to
        // the reply's last byte.
        state.SetIterationTime(std::chrono::duration<double>(client.lastByteAt() - sent).count());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_byte_ms"] = first / n;
    state.counters["worst_first_ms"] = worstFirst;
    state.counters["last_byte_ms"] = last / n;
    state.counters["reply_bytes"] = static_cast<double>(frameBytes);
    // Ten bit times per byte, in milliseconds: 12 bytes at 9600 baud take 12 * 10000 / 9600 = 12.5
    // ms.
    state.counters["request_wire_ms"] = static_cast<double>(request.size()) * 10'000.0 / baud;
    state.counters["wire_ms"] = static_cast<double>(frameBytes) * 10'000.0 / baud;
}

void BM_PinRead(benchmark::State& s) { roundTrip(s, protocol::cmd::PinRead, {4}); }
void BM_Identity(benchmark::State& s) { roundTrip(s, protocol::cmd::Identity, {0}); }

// Three speeds times two pacing modes give six runs; roundTrip reads them by position, baud as
// range(0) and pacing as range(1).
void speedsAndPacing(benchmark::internal::Benchmark* b) {
    b->ArgNames({"baud", "pace_input"})->ArgsProduct({{9600, 19200, 38400}, {0, 1}});
}

}  // namespace

// The fixed count makes worst_first_ms a maximum over equally many exchanges at each speed.
BENCHMARK(BM_PinRead)->Apply(speedsAndPacing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_Identity)->Apply(speedsAndPacing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::runWithLoad();
    benchmark::Shutdown();
    return 0;
}
