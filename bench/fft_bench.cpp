// Real transforms of the program beside FFTW's real-to-complex and complex-to-real plans
// (FFTW_MEASURE) of the same sizes, in one process. Ours work in place on the packed order; the
// FFTW plans work out of place on their own aligned arrays.
//
// Both sides transform their arrays again and again without resetting them, so the values grow
// to infinity and then not-a-number after a few dozen rounds; that costs nothing extra on the
// vector units and keeps copies out of the timed loop.

#include "dsp/fft_plan.h"
#include "dsp/real_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<double> testBlock(std::size_t n) {
    std::vector<double> block(n);
    std::uint64_t state = n;
    for (double& s : block) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        s = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    }
    return block;
}

void countTransforms(benchmark::State& state, std::size_t transforms) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * transforms));
}

void BM_RealFft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> data = testBlock(n);
    quorvel::RealFft(data, static_cast<std::int32_t>(n)); // tables built outside the timing
    for (auto _ : state) {
        quorvel::RealFft(data, static_cast<std::int32_t>(n));
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    countTransforms(state, 1);
}

// RealFft on a narrower instruction set than the processor's widest, as on machines without it.
void realFftAtLevel(benchmark::State& state, quorvel::detail::FftKernelLevel level) {
    if (!quorvel::detail::SetFftKernelLevel(level)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    BM_RealFft(state);
    quorvel::detail::ResetFftKernelLevel();
}
void BM_RealFftAvx2(benchmark::State& state) {
    realFftAtLevel(state, quorvel::detail::FftKernelLevel::Avx2);
}
void BM_RealFftGeneric(benchmark::State& state) {
    realFftAtLevel(state, quorvel::detail::FftKernelLevel::Generic);
}

void BM_RealFftPair(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> a = testBlock(n), b = testBlock(n);
    quorvel::RealFftPair(a, b);
    for (auto _ : state) {
        quorvel::RealFftPair(a, b);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    countTransforms(state, 2);
}

void BM_InverseRealFft(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<double> data = testBlock(n);
    quorvel::InverseRealFft(data, static_cast<std::uint32_t>(n));
    for (auto _ : state) {
        quorvel::InverseRealFft(data, static_cast<std::uint32_t>(n));
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    countTransforms(state, 1);
}

// FFTW's arrays and plans for one size.
struct FftwReal {
    explicit FftwReal(std::size_t n)
        : size(n), real(fftw_alloc_real(n)), spectrum(fftw_alloc_complex(n / 2 + 1)) {
        const int count = static_cast<int>(n);
        forward = fftw_plan_dft_r2c_1d(count, real, spectrum, FFTW_MEASURE);
        backward = fftw_plan_dft_c2r_1d(count, spectrum, real, FFTW_MEASURE);
        const std::vector<double> block = testBlock(n);
        for (std::size_t i = 0; i < n; ++i)
            real[i] = block[i];
        fftw_execute(forward);
    }
    ~FftwReal() {
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
        fftw_free(real);
        fftw_free(spectrum);
    }
    FftwReal(const FftwReal&) = delete;
    FftwReal& operator=(const FftwReal&) = delete;

    std::size_t size;
    double* real;
    fftw_complex* spectrum;
    fftw_plan forward;
    fftw_plan backward;
};

void BM_FftwR2c(benchmark::State& state) {
    FftwReal fftw(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        fftw_execute(fftw.forward);
        benchmark::DoNotOptimize(fftw.spectrum);
        benchmark::ClobberMemory();
    }
    countTransforms(state, 1);
}

void BM_FftwR2cPair(benchmark::State& state) {
    FftwReal a(static_cast<std::size_t>(state.range(0)));
    FftwReal b(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        fftw_execute(a.forward);
        fftw_execute(b.forward);
        benchmark::DoNotOptimize(a.spectrum);
        benchmark::DoNotOptimize(b.spectrum);
        benchmark::ClobberMemory();
    }
    countTransforms(state, 2);
}

void BM_FftwC2r(benchmark::State& state) {
    FftwReal fftw(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        fftw_execute(fftw.backward);
        benchmark::DoNotOptimize(fftw.real);
        benchmark::ClobberMemory();
    }
    countTransforms(state, 1);
}

} // namespace

BENCHMARK(BM_RealFft)->RangeMultiplier(2)->Range(128, 65536);
BENCHMARK(BM_FftwR2c)->RangeMultiplier(2)->Range(128, 65536);
BENCHMARK(BM_RealFftAvx2)->RangeMultiplier(2)->Range(128, 65536);
BENCHMARK(BM_RealFftGeneric)->RangeMultiplier(2)->Range(128, 65536);
BENCHMARK(BM_RealFftPair)->RangeMultiplier(2)->Range(128, 65536);
BENCHMARK(BM_FftwR2cPair)->RangeMultiplier(2)->Range(128, 65536);
BENCHMARK(BM_InverseRealFft)->RangeMultiplier(2)->Range(128, 65536);
BENCHMARK(BM_FftwC2r)->RangeMultiplier(2)->Range(128, 65536);
