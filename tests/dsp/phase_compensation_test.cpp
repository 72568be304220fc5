#include "dsp/phase_compensation.h"

#include "core/byte_io.h"
#include "core/global_settings.h"
#include "dsp/complex_correction_file.h"
#include "dsp/fft_wrappers.h"
#include "dsp/group_delay.h"
#include "dsp/lock_holder.h"
#include "dsp/test_signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;

double delayPhase(double f, double tau) {
    return std::remainder(-2 * kPi * f * tau, 2 * kPi);
}

// The program's 310-point grid at 48 kHz (bins 11..63 of a 32768-point FFT, then bins 32..63 of
// FFTs of 16384 down to 128 points, then the sample rate) with the phase of a pure delay.
std::vector<TTracePoint> delayedGrid(double tau) {
    constexpr double fs = 48000;
    std::vector<double> freqs;
    for (int bin = 11; bin < 64; ++bin)
        freqs.push_back(fs * bin / 32768);
    for (int n = 16384; n >= 128; n /= 2)
        for (int bin = 32; bin < 64; ++bin)
            freqs.push_back(fs * bin / n);
    freqs.push_back(fs);
    std::vector<TTracePoint> points(freqs.size());
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        points[i].freq = freqs[i];
        points[i].mag = 1;
        points[i].phase = delayPhase(freqs[i], tau);
    }
    return points;
}

TEST(PCompTest, FixedDelayTurnsThePhase) {
    TPComp comp;
    comp.SetMode(kPCompFixed, 1000.4);
    EXPECT_EQ(comp.DelayMicroseconds(), 1000);
    std::vector<TTracePoint> points = {{250, 1, 0.0}, {500, 1, 0.0}, {750, 1, 3.0}};
    comp.Apply(points, 48000, 0);
    EXPECT_NEAR(points[0].phase, kPi / 2, 1e-12);
    EXPECT_NEAR(std::abs(points[1].phase), kPi, 1e-12);
    EXPECT_NEAR(points[2].phase, std::remainder(3.0 + 1.5 * kPi, 2 * kPi), 1e-12);
    for (const TTracePoint& p : points) {
        EXPECT_LE(p.phase, kPi);
        EXPECT_GE(p.phase, -kPi);
    }

    // The walk stops at the first point not between 5 Hz and fs/2.
    std::vector<TTracePoint> edges = {
        {100, 1, 0.0}, {24000, 1, 0.0}, {300, 1, 0.0}, {48000, 0, 0.0}};
    comp.Apply(edges, 48000, 0);
    EXPECT_NE(edges[0].phase, 0.0);
    EXPECT_EQ(edges[1].phase, 0.0);
    EXPECT_EQ(edges[2].phase, 0.0);
    std::vector<TTracePoint> low = {{5, 1, 0.25}, {300, 1, 0.25}};
    comp.Apply(low, 48000, 0);
    EXPECT_EQ(low[0].phase, 0.25);
    EXPECT_EQ(low[1].phase, 0.25);

    // Off, and modes that are not known, change nothing; τ is kept.
    for (std::int32_t mode : {kPCompOff, 3, -1}) {
        comp.SetMode(mode, 77);
        std::vector<TTracePoint> same = {{250, 1, 0.5}};
        comp.Apply(same, 48000, 0);
        EXPECT_EQ(same[0].phase, 0.5);
        EXPECT_EQ(comp.DelayMicroseconds(), 1000);
    }
}

// A linear phase gives its delay back through the fit at 1 kHz, through the compensation (a
// flat phase afterwards) and through the group delay of the same curve.
// On a band list only the points with a phase turn; the walk skips the others.
TEST(PCompTest, BandListKeepsThePointsWithoutAPhase) {
    TPComp comp;
    comp.SetMode(kPCompFixed, 1000.0);
    std::vector<TTransferPoint> points(4);
    const double freqs[] = {0.0, 250.0, 300.0, 500.0};
    const double phases[] = {0.0, 0.0, -9999.0, 0.0};
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].freq = freqs[i];
        points[i].phase = phases[i];
    }
    comp.Apply(std::span(points), 48000, 0.0);
    EXPECT_EQ(points[0].phase, 0.0);
    EXPECT_NEAR(points[1].phase, kPi / 2, 1e-12);
    EXPECT_EQ(points[2].phase, -9999.0);
    EXPECT_NEAR(std::abs(points[3].phase), kPi, 1e-12);
}

