// Room decay evaluation of one impulse response: the Schroeder curve build and all values.

#include "dsp/room_decay.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kFs = 48000;

// Exponentially decaying noise (T = 1 s) after a direct sound, over a noise floor 60 dB down.
std::vector<double> response(std::int64_t samples) {
    std::vector<double> h(static_cast<std::size_t>(samples));
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) * 0x1p-53 * 2.0 - 1.0;
    };
    for (std::size_t k = 0; k < h.size(); ++k)
        h[k] = 0.5 * uniform() * std::pow(10.0, -3.0 * static_cast<double>(k) / kFs) +
               1.7e-3 * uniform();
    h[100] = 1.0;
    return h;
}

void BuildAndEvaluate(benchmark::State& state) {
    const std::vector<double> h = response(state.range(0));
    for (auto _ : state) {
        quorvel::TRaum room;
        room.Build(h, false, kFs);
        benchmark::DoNotOptimize(room.EDT() + room.T20() + room.T30() + room.D50() + room.D80() +
                                 room.C50() + room.C80() + room.CentreTime());
    }
    state.SetComplexityN(state.range(0));
}
// 1 s to 10 s at 48 kHz.
BENCHMARK(BuildAndEvaluate)
    ->Arg(48000)
    ->Arg(120000)
    ->Arg(240000)
    ->Arg(480000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BuildWithEnvelope(benchmark::State& state) {
    const std::vector<double> h = response(state.range(0));
    for (auto _ : state) {
        quorvel::TRaum room;
        room.Build(h, true, kFs);
        benchmark::DoNotOptimize(room.T30());
    }
}
BENCHMARK(BuildWithEnvelope)->Arg(480000)->Unit(benchmark::kMillisecond);

} // namespace
