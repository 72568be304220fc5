// The noise a division carries in the bins its stimulus could not measure is taken out of the
// response, while the response measured there, and every bin the stimulus did measure, stay.
// The oracle is known by construction: a delayed impulse and, above 10 kHz, where the reference
// lies 60 dB under its strongest part (from 11 kHz on), seeded white noise 25 dB above the
// impulse's own level in each bin, as a weighted sweep's division leaves it at the top of its band.

#include "dsp/unmeasured_noise.h"

#include "dsp/real_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace quorvel {
// Named, not anonymous: the file is compiled in a batch with its neighbours.
namespace unmeasured_noise_test {

constexpr std::size_t kN = 131072;
constexpr double kRate = 48000.0;
constexpr double kWeakHz = 10000.0;
// The noise lies a little above where the stimulus becomes weak, as in a weighted sweep, whose
// stimulus there still stands well above the noise.
constexpr double kNoiseHz = 11000.0;
constexpr std::size_t kArrival = 248;
constexpr std::size_t kWindow = 480;

std::vector<double> referencePower() {
    std::vector<double> p(kN / 2, 1.0);
    for (std::size_t k = 0; k < p.size(); ++k)
        if (static_cast<double>(k) * kRate / kN >= kWeakHz) p[k] = 1e-6;
    return p;
}

// The impulse alone, and with the noise of the weak bins (each bin `noiseDb` above the
// impulse's) added.
struct Response {
    std::vector<double> clean;
    std::vector<double> noisy;
};

Response response(double noiseDb, unsigned seed) {
    Response r;
    r.clean.assign(kN, 0.0);
    r.clean[kArrival] = 1.0;
    // Noise in the packed spectrum of the weak bins: each bin's power 10^(noiseDb/10) that of the
    // impulse (1 per bin), with random phase.
    std::vector<double> spectrum(kN, 0.0);
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, std::sqrt(0.5 * std::pow(10.0, noiseDb / 10)));
    for (std::size_t k = 1; k < kN / 2; ++k) {
        if (static_cast<double>(k) * kRate / kN < kNoiseHz) continue;
        spectrum[k] = normal(random);
        spectrum[kN - k] = normal(random);
    }
    InverseRealFft(spectrum, kN); // n times the noise
    r.noisy = r.clean;
    for (std::size_t t = 0; t < kN; ++t)
        r.noisy[t] += spectrum[t] / kN;
    return r;
}

// The mean magnitude, re the impulse's, of the lines of the first kWindow samples from `lowHz`
// to `highHz`: what a 10 ms window of the response shows there, averaged over the lines as a
// smoothed curve averages them.
double windowLevelDb(const std::vector<double>& ir, double lowHz, double highHz) {
    const double step = kRate / kWindow;
    double level = 0.0;
    int lines = 0;
    for (double f = lowHz; f <= highHz; f += step) {
        std::complex<double> sum = 0.0;
        for (std::size_t t = 0; t < kWindow; ++t)
            sum +=
                ir[t] * std::polar(1.0, -2 * std::numbers::pi * f * static_cast<double>(t) / kRate);
        level += std::abs(sum);
        ++lines;
    }
    return 20 * std::log10(level / lines);
}

double energy(const std::vector<double>& x, std::size_t from, std::size_t to) {
    double e = 0.0;
    for (std::size_t t = from; t < to; ++t)
        e += x[t] * x[t];
    return e;
}

TEST(UnmeasuredNoise, TakesOutTheNoiseOfTheWeakBinsAndKeepsTheResponse) {
    const Response r = response(25.0, 7);
    std::vector<double> out = r.noisy;
    ASSERT_TRUE(SuppressUnmeasuredNoise(out, referencePower(), kRate, 40.0, 20000.0));

    // Below the weak bins the response is as it was, bin for bin, but for what the frames' edges
    // spread down from the noise taken out above (25 dB over the impulse there): within 1 kHz of
    // it some -15 dB re the impulse, from 2 kHz away below -40 dB (65 dB under that noise).
    std::vector<double> before = r.noisy;
    std::vector<double> after = out;
    RealFft(before, kN);
    RealFft(after, kN);
    double worst = 0.0;
    for (std::size_t k = 1; k < static_cast<std::size_t>(8000.0 * kN / kRate); ++k)
        worst = std::max(worst, std::hypot(after[k] - before[k], after[kN - k] - before[kN - k]));
    EXPECT_LT(worst, 1e-2); // the impulse: 1 in each bin
    // Away from the arrival the noise is gone: it held 25 dB more than the impulse in each of
    // the weak bins, over the whole record.
    const double noiseIn = energy(r.noisy, 4096, kN - 4096);
    const double noiseOut = energy(out, 4096, kN - 4096);
    EXPECT_LT(noiseOut, noiseIn * 1e-3) << 10 * std::log10(noiseOut / noiseIn) << " dB";
    // A window around the arrival shows the impulse's level in the weak bins: without the
    // noise's power, which lifts the plain response there.
    const double plain = windowLevelDb(r.noisy, 12000.0, 19000.0);
    const double kept = windowLevelDb(out, 12000.0, 19000.0);
    std::printf("window 12-19 kHz: plain %+.2f dB, kept %+.2f dB\n", plain, kept);
    EXPECT_GT(plain, 1.5); // the noise the window takes in
    EXPECT_NEAR(kept, 0.0, 0.75);
    EXPECT_NEAR(windowLevelDb(out, 1000.0, 9000.0), 0.0, 0.01);
}

