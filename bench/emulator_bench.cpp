// Round trips through the emulator's pty at each speed: how soon its reply
// starts after the request has gone, and how long the reply takes on the line.
#include <benchmark/benchmark.h>

#include "control/frame_codec.h"
#include "emulator/emulator_process.h"
#include "emulator/pty_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void roundTrip(benchmark::State& state, uint8_t cmd, std::vector<uint8_t> data) {
    const int baud = static_cast<int>(state.range(0));
    EmulatorProcess emu(TARVOLIN_EMULATOR_BINARY, {"--speed", std::to_string(baud)});
    PtyClient client;
    if (!emu.start() || !client.open(emu.slavePath(), baud)) {
        state.SkipWithError("emulator did not start");
        return;
    }
    double first = 0, last = 0, worstFirst = 0;
    size_t frameBytes = 0;
    uint8_t seq = 0;
    for (auto _ : state) {
        const auto sent = Clock::now();
        client.send(codec::encode(codec::Request{seq++, cmd, data}));
        auto body = client.readBody(std::chrono::milliseconds(1000));
        if (!body) {
            state.SkipWithError("no reply");
            return;
        }
        frameBytes = body->size() + codec::FrameOverhead;
        const double f = ms(client.firstByteAt() - sent);
        first += f;
        last += ms(client.lastByteAt() - sent);
        worstFirst = std::max(worstFirst, f);
        state.SetIterationTime(std::chrono::duration<double>(client.lastByteAt() - sent).count());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["first_byte_ms"] = first / n;
    state.counters["worst_first_ms"] = worstFirst;
    state.counters["last_byte_ms"] = last / n;
    state.counters["reply_bytes"] = static_cast<double>(frameBytes);
    state.counters["wire_ms"] = static_cast<double>(frameBytes) * 10'000.0 / baud;
}

void BM_PinRead(benchmark::State& s) { roundTrip(s, codec::cmd::PinRead, {4}); }
void BM_Identity(benchmark::State& s) { roundTrip(s, codec::cmd::Identity, {0}); }

}  // namespace

BENCHMARK(BM_PinRead)->Arg(9600)->Arg(19200)->Arg(38400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_Identity)->Arg(9600)->Arg(19200)->Arg(38400)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

BENCHMARK_MAIN();
