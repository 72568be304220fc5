// A sweep weighted with a speech spectrum measures the same device as a plain sweep: the
// weighting lowers the top of the band by 40 dB and more, and the division of a sweep must still
// give the device's response there. The device is a delay, a gain and a peaking biquad, with
// noise on its output as the virtual card adds it; its response in closed form is the oracle.

#include "core/program_constants.h"
#include "dsp/biquad.h"
#include "dsp/fft_wrappers.h"
#include "dsp/impulse_response.h"
#include "dsp/signal_generator.h"
#include "dsp/smoothing.h"
#include "dsp/stimulus_weighting.h"
#include "dsp/test_signals.h"
#include "dsp/unmeasured_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace quorvel {
// Named, not anonymous: the file is compiled in a batch with its neighbours.
namespace weighted_sweep_test {

constexpr double kPi = std::numbers::pi;
constexpr std::uint32_t kSweepLength = 65536; // the sweep's default size
constexpr std::uint32_t kRecord = 2 * kSweepLength;
constexpr std::uint32_t kRotation = 200; // the measurement's pre-roll
constexpr std::size_t kDeviceDelay = 37;
constexpr double kDeviceGain = 0.5;
constexpr double kNoiseDb = -70.0;

// A peaking filter from the well-known closed-form design: +8 dB at 2.5 kHz, Q 1.4.
struct Peaking {
    double b0, b1, b2, a1, a2;
    explicit Peaking(double rate) {
        const double a = std::pow(10.0, 8.0 / 40.0);
        const double w = 2 * kPi * 2500.0 / rate;
        const double alpha = std::sin(w) / (2 * 1.4);
        const double a0 = 1 + alpha / a;
        b0 = (1 + alpha * a) / a0;
        b1 = -2 * std::cos(w) / a0;
        b2 = (1 - alpha * a) / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha / a) / a0;
    }
    // |H| of the whole device at f.
    double Magnitude(double f, double rate) const {
        const std::complex<double> z = std::polar(1.0, -2 * kPi * f / rate);
        return kDeviceGain * std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
    }
};

// The stimulus as the generator plays it: one pass of the sweep from 40 Hz to 20 kHz, then
// silence, through the weighting of `weighting` (0 none).
std::vector<double> sweep(double rate, std::int32_t weighting, double amplitude = 0.5) {
    IIRSetSampleRate(static_cast<std::int32_t>(rate));
    DesignStimulusWeighting(weighting);
    StimulusWeightingType().store(weighting);
    TSinus p;
    p.Kind = kSignalSweep;
    p.Amplitude = amplitude;
    p.F1 = 40;
    p.F2 = 20000;
    p.SampleRate = static_cast<std::int32_t>(rate);
    p.SweepLength = kSweepLength;
    p.Period = kRecord;
    ResetGenerator(true);
    std::vector<double> x(kRecord);
    GenerateSignal(p, x, static_cast<std::int32_t>(kRecord));
    StimulusWeightingType().store(0);
    DesignStimulusWeighting(0);
    return x;
}

// What the measurement input records of it.
std::vector<double> device(const std::vector<double>& x, double rate) {
    const Peaking f(rate);
    std::vector<double> y(x.size(), 0.0);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (std::size_t t = kDeviceDelay; t < x.size(); ++t) {
        const double in = kDeviceGain * x[t - kDeviceDelay];
        const double out = f.b0 * in + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        y[t] = out;
    }
    const std::vector<double> noise = test::lcgBlock(x.size(), 17);
    const double scale = std::sqrt(12.0) * std::pow(10.0, kNoiseDb / 20.0);
    for (std::size_t t = 0; t < y.size(); ++t)
        y[t] += scale * noise[t];
    return y;
}

// The measured response at f: the impulse response (n times it, kRotation samples late) cut to
// 8192 samples from its pre-roll on, as the window of a measurement would.
double measured(const std::vector<double>& ir, double f, double rate) {
    std::complex<double> sum = 0;
    const double w = -2 * kPi * f / rate;
    for (std::size_t t = 0; t < 8192; ++t)
        sum += ir[t] * std::polar(1.0, w * (static_cast<double>(t) - kRotation));
    return std::abs(sum) / kRecord;
}