TEST(UnmeasuredNoise, LeavesAResponseAloneWhoseStimulusMeasuredEveryBin) {
    struct Case {
        const char* what;
        std::vector<double> power;
        double low;
        double high;
        std::size_t length;
    };
    std::vector<double> flat(kN / 2, 1.0);
    // Weak only below the band's middle (under its start), as a plain sweep's reference is.
    std::vector<double> lowWeak = flat;
    for (std::size_t k = 0; k < 100; ++k)
        lowWeak[k] = 1e-9;
    const std::vector<Case> cases = {
        {"flat reference", flat, 40.0, 20000.0, kN},
        {"weak under the band only", lowWeak, 40.0, 20000.0, kN},
        {"silent reference", std::vector<double>(kN / 2, 0.0), 40.0, 20000.0, kN},
        {"no band", referencePower(), 0.0, 0.0, kN},
        {"reference too short", std::vector<double>(kN / 4, 1e-6), 40.0, 20000.0, kN},
        {"not a power of two", referencePower(), 40.0, 20000.0, kN - 1},
        {"shorter than four frames", referencePower(), 40.0, 20000.0, 512},
    };
    const Response r = response(20.0, 11);
    for (const Case& c : cases) {
        std::vector<double> ir(r.noisy.begin(),
                               r.noisy.begin() + static_cast<std::ptrdiff_t>(c.length));
        const std::vector<double> kept = ir;
        EXPECT_FALSE(SuppressUnmeasuredNoise(ir, c.power, kRate, c.low, c.high)) << c.what;
        EXPECT_EQ(ir, kept) << c.what;
    }
}

TEST(UnmeasuredNoise, ANoiselessResponseInWeakBinsStays) {
    // Nothing to take out: the weak bins hold the impulse alone.
    const Response r = response(-400.0, 3);
    std::vector<double> out = r.clean;
    SuppressUnmeasuredNoise(out, referencePower(), kRate, 40.0, 20000.0);
    for (std::size_t t = 0; t < kN; ++t)
        ASSERT_NEAR(out[t], r.clean[t], 1e-9) << t;
}

// The gain makes a bin's mean magnitude the response's own: √A over the mean of |S + V|, V
// complex normal of power N. The oracle is that mean integrated numerically over V's density
// (a grid of ±9 standard deviations), a table of ratios A/N on both sides of the closed form's
// hand-over to its expansion.
TEST(UnmeasuredNoise, ShownLevelGainMakesTheMeanMagnitudeTheResponses) {
    const auto meanMagnitude = [](double a, double n) {
        const double sigma = std::sqrt(n / 2); // of each of V's two parts
        const double s = std::sqrt(a);
        constexpr int kSteps = 1200;
        const double h = 18.0 * sigma / kSteps;
        double sum = 0.0;
        double weight = 0.0;
        for (int i = 0; i <= kSteps; ++i) {
            const double x = -9.0 * sigma + i * h;
            for (int j = 0; j <= kSteps; ++j) {
                const double y = -9.0 * sigma + j * h;
                const double w = std::exp(-(x * x + y * y) / (2 * sigma * sigma));
                sum += w * std::hypot(s + x, y);
                weight += w;
            }
        }
        return sum / weight;
    };
    for (const double ratio : {0.01, 0.3, 1.0, 3.0, 10.0, 39.9, 40.1, 200.0}) {
        for (const double n : {1e-12, 2.5}) {
            const double a = ratio * n;
            EXPECT_NEAR(ShownLevelGain(a, n), std::sqrt(a) / meanMagnitude(a, n), 1e-4)
                << "A/N " << ratio << ", N " << n;
        }
    }
    // It lies above the power subtraction's gain and below 1.
    for (const double ratio : {0.1, 1.0, 10.0, 1000.0}) {
        EXPECT_GT(ShownLevelGain(ratio, 1.0), std::sqrt(ratio / (ratio + 1.0))) << ratio;
        EXPECT_LE(ShownLevelGain(ratio, 1.0), 1.0) << ratio;
    }
    // No response power: nothing kept; no noise: all of it.
    EXPECT_EQ(ShownLevelGain(0.0, 1.0), 0.0);
    EXPECT_EQ(ShownLevelGain(-1.0, 1.0), 0.0);
    EXPECT_EQ(ShownLevelGain(1.0, 0.0), 1.0);
}

} // namespace unmeasured_noise_test
} // namespace quorvel