// The live analyser's band list: the grid with the phase of a pure delay, every point averaged
// 16 times with a coherence of 0.9. Then the fit at 1 kHz takes only the points drawn, and a τ
// that would make their phase rougher than uncompensated is not used.
TEST(PCompTest, TheLiveCompensationNeverTurnsTheShownPhaseRounder) {
    const std::array<double, 16> table = {1.0, 0.909, 0.87, 0.85, 0.7, 0.62, 0.59, 0.54,
                                          0.5, 0.47,  0.45, 0.42, 0.4, 0.35, 0.3,  0.2};
    const auto bandList = [](double tau) {
        std::vector<TTransferPoint> band;
        for (const TTracePoint& p : delayedGrid(tau))
            band.push_back({0.9, 0, 16, p.freq, 1.0, p.phase});
        return band;
    };
    struct Case {
        const char* name;
        double tau;
        std::int32_t expected;
        void (*spoil)(std::vector<TTransferPoint>&);
    };
    const Case cases[] = {
        {"a residual delay is taken out", 137e-6, 137, [](std::vector<TTransferPoint>&) {}},
        // Points under their threshold are not drawn: their phase, however wild, is no part of
        // the fit.
        {"scattered points under the threshold", 0.0, 0,
         [](std::vector<TTransferPoint>& b) {
             for (std::size_t i = 0; b[i].freq < 1000.0; i += 3) {
                 b[i].coherence = 0.1;
                 b[i].phase = i % 2 ? 3.0 : -2.0;
             }
         }},
        // Two drawn points scattered by 2 rad in turn: unwrapped from the bottom the curve slips
        // by a period before 1 kHz, and its τ of about -1 ms would turn the phase round.
        {"an unwrapping that slips a period", 0.0, 0,
         [](std::vector<TTransferPoint>& b) {
             for (std::size_t i = 0; i < b.size(); ++i)
                 if (b[i].freq > 400.0) {
                     b[i].phase = 2.0;
                     b[i + 1].phase = -2.0;
                     return;
                 }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TTransferPoint> band = bandList(c.tau);
        c.spoil(band);
        const std::vector<TTransferPoint> before = band;
        TPComp comp;
        comp.SetMode(kPCompFitted, 1000);
        EXPECT_EQ(comp.ApplyToShown(band, 48000, 20.0, table), c.expected);
        EXPECT_EQ(comp.DelayMicroseconds(), 0); // the program's own τ stays
        for (std::size_t i = 0; i + 1 < band.size(); ++i) {
            const double turn = 2 * kPi * band[i].freq * c.expected * 1e-6;
            ASSERT_NEAR(std::remainder(band[i].phase - before[i].phase - turn, 2 * kPi), 0, 1e-9)
                << band[i].freq;
        }
    }
    // A fixed τ is used as chosen.
    std::vector<TTransferPoint> band = bandList(0.0);
    TPComp comp;
    comp.SetMode(kPCompFixed, 1000);
    EXPECT_EQ(comp.ApplyToShown(band, 48000, 20.0, table), 1000);
    EXPECT_NEAR(band[std::size_t(53 + 32 + 32 + 32)].phase, // 750 Hz
                std::remainder(2 * kPi * 0.75, 2 * kPi), 1e-9);
}

TEST(PCompTest, FittedDelayOfALinearPhase) {
    for (double tau : {0.0025, -0.0004, 0.000137}) {
        SCOPED_TRACE(tau);
        std::vector<TTracePoint> points = delayedGrid(tau);
        TPComp comp;
        comp.SetMode(kPCompFitted, 1000);
        EXPECT_EQ(comp.ReferenceFrequency(), 1000);
        comp.FitDelay(points, 48000, 20);
        EXPECT_EQ(comp.DelayMicroseconds(), std::lround(tau * 1e6));

        comp.Apply(points, 48000, 20);
        for (std::size_t i = 0; i + 1 < points.size() && points[i].freq < 24000; ++i)
            ASSERT_NEAR(std::remainder(points[i].phase, 2 * kPi), 0, 1e-9) << points[i].freq;

        std::vector<TTracePoint> original = delayedGrid(tau);
        std::vector<TTracePoint> delays(original.size());
        ASSERT_TRUE(GroupDelayTrace(original, delays, 1000));
        for (std::size_t i = 0; original[i].freq < 1000; ++i)
            ASSERT_NEAR(delays[i].phase, tau, 1e-12) << original[i].freq;
    }
}

// The fit needs a point above the reference and one before it at or above fmin; otherwise τ
// stays as it was.
TEST(PCompTest, FitWithoutTwoPointsKeepsTheDelay) {
    const std::vector<TTracePoint> points = delayedGrid(0.001);
    struct Case {
        double reference;
        double fmin;
    };
    for (const Case& c : {Case{30000, 20}, Case{1000, 1500}, Case{-1, 20}, Case{0, 20}}) {
        TPComp comp;
        comp.SetMode(kPCompFixed, 321);
        comp.SetMode(kPCompFitted, c.reference);
        comp.FitDelay(points, 48000, c.fmin);
        EXPECT_EQ(comp.DelayMicroseconds(), 321) << c.reference << " " << c.fmin;
    }
    TPComp fresh;
    fresh.FitDelay(points, 48000, 20);
    EXPECT_EQ(fresh.DelayMicroseconds(), 0);
    EXPECT_EQ(fresh.ReferenceFrequency(), -1);
}

// ---------------------------------------------------------------------------------------------

using Taps = std::vector<std::pair<std::size_t, double>>;

std::vector<double> impulseResponse(std::size_t n, const Taps& taps) {
    std::vector<double> h(n, 0.0);
    for (auto [delay, gain] : taps)
        h[delay] += gain;
    return h;
}

std::vector<double> convolve(const std::vector<double>& x, const std::vector<double>& h) {
    const std::size_t n = x.size();
    std::vector<double> y(n, 0.0);
    for (std::size_t t = 0; t < n; ++t)
        for (std::size_t d = 0; d < n; ++d)
            if (h[d] != 0) y[t] += h[d] * x[(t + n - d) % n];
    return y;
}

// n·g[t - 200] less the Nyquist component G(n/2)·(-1)^(t-200) the half spectrum leaves out.
std::vector<double> expectedCorrected(const std::vector<double>& g) {
    const std::size_t n = g.size();
    double nyquist = 0;
    for (std::size_t t = 0; t < n; ++t)
        nyquist += t % 2 == 0 ? g[t] : -g[t];
    std::vector<double> out(n);
    for (std::size_t t = 0; t < n; ++t) {
        const std::size_t u = (t + n - 200) % n;
        out[t] = double(n) * g[u] - nyquist * (u % 2 == 0 ? 1 : -1);
    }
    return out;
}

class ComplexCorrTest : public test::LogTest {
protected:
    static constexpr std::size_t kN = 1024;
    // The measurement chain: a decaying response with a delay.
    const std::vector<double> chain = [] {
        std::vector<double> h(kN, 0.0);
        const std::vector<double> noise = test::lcgBlock(kN, 17);
        for (std::size_t t = 10; t < 300; ++t)
            h[t] = noise[t] * std::exp(-double(t - 10) / 40.0);
        h[10] = 1.0;
        return h;
    }();
    const std::vector<double> device = impulseResponse(kN, {{0, 0.5}, {3, -0.25}, {50, 0.125}});
};

// Built from a signal and applied to that signal: one peak at the pre-roll position.
TEST_F(ComplexCorrTest, CorrectingTheSignalItselfGivesAnImpulse) {
    TComplexCorr corr;
    EXPECT_FALSE(corr.IsValid());
    ASSERT_TRUE(corr.Build(chain, kN, 48000));
    EXPECT_TRUE(corr.IsValid());
    EXPECT_EQ(corr.Length(), std::int32_t(kN));
    EXPECT_EQ(corr.SampleRate(), 48000);
    std::vector<double> s = chain;
    ASSERT_TRUE(corr.Apply(s, 48000));
    EXPECT_NEAR(s[200], kN - 1.0, 1e-8);
    for (std::size_t t = 0; t < kN; ++t) {
        if (t != 200) {
            ASSERT_NEAR(s[t], t % 2 == 0 ? -1.0 : 1.0, 1e-8) << t;
        }
    }
}

// The measurement thread applies while the UI thread builds: every application sees one whole
// correction, the first (peak n - 1) or the second, built from twice the signal (half of it).
TEST_F(ComplexCorrTest, ApplyWhileBuilding) {
    TComplexCorr corr;
    ASSERT_TRUE(corr.Build(chain, kN, 48000));
    std::vector<double> doubled = chain;
    for (double& v : doubled)
        v *= 2;
    std::thread builder([&] {
        for (int i = 0; i < 40; ++i)
            corr.Build(i % 2 == 0 ? doubled : chain, kN, 48000);
    });
    int seen[2] = {0, 0};
    for (int i = 0; i < 40; ++i) {
        std::vector<double> s = chain;
        ASSERT_TRUE(corr.Apply(s, 48000));
        const bool whole = std::abs(s[200] - (kN - 1.0)) < 1e-8;
        const bool half = std::abs(s[200] - (kN - 1.0) / 2) < 1e-8;
        ASSERT_TRUE(whole || half) << s[200];
        for (std::size_t t = 0; t < kN; t += 97) {
            if (t == 200) continue;
            ASSERT_NEAR(s[t], (t % 2 == 0 ? -1.0 : 1.0) / (whole ? 1 : 2), 1e-8) << t;
        }
        ++seen[whole ? 0 : 1];
    }
    builder.join();
    EXPECT_EQ(seen[0] + seen[1], 40);
}

// A device measured through the chain comes back without the chain.
TEST_F(ComplexCorrTest, RemovesTheChainFromAMeasurement) {
    TComplexCorr corr;
    ASSERT_TRUE(corr.Build(chain, kN, 0));
    std::vector<double> measured = convolve(chain, device);
    ASSERT_TRUE(corr.Apply(measured, 96000)); // the correction's rate is not known
    const std::vector<double> expected = expectedCorrected(device);
    for (std::size_t t = 0; t < kN; ++t)
        ASSERT_NEAR(measured[t], expected[t], 1e-8) << t;
}

// A signal of another length or sample rate is refused and left as it is.
TEST_F(ComplexCorrTest, ChecksLengthAndSampleRate) {
    TComplexCorr corr;
    std::vector<double> s = chain;
    EXPECT_FALSE(corr.Apply(s, 48000)); // nothing built yet
    ASSERT_TRUE(corr.Build(chain, kN, 48000));
    std::vector<double> longer(2 * kN, 0.5), shorter(kN / 2, 0.5), other = chain;
    EXPECT_FALSE(corr.Apply(longer, 48000));
    EXPECT_FALSE(corr.Apply(shorter, 48000));
    EXPECT_FALSE(corr.Apply(other, 44100));
    EXPECT_EQ(longer, std::vector<double>(2 * kN, 0.5));
    EXPECT_EQ(shorter, std::vector<double>(kN / 2, 0.5));
    EXPECT_EQ(other, chain);
    EXPECT_TRUE(corr.Apply(other, 0)); // the signal's rate not known
    EXPECT_NE(logText().find("CC Apply, N: 2048 / 1024"), std::string::npos);
    EXPECT_NE(logText().find("CC Apply, Rate: 44100 / 48000"), std::string::npos);
}

TEST_F(ComplexCorrTest, BuildRefusalsKeepTheCorrection) {
    TComplexCorr corr;
    ASSERT_TRUE(corr.Build(chain, kN, 48000));
    const std::vector<double> other = test::lcgBlock(kN, 3);
    EXPECT_FALSE(corr.Build(other, 1000, 48000)); // not a power of two
    EXPECT_FALSE(corr.Build(other, 128, 48000));  // shorter than the pre-roll needs
    EXPECT_FALSE(corr.Build(other, 2048, 48000)); // longer than the signal
    std::vector<double> s = chain;
    ASSERT_TRUE(corr.Apply(s, 48000));
    EXPECT_NEAR(s[200], kN - 1.0, 1e-8); // still the first correction
}

// When the transform's lock stays busy, a build fails (the old correction stays) and an
// application leaves the signal as it is.
TEST_F(ComplexCorrTest, BusyTransformIsAFailure) {
    TComplexCorr corr;
    ASSERT_TRUE(corr.Build(chain, kN, 48000));
    const FftLockTimeouts saved = GetFftLockTimeouts();
    FftLockTimeouts shortened = saved;
    shortened.unscaled = 30;
    SetFftLockTimeoutsForTests(shortened);
    {
        const test::MutexHolder holder(GetFftMutex());
        EXPECT_FALSE(corr.Build(test::lcgBlock(kN, 3), kN, 48000));
        std::vector<double> s = device;
        EXPECT_FALSE(corr.Apply(s, 48000));
        EXPECT_EQ(s, device);
    }
    SetFftLockTimeoutsForTests(saved);
    std::vector<double> s = chain;
    ASSERT_TRUE(corr.Apply(s, 48000));
    EXPECT_NEAR(s[200], kN - 1.0, 1e-8);
}

std::string goldenPath(const char* name) {
    return std::string(QUORVEL_TEST_DIR) + "/data/dsp/" + name;
}

// The golden file of an independent writer: read field by field, and written again byte for
// byte.
TEST_F(ComplexCorrTest, GoldenFileFormat) {
    const std::string bytes = test::readFile(goldenPath("correction.qld"));
    ComplexCorrectionFile file;
    ASSERT_EQ(ParseComplexCorrection(AsBytes(bytes), file), ComplexCorrectionParse::Ok);
    EXPECT_EQ(file.header.FilePath.Get(), "C:\\Mess\\chain.qld");
    EXPECT_EQ(file.header.Name.Get(), "TextID: 734");
    EXPECT_EQ(file.header.Mode, kModeCorrection);
    EXPECT_EQ(file.header.Count, 128);
    EXPECT_EQ(file.header.SampleRate, 44100);
    EXPECT_EQ(file.header.DataType, kDataComplexCorrection);
    ASSERT_EQ(file.values.size(), 128u);
    for (std::size_t k = 0; k < 128; ++k) {
        EXPECT_EQ(file.values[k].re, 1 + double(k) / 128);
        EXPECT_EQ(file.values[k].im, -double(k) / 256);
    }
    TMessInfo plain = file.header;
    plain.Mode = 0;
    plain.Count = 0;
    plain.DataType = 0;
    EXPECT_EQ(SerializeComplexCorrection(plain, file.values), bytes);

    const std::string other = test::readFile(goldenPath("wrong_type.qld"));
    EXPECT_EQ(ParseComplexCorrection(AsBytes(other), file), ComplexCorrectionParse::NotACorrection);
}

TEST_F(ComplexCorrTest, DamagedFilesAreRefused) {
    const std::string good = test::readFile(goldenPath("correction.qld"));
    const auto withCount = [&](std::int32_t count) {
        std::string bytes = good;
        std::span<std::uint8_t> raw(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
        PutI32(raw, 529, count);
        return bytes;
    };
    // Value k's real (or imaginary) part set to v; k < 0 sets every part.
    const auto withValue = [&](int k, bool imaginary, double v) {
        std::string bytes = good;
        std::span<std::uint8_t> raw(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
        for (int i = k < 0 ? 0 : k; i < (k < 0 ? 128 : k + 1); ++i)
            for (int part = 0; part < 2; ++part)
                if (k < 0 || part == int(imaginary))
                    PutF64(raw, kMessInfoSize + 16 * i + 8 * part, v);
        return bytes;
    };
    // A number of the header set to v at its offset.
    const auto withHeader = [&](std::size_t at, auto v) {
        std::string bytes = good;
        std::span<std::uint8_t> raw(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
        if constexpr (std::is_same_v<decltype(v), double>)
            PutF64(raw, at, v);
        else
            PutI32(raw, at, v);
        return bytes;
    };
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::string bytes;
        ComplexCorrectionParse result;
    };
    const Case cases[] = {
        {"empty", "", ComplexCorrectionParse::NotACorrection},
        {"header cut", good.substr(0, 1000), ComplexCorrectionParse::NotACorrection},
        {"values cut", good.substr(0, good.size() - 1), ComplexCorrectionParse::Damaged},
        {"count 0", withCount(0), ComplexCorrectionParse::Damaged},
        {"count -128", withCount(-128), ComplexCorrectionParse::Damaged},
        {"count 100", withCount(100), ComplexCorrectionParse::Damaged},
        {"count 256", withCount(256), ComplexCorrectionParse::Damaged},
        {"count 64", withCount(64), ComplexCorrectionParse::Ok},
        {"count 2^30", withCount(1 << 30), ComplexCorrectionParse::Damaged},
        // A division by these would turn every signal into silence or noise of NaN.
        {"all NaN", withValue(-1, false, kNaN), ComplexCorrectionParse::Damaged},
        {"one NaN", withValue(77, true, kNaN), ComplexCorrectionParse::Damaged},
        {"one infinite", withValue(3, false, -kInf), ComplexCorrectionParse::Damaged},
        {"all zero", withValue(-1, false, 0.0), ComplexCorrectionParse::Damaged},
        {"all 1e-170", withValue(-1, false, 1e-170), ComplexCorrectionParse::Damaged},
        // Header numbers no measurement can have: the date, the rate, a level offset.
        {"date NaN", withHeader(256, kNaN), ComplexCorrectionParse::Damaged},
        {"rate 0", withHeader(533, std::int32_t{0}), ComplexCorrectionParse::Damaged},
        {"rate 5 MHz", withHeader(533, std::int32_t{5000000}), ComplexCorrectionParse::Damaged},
        {"level offset inf", withHeader(1850, kInf), ComplexCorrectionParse::Damaged},
        {"level correction 1e6 dB", withHeader(1866, 1e6), ComplexCorrectionParse::Damaged},
    };
    for (const Case& c : cases) {
        ComplexCorrectionFile file;
        EXPECT_EQ(ParseComplexCorrection(AsBytes(c.bytes), file), c.result) << c.name;
    }

    // A file that cannot be used leaves the correction in force.
    TComplexCorr corr;
    ASSERT_TRUE(corr.Build(chain, kN, 48000));
    for (const Case& c : cases) {
        const std::string path = (dir / (std::string(c.name) + ".qld")).string();
        test::writeFile(path, c.bytes);
        EXPECT_FALSE(corr.LoadFromFile(path)) << c.name;
        EXPECT_TRUE(corr.IsValid());
        EXPECT_EQ(corr.Length(), std::int32_t(kN));
        if (c.result == ComplexCorrectionParse::Damaged) {
            EXPECT_NE(logText().find("CC Load, FN: " + path), std::string::npos) << c.name;
        }
    }
    // Still the first correction: the signal itself gives the impulse at the pre-roll.
    std::vector<double> s = chain;
    ASSERT_TRUE(corr.Apply(s, 48000));
    EXPECT_NEAR(s[200], kN - 1.0, 1e-8);
    EXPECT_FALSE(corr.LoadFromFile(goldenPath("wrong_type.qld")));
    EXPECT_FALSE(corr.LoadFromFile((dir / "missing.qld").string()));
    EXPECT_TRUE(corr.IsValid());
    EXPECT_NE(logText().find("count 64.qld"), std::string::npos); // too short to apply
}

// A signal with a number that is not finite builds no correction; a correction whose division
// overflows leaves the signal as it was and says so.
TEST_F(ComplexCorrTest, NumbersThatAreNotFiniteAreNoResult) {
    TComplexCorr corr;
    ASSERT_TRUE(corr.Build(chain, kN, 48000));
    std::vector<double> broken = chain;
    broken[7] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(corr.Build(broken, kN, 48000));
    std::vector<double> s = chain;
    ASSERT_TRUE(corr.Apply(s, 48000));
    EXPECT_NEAR(s[200], kN - 1.0, 1e-8);

    // Divisors of 1e-160 (their squares are still above 0) lift bins of 1e152 beyond the
    // largest double.
    std::string bytes = test::readFile(goldenPath("correction.qld"));
    std::span<std::uint8_t> raw(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    for (std::size_t k = 0; k < 128; ++k) {
        PutF64(raw, kMessInfoSize + 16 * k, 1e-160);
        PutF64(raw, kMessInfoSize + 16 * k + 8, 0.0);
    }
    const std::string path = (dir / "tiny.qld").string();
    test::writeFile(path, bytes);
    ASSERT_TRUE(corr.LoadFromFile(path));
    std::vector<double> signal = test::lcgBlock(256, 5);
    for (double& v : signal)
        v *= 1e150;
    const std::vector<double> before = signal;
    EXPECT_FALSE(corr.Apply(signal, 44100));
    EXPECT_EQ(signal, before);
    EXPECT_NE(logText().find("CC Apply, result not finite"), std::string::npos);
}

TEST_F(ComplexCorrTest, SaveAndLoad) {
    TComplexCorr corr;
    const std::string path = (dir / "chain.qld").string();
    EXPECT_FALSE(corr.SaveToFile(path, EmptyMessInfo())); // nothing to save
    EXPECT_FALSE(std::filesystem::exists(path));

    ASSERT_TRUE(corr.Build(chain, kN, 48000));
    TMessInfo header = EmptyMessInfo();
    header.RefLevel = 0.5;
    header.SampleRate = 44100; // the correction's own rate is written
    ASSERT_TRUE(corr.SaveToFile(path, header));
    EXPECT_EQ(corr.FileName(), path);
    EXPECT_FALSE(corr.SaveToFile((dir / "no folder" / "x.qld").string(), header));
    EXPECT_NE(logText().find("CC Save, FN: "), std::string::npos);

    ComplexCorrectionFile file;
    ASSERT_EQ(ParseComplexCorrection(AsBytes(test::readFile(path)), file),
              ComplexCorrectionParse::Ok);
    EXPECT_EQ(file.header.FilePath.Get(), path);
    EXPECT_EQ(file.header.Name.Get(), "TextID: 734");
    EXPECT_EQ(file.header.Mode, kModeCorrection);
    EXPECT_EQ(file.header.Count, std::int32_t(kN / 2));
    EXPECT_EQ(file.header.DataType, kDataComplexCorrection);
    EXPECT_EQ(file.header.SampleRate, 48000);
    EXPECT_EQ(file.header.RefLevel, 0.5);

    // Another object loads it and corrects as the first one does.
    // Loading leaves the settings store alone (a worker may load).
    GlobalSettings().Dateien.LastCalDir = "unchanged";
    TComplexCorr loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(loaded.Length(), std::int32_t(kN));
    EXPECT_EQ(loaded.SampleRate(), 48000);
    EXPECT_EQ(loaded.FileName(), path);
    EXPECT_EQ(GlobalSettings().Dateien.LastCalDir, "unchanged");
    std::vector<double> a = convolve(chain, device), b = a;
    ASSERT_TRUE(corr.Apply(a, 48000));
    ASSERT_TRUE(loaded.Apply(b, 48000));
    EXPECT_EQ(a, b);

    // The same name is not read again; a build forgets the name, so that it is.
    test::writeFile(path, test::readFile(goldenPath("correction.qld")));
    EXPECT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(loaded.Length(), std::int32_t(kN));
    ASSERT_TRUE(loaded.Build(chain, kN, 48000));
    EXPECT_EQ(loaded.FileName(), "");
    ASSERT_TRUE(loaded.LoadFromFile(path));
    EXPECT_EQ(loaded.Length(), 256);
    EXPECT_EQ(loaded.SampleRate(), 44100);
}

} // namespace
} // namespace quorvel