std::vector<double> impulseResponse(double rate, std::int32_t weighting) {
    const std::vector<double> reference = sweep(rate, weighting);
    const std::vector<double> response = device(reference, rate);
    std::vector<double> out(kRecord);
    EXPECT_TRUE(CalculateMir(response, reference, out, kRecord, kRotation, MirDivision::Regularised,
                             MirBand{40, 20000, rate}));
    return out;
}

double db(double v) {
    return 20 * std::log10(v);
}

TEST(WeightedSweep, MeasuresTheDeviceAsThePlainSweepDoes) {
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const Peaking oracle(rate);
        const std::vector<double> plain = impulseResponse(rate, 0);
        // Both speech-shaped weightings.
        for (const std::int32_t weighting : {1, 2}) {
            SCOPED_TRACE(weighting);
            const std::vector<double> weighted = impulseResponse(rate, weighting);
            // Every twelfth of an octave from 100 Hz to 16 kHz.
            for (double f = 100; f < 16001; f *= std::pow(2.0, 1.0 / 12)) {
                const double expected = db(oracle.Magnitude(f, rate));
                const double p = db(measured(plain, f, rate));
                const double w = db(measured(weighted, f, rate));
                EXPECT_NEAR(p, expected, 1.0) << f << " Hz, plain";
                EXPECT_NEAR(w, expected, 1.0) << f << " Hz, weighted";
                EXPECT_NEAR(w, p, 1.0) << f << " Hz";
            }
        }
    }
}

// Outside the named band the division stays regularised: what the reference holds there is
// leakage, and the measurement's noise in those bins is kept out of the response, for the plain
// sweep and for both weighted ones, whose band ends 50 dB and more below their strongest part:
// beyond the band the response falls well below the device's level (-6 dB) instead of carrying
// the noise divided up by the leakage.
TEST(WeightedSweep, BinsOutsideTheBandStayRegularised) {
    constexpr double rate = 48000;
    for (const std::int32_t weighting : {0, 1, 2}) {
        SCOPED_TRACE(weighting);
        const std::vector<double> reference = sweep(rate, weighting);
        const std::vector<double> response = device(reference, rate);
        std::vector<double> banded(kRecord), plain(kRecord);
        ASSERT_TRUE(CalculateMir(response, reference, banded, kRecord, kRotation,
                                 MirDivision::Regularised, MirBand{40, 20000, rate}));
        ASSERT_TRUE(CalculateMir(response, reference, plain, kRecord, kRotation));
        // Above the sweep's end the plain quotient is noise over leakage, the regularised one
        // falls away. (The plain sweep's own leakage carries its response some way past the
        // end: it is looked at from 22 kHz on.)
        for (const double f : {20700.0, 21000.0, 22000.0, 23000.0}) {
            if (weighting == 0 && f < 22000.0) continue;
            EXPECT_LT(measured(banded, f, rate), 0.1 * kDeviceGain) << f << " Hz";
            EXPECT_LT(measured(banded, f, rate), 0.1 * measured(plain, f, rate)) << f << " Hz";
        }
        // Inside the band the plain sweep's division is the plain one (a weighted sweep's plain
        // division carries the noise it lifts beyond the band into every line).
        if (weighting == 0) {
            EXPECT_NEAR(db(measured(banded, 1000, rate)), db(measured(plain, 1000, rate)), 0.01);
        }
    }
}

