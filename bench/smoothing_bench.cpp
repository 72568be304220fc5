// Fractional-octave smoothing of a linear spectrum.

#include "dsp/smoothing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// The input comes from closed formulas, so each run smooths the same numbers: the real part swings
// between 0 and 2 about every 628 bins, the imaginary part between -1 and 1 about every 2094.
std::vector<quorvel::TComplex> spectrum(std::size_t bins) {
    std::vector<quorvel::TComplex> s(bins);
    for (std::size_t i = 0; i < bins; ++i)
        s[i] = {1.0 + std::sin(0.01 * static_cast<double>(i)),
                std::cos(0.003 * static_cast<double>(i))};
    return s;
}

// 1/3 octave (a = 4) over 4096 to 65536 bins.
void ThirdOctaveSpectrum(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const std::vector<quorvel::TComplex> source = spectrum(static_cast<std::size_t>(n));
    // Allocated before the loop, so the timing covers the smoothing alone.
    std::vector<quorvel::TComplex> destination(source.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::SmoothLinearSpectrum(source, destination, n, 0, 4));
    state.SetComplexityN(n);
}
// Doubling gives 4096, 8192, 16384, 32768 and 65536 bins; the linear fit uses the n passed to
// SetComplexityN.
BENCHMARK(ThirdOctaveSpectrum)
    ->RangeMultiplier(2)
    ->Range(4096, 65536)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// The window width does not change the cost: 1/12 octave to 1 octave at 65536 bins.
void WindowWidthAt65536(benchmark::State& state) {
    const int n = 65536;
    const std::vector<quorvel::TComplex> source = spectrum(n);
    std::vector<quorvel::TComplex> destination(source.size());
    // The width counts twelfths of an octave: 1 is 1/12 octave, 4 is 1/3 and 12 a full octave.
    const auto a = static_cast<double>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::SmoothLinearSpectrum(source, destination, n, 0, a));
}
BENCHMARK(WindowWidthAt65536)->Arg(1)->Arg(4)->Arg(12)->Unit(benchmark::kMicrosecond);

} // namespace
