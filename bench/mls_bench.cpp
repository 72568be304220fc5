// Impulse responses from a recorded period: the MLS deconvolution (permutation and fast Hadamard
// transform, orders 14 to 20) and the MIR calculators (spectral division, 2^16 and 2^19 points),
// beside a circular cross-correlation of the same length through FFTW's real plans
// (FFTW_MEASURE):
//   FftwCorrelation         forward transforms of both blocks, product with the conjugate,
//                           inverse transform: the correlation from scratch;
//   FftwCorrelationKnownRef the same with the reference's spectrum made once outside the timing
//                           (what a correlation against a fixed sequence needs per period).
// Every call works on fresh copies of its inputs where the routine overwrites them, so each
// iteration does the same work.

#include "dsp/impulse_response.h"
#include "dsp/mls.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<double> testBlock(std::size_t n, std::uint64_t seed) {
    std::vector<double> block(n);
    std::uint64_t state = seed;
    for (double& s : block) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        s = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    }
    return block;
}

void BM_MlsDeconvolve(benchmark::State& state) {
    const auto order = static_cast<std::uint32_t>(state.range(0));
    const std::size_t p = (std::size_t{1} << order) - 1;
    const std::vector<double> response = testBlock(p, order);
    std::vector<double> output(p);
    for (auto _ : state) {
        quorvel::MlsDeconvolve(order, response, output);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CalculateMir(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::vector<double> response = testBlock(n, 1);
    const std::vector<double> reference = testBlock(n, 2);
    std::vector<double> output(n);
    for (auto _ : state) {
        quorvel::CalculateMir(response, reference, output, n, 200);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CalculateMirFast(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> response = testBlock(n, 1);
    const std::vector<double> reference = testBlock(n, 2);
    std::vector<double> work(n), output(n);
    for (auto _ : state) {
        std::memcpy(work.data(), response.data(), n * sizeof(double));
        quorvel::CalculateMirFast(work, reference, output, 200, std::chrono::milliseconds{0}, 0);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// FFTW's arrays and plans for a correlation of n points.
class FftwCorrelation {
public:
    explicit FftwCorrelation(std::size_t n)
        : n_(n), x_(fftw_alloc_real(n)), y_(fftw_alloc_real(n)), out_(fftw_alloc_real(n)),
          sx_(fftw_alloc_complex(n / 2 + 1)), sy_(fftw_alloc_complex(n / 2 + 1)) {
        const int size = static_cast<int>(n);
        forwardX_ = fftw_plan_dft_r2c_1d(size, x_, sx_, FFTW_MEASURE);
        forwardY_ = fftw_plan_dft_r2c_1d(size, y_, sy_, FFTW_MEASURE);
        inverse_ = fftw_plan_dft_c2r_1d(size, sx_, out_, FFTW_MEASURE);
    }
    ~FftwCorrelation() {
        fftw_destroy_plan(forwardX_);
        fftw_destroy_plan(forwardY_);
        fftw_destroy_plan(inverse_);
        fftw_free(x_);
        fftw_free(y_);
        fftw_free(out_);
        fftw_free(sx_);
        fftw_free(sy_);
    }
    FftwCorrelation(const FftwCorrelation&) = delete;
    FftwCorrelation& operator=(const FftwCorrelation&) = delete;

    void SetBlocks(const std::vector<double>& x, const std::vector<double>& y) {
        std::memcpy(x_, x.data(), n_ * sizeof(double));
        std::memcpy(y_, y.data(), n_ * sizeof(double));
    }
    void TransformReference() { fftw_execute(forwardY_); }
    // Forward transform of x (the reference's spectrum must be there), product with the
    // conjugate of the reference's spectrum, inverse transform.
    void Correlate() {
        fftw_execute(forwardX_);
        for (std::size_t k = 0; k <= n_ / 2; ++k) {
            const std::complex<double> a(sx_[k][0], sx_[k][1]);
            const std::complex<double> b(sy_[k][0], -sy_[k][1]);
            const std::complex<double> c = a * b;
            sx_[k][0] = c.real();
            sx_[k][1] = c.imag();
        }
        fftw_execute(inverse_);
    }
    const double* Output() const { return out_; }

private:
    std::size_t n_;
    double* x_;
    double* y_;
    double* out_;
    fftw_complex* sx_;
    fftw_complex* sy_;
    fftw_plan forwardX_;
    fftw_plan forwardY_;
    fftw_plan inverse_;
};

void fftwCorrelation(benchmark::State& state, bool knownReference) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> x = testBlock(n, 1);
    const std::vector<double> y = testBlock(n, 2);
    FftwCorrelation c(n);
    c.SetBlocks(x, y);
    c.TransformReference();
    for (auto _ : state) {
        // The real-to-complex plan keeps its input, so nothing needs copying back.
        if (!knownReference) c.TransformReference();
        c.Correlate();
        benchmark::DoNotOptimize(c.Output());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FftwCorrelation(benchmark::State& state) {
    fftwCorrelation(state, false);
}
void BM_FftwCorrelationKnownRef(benchmark::State& state) {
    fftwCorrelation(state, true);
}

} // namespace

BENCHMARK(BM_MlsDeconvolve)->DenseRange(14, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftwCorrelation)
    ->RangeMultiplier(2)
    ->Range(1 << 14, 1 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftwCorrelationKnownRef)
    ->RangeMultiplier(2)
    ->Range(1 << 14, 1 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalculateMir)->Arg(1 << 16)->Arg(1 << 19)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalculateMirFast)->Arg(1 << 16)->Arg(1 << 19)->Unit(benchmark::kMicrosecond);
