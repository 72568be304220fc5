// The room evaluation (broadband and eight octave bands) and the STI of a 3 s response at 48 kHz.

#include "room/room_evaluation.h"
#include "room/sti_calc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Synthesises one repeatable noisy decay and times the band evaluation and the STI on it, with the
// response built outside both timed loops.
constexpr int kFs = 48000;

std::vector<double> response() {
    std::vector<double> h(3 * kFs);
    // The xorshift steps below need a nonzero state, as zero would stay zero; the constant seed
    // gives both benchmarks the same noise.
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (std::size_t k = 0; k < h.size(); ++k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double u = static_cast<double>(state >> 11) * 0x1p-53 * 2.0 - 1.0;
        // The decay loses 60 dB per second: after one second 0.3 has fallen to 3e-4, level with
        // the steady noise floor.
        h[k] = 0.3 * u * std::pow(10.0, -3.0 * static_cast<double>(k) / kFs) + 3e-4 * u;
    }
    // A single peak at 10 ms, well above the noise, which stays within 0.3003.
    h[480] = 1.0;
    return h;
}

quorvel::TMessInfo header(std::size_t n) {
    quorvel::TMessInfo info = quorvel::EmptyMessInfo();
    info.Count = static_cast<std::int32_t>(n);
    info.SampleRate = kFs;
    return info;
}

void RoomBands(benchmark::State& state) {
    const std::vector<double> h = response();
    quorvel::TRoomEvaluation evaluation;
    // Loaded once before the loop, so only CalculateBands is timed.
    evaluation.SetImpulseResponse(h, nullptr, header(h.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluation.CalculateBands());
}
BENCHMARK(RoomBands)->Unit(benchmark::kMillisecond);

void Sti(benchmark::State& state) {
    const std::vector<double> h = response();
    quorvel::TSTICalc sti;
    for (auto _ : state)
        benchmark::DoNotOptimize(sti.CalculateSTI(h, header(h.size())));
}
BENCHMARK(Sti)->Unit(benchmark::kMillisecond);

} // namespace