// At the program's defaults (the generator at -25 dB, the card's noise at -70 dB, one average)
// the weighted sweep's lines at the top of its band lie at and under the noise. What the
// transfer-function window shows there (a 10 ms window from the pre-roll on, a sixth of an
// octave's smoothing up to the band's top) is on average the device's level: the noise the
// window keeps lifts the magnitudes it averages, taking the noise's power out lowers them, and
// the response's kept frames are scaled so that the two cancel. Over 64 seeded noise records the
// mean level from 19 to 20 kHz lies within half a decibel of the device's (-0.15 to -0.38 dB; the
// taking out of the noise's power alone left it 0.7 to 1.3 dB low); one record's level still
// scatters by decibels there, as the noise does. The oracle is the device's closed form.
TEST(WeightedSweep, TheTopOfTheBandReadsTheDevicesLevelOnAverage) {
    constexpr double rate = 48000;
    constexpr int kRuns = 64;
    const Peaking oracle(rate);
    // "Speech spectrum, male" at the generator's default level.
    const std::vector<double> reference = sweep(rate, 1, std::pow(10.0, -25.0 / 20));
    // The device in its steady state: the stimulus repeats, as the card plays it.
    std::vector<double> clean(kRecord, 0.0);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t t = 0; t < kRecord; ++t) {
            const double in = kDeviceGain * reference[(t + kRecord - kDeviceDelay) % kRecord];
            const double out =
                oracle.b0 * in + oracle.b1 * x1 + oracle.b2 * x2 - oracle.a1 * y1 - oracle.a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            clean[t] = out;
        }
    }
    // The shown curve: the first 480 samples at the program's FFT size, smoothed.
    constexpr int kFft = 32768;
    const double binWidth = rate / kFft;
    const auto shownDb = [&](const std::vector<double>& ir) {
        std::vector<double> block(kFft, 0.0);
        std::copy_n(ir.begin(), 480, block.begin());
        std::vector<TPolar> spectrum(kFft / 2);
        SpectrumMagPhase(block, spectrum, kFft);
        std::vector<TComplex> source(kFft / 2), smoothed(kFft / 2);
        for (std::size_t k = 0; k < source.size(); ++k)
            source[k] = {spectrum[k].mag, spectrum[k].phase};
        SmoothLinearSpectrum(
            source, smoothed, kFft / 2, static_cast<int>(std::lround(100 / binWidth)),
            SmoothingIdToFraction(2), static_cast<int>(std::floor(20000 / binWidth)));
        std::vector<double> curve(smoothed.size());
        for (std::size_t k = 0; k < curve.size(); ++k)
            curve[k] = db(smoothed[k].re / kRecord);
        return curve;
    };
    const std::vector<double> top = {19000.0, 19500.0, 19875.0, 20000.0};
    std::vector<double> sum(top.size(), 0.0);
    double lowest = 0.0;
    double highest = 0.0;
    std::mt19937 random(29);
    std::normal_distribution<double> noise(0.0, std::pow(10.0, kNoiseDb / 20.0));
    std::vector<double> measured(kRecord), ir(kRecord), power;
    for (int run = 0; run < kRuns; ++run) {
        for (std::size_t t = 0; t < kRecord; ++t)
            measured[t] = clean[t] + noise(random);
        ASSERT_TRUE(CalculateMir(measured, reference, ir, kRecord, kRotation,
                                 MirDivision::Regularised, MirBand{40, 20000, rate}, &power));
        SuppressUnmeasuredNoise(ir, power, rate, 40, 20000);
        const std::vector<double> curve = shownDb(ir);
        for (std::size_t i = 0; i < top.size(); ++i) {
            const double d = curve[static_cast<std::size_t>(std::lround(top[i] / binWidth))] -
                             db(oracle.Magnitude(top[i], rate));
            sum[i] += d;
            lowest = std::min(lowest, d);
            highest = std::max(highest, d);
        }
    }
    for (std::size_t i = 0; i < top.size(); ++i) {
        std::printf("  %7.0f Hz: mean %+.2f dB\n", top[i], sum[i] / kRuns);
        EXPECT_NEAR(sum[i] / kRuns, 0.0, 0.5) << top[i] << " Hz";
    }
    std::printf("  each record: %+.2f to %+.2f dB\n", lowest, highest);
}

} // namespace weighted_sweep_test
} // namespace quorvel
