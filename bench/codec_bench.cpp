// Throughput of the frame decoder on clean frames and on hostile noise; the
// per-byte cost must stay flat whatever the line carries.
#include <benchmark/benchmark.h>

#include <random>

#include "control/frame_codec.h"

namespace {

std::vector<uint8_t> cleanFrames(size_t size) {
    std::vector<uint8_t> out;
    uint8_t seq = 0;
    while (out.size() < size) {
        auto f = codec::encode(codec::Reply{seq++, protocol::cmd::PinRead, 0, {1}});
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::vector<uint8_t> randomNoise(size_t size) {
    std::mt19937 rng(42);
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Every other byte opens an attempt of the longest LEN, which fails only on
// its CRC 83 bytes later: the worst case for rescanning.
std::vector<uint8_t> longestAttempts(size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = (i % 2 == 0) ? 0x7E : 80;
    return out;
}

void decode(benchmark::State& state, const std::vector<uint8_t>& input) {
    for (auto _ : state) {
        codec::FrameDecoder d;
        d.feed(input, 0);
        size_t frames = 0;
        while (d.next()) ++frames;
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

void BM_DecodeCleanFrames(benchmark::State& s) { decode(s, cleanFrames(static_cast<size_t>(s.range(0)))); }
void BM_DecodeRandomNoise(benchmark::State& s) { decode(s, randomNoise(static_cast<size_t>(s.range(0)))); }
void BM_DecodeLongestAttempts(benchmark::State& s) { decode(s, longestAttempts(static_cast<size_t>(s.range(0)))); }

}  // namespace

BENCHMARK(BM_DecodeCleanFrames)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_DecodeRandomNoise)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 20);
BENCHMARK(BM_DecodeLongestAttempts)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 20);

BENCHMARK_MAIN();
