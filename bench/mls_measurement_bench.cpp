// From the end of a capture to the response the MLS window draws: what the measurement worker
// does with the captured blocks of one period (deconvolution of reference and measurement, peak
// search, the mean, the copy into the response buffer) and what the window then does before it
// paints (the display object's data with its peak and decay curve, and the vertices of the main
// view and of the overview strip). The painting itself (QPainter) is not part of it.
//
// MLS: order 16 (N = 65536) with the impulse check on. Sweep: a record of 2^18 samples (a sweep
// of 2^17) divided spectrally, rectangle window. 48 kHz.

#include "dsp/generator_tables.h"
#include "dsp/impulse_response.h"
#include "dsp/mls.h"
#include "dsp/window_functions.h"
#include "mls/ir_display.h"
#include "mls/measurement_run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace quorvel {
namespace {

constexpr int kRate = 48000;

std::int32_t peakIndex(std::span<const double> v) {
    return static_cast<std::int32_t>(
        std::max_element(v.begin(), v.end(),
                         [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
        v.begin());
}

// A captured block: the stimulus and a delayed, decaying copy of it.
void capture(std::vector<double>& ref, std::vector<double>& meas, std::span<const double> stim) {
    for (std::size_t i = 0; i < ref.size(); ++i)
        ref[i] = stim[i % stim.size()];
    for (std::size_t i = 0; i < meas.size(); ++i)
        meas[i] = i >= 120 ? 0.5 * ref[i - 120] + (i >= 300 ? 0.2 * ref[i - 300] : 0.0) : 0.0;
}

void display(std::span<const double> response, std::int32_t n) {
    TIRDisplay d;
    TMessInfo h = EmptyMessInfo();
    h.Count = n;
    h.SampleRate = kRate;
    h.DataType = kDataTimeSignal;
    d.SetData(response, h);
    std::vector<TCurveVertex> v;
    d.Curve(kIRLinear, 0, std::min(n, kIRPreRoll + kRate / 10), 1400, 600, v);
    benchmark::DoNotOptimize(v.data());
    d.Curve(kIRLinear, 0, n, 1400, 100, v);
    benchmark::DoNotOptimize(v.data());
}

void BM_CaptureToDisplay_Mls16(benchmark::State& state) {
    constexpr std::int32_t n = 65536;
    const std::vector<double> table = BuildGeneratorTable(0, 16, kRate, 0);
    std::vector<double> ref(2 * n), meas(2 * n), deconv(n), work(n), sum(n), ir(kIRBufferLength);
    capture(ref, meas, table);
    for (auto _ : state) {
        MlsDeconvolve(16, std::span<const double>(ref.data(), n), deconv);
        const std::int32_t p = peakIndex(std::span<const double>(deconv.data(), n - 2)) + 1;
        std::int32_t s = p - 1 - kIRPreRoll;
        s = ((s % (n - 1)) + (n - 1)) % (n - 1);
        MlsDeconvolve(16, std::span<const double>(meas.data() + s, n), work);
        work[n - 1] = 0.0;
        benchmark::DoNotOptimize(peakIndex(std::span<const double>(work.data(), n - 2)));
        for (std::int32_t i = 0; i < n; ++i)
            sum[i] = work[i];
        std::copy(sum.begin(), sum.end(), ir.begin());
        display(ir, n);
    }
}
BENCHMARK(BM_CaptureToDisplay_Mls16)->Unit(benchmark::kMillisecond);

void BM_CaptureToDisplay_Sweep(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    std::vector<double> stim(n, 0.0);
    double phase = 0.0, inc = 2.0 * 3.14159265358979 * 40.0 / kRate;
    const double ratio = std::pow(20000.0 / 40.0, 1.0 / (n / 2));
    for (std::int32_t i = 0; i < n / 2; ++i) {
        stim[i] = 0.5 * std::sin(phase);
        phase += inc;
        inc *= ratio;
    }
    std::vector<double> ref(n + kIRPreRoll), meas(n + kIRPreRoll), deconv(n), work(n),
        ir(kIRBufferLength);
    capture(ref, meas, stim);
    BuildWindowTable(n, n, WindowType::Rectangle);
    for (auto _ : state) {
        ApplyWindowTablePair(std::span<const double>(ref.data(), n),
                             std::span<const double>(meas.data(), n), deconv, work);
        CalculateMir(work, deconv, deconv, static_cast<std::uint32_t>(n), kIRPreRoll);
        benchmark::DoNotOptimize(peakIndex(deconv));
        std::copy(deconv.begin(), deconv.end(), ir.begin());
        display(ir, n);
    }
}
BENCHMARK(BM_CaptureToDisplay_Sweep)->Arg(1 << 18)->Arg(1 << 19)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvel
