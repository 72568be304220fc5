// The level meters' share of an idle program: the main window reads every captured buffer into
// its meters whether or not anything is measured. Each iteration is one second of 48 kHz audio in
// buffers of 2000 frames: the weighting filters alone, and a meter's whole pass (peaks, mean
// squares, the weighting of the reference channel and the running window).
#include "app/level_meter.h"
#include "dsp/weighting_filter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace quorvel {
namespace {

constexpr int kRate = 48000;
constexpr int kBuffer = 2000;

std::vector<double> noiseLikeSignal() {
    std::vector<double> v(static_cast<std::size_t>(kRate));
    for (int i = 0; i < kRate; ++i)
        v[i] = 0.01 * std::sin(2.0 * std::numbers::pi * 997.0 * i / kRate) +
               0.001 * std::sin(2.0 * std::numbers::pi * 61.0 * i / kRate);
    return v;
}

// range(0): 1 = A weighting, 2 = C weighting; range(1): the filter's rate (48000 is the fixed
// filter, any other the designed one).
void WeightingFilter(benchmark::State& state) {
    const auto input = noiseLikeSignal();
    std::vector<double> work(kBuffer);
    TdBFilter filter(static_cast<std::uint32_t>(state.range(1)));
    for (auto _ : state) {
        for (int at = 0; at + kBuffer <= kRate; at += kBuffer) {
            std::copy(input.begin() + at, input.begin() + at + kBuffer, work.begin());
            if (state.range(0) == 1)
                filter.FilterA(std::span<double>(work), kBuffer);
            else
                filter.FilterC(std::span<double>(work), kBuffer);
        }
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(WeightingFilter)
    ->ArgNames({"filter", "rate"})
    ->Args({1, 48000})
    ->Args({1, 44100})
    ->Args({2, 48000})
    ->Args({2, 44100})
    ->Unit(benchmark::kMicrosecond);

// range(0): the meter's filter mode (0 linear, 1 A, 2 C).
void MeterPass(benchmark::State& state) {
    const auto input = noiseLikeSignal();
    LevelMeterSettings settings;
    settings.FilterModeVU = static_cast<int>(state.range(0));
    TLevelMeter meter;
    meter.ApplySettings(settings, kRate);
    TdBFilter filter(kRate);
    for (auto _ : state) {
        for (int at = 0; at + kBuffer <= kRate; at += kBuffer) {
            const LevelReading r = meter.Process(&input[at], &input[at], kBuffer, kRate, &filter);
            benchmark::DoNotOptimize(r);
        }
    }
}
BENCHMARK(MeterPass)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quorvel
