#include "dsp/weighting_filter.h"

#include "dsp/test_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// IEC 61672-1, table of frequency weightings: A and C in dB at the nominal one-third-octave
// frequencies 10 Hz to 20 kHz. The values belong to the exact base-ten frequencies
// 1000·10^(0.1·(i - 20)) and are rounded to 0.1 dB.
struct Weighting {
    double nominal;
    double a;
    double c;
};
constexpr Weighting kIec[] = {
    {10, -70.4, -14.3},  {12.5, -63.4, -11.2}, {16, -56.7, -8.5},   {20, -50.5, -6.2},
    {25, -44.7, -4.4},   {31.5, -39.4, -3.0},  {40, -34.6, -2.0},   {50, -30.2, -1.3},
    {63, -26.2, -0.8},   {80, -22.5, -0.5},    {100, -19.1, -0.3},  {125, -16.1, -0.2},
    {160, -13.4, -0.1},  {200, -10.9, 0.0},    {250, -8.6, 0.0},    {315, -6.6, 0.0},
    {400, -4.8, 0.0},    {500, -3.2, 0.0},     {630, -1.9, 0.0},    {800, -0.8, 0.0},
    {1000, 0.0, 0.0},    {1250, 0.6, 0.0},     {1600, 1.0, -0.1},   {2000, 1.2, -0.2},
    {2500, 1.3, -0.3},   {3150, 1.2, -0.5},    {4000, 1.0, -0.8},   {5000, 0.5, -1.3},
    {6300, -0.1, -2.0},  {8000, -1.1, -3.0},   {10000, -2.5, -4.4}, {12500, -4.3, -6.2},
    {16000, -6.6, -8.5}, {20000, -9.3, -11.2},
};
constexpr std::size_t kOneKilohertz = 20;

// The same frequencies with the weightings of the standard's analytic definition, unrounded
// (tests/oracles/weighting_curves.py).
struct StandardCurves {
    std::vector<double> frequency, a, c;
};
const StandardCurves& standard() {
    static const StandardCurves curves = [] {
        auto blocks = test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) +
                                             "/data/dsp/weighting_curves.txt");
        return StandardCurves{blocks["frequency"], blocks["A"], blocks["C"]};
    }();
    return curves;
}

double dB(double linear) {
    return 20 * std::log10(linear);
}

// Table rounding (0.05 dB) plus the small differences of the pole frequencies used here.
constexpr double kTableTolerance = 0.06;
// The program's pole frequencies are rounded (20.6, 107.7, 737.9 and 12200 Hz against the
// standard's 20.599, 107.65, 737.86 and 12194.2 Hz) and its C normalisation is 0.06 dB where
// the standard has 0.062: 0.0063 dB apart at most between 10 Hz and 22 kHz, 0.002 dB at 1 kHz.
constexpr double kDefinitionTolerance = 0.007;
constexpr double kReferenceTolerance = 0.0021;

TEST(WeightingFilterTest, CurvesFollowTheStandard) {
    const TdBFilter filter;
    const StandardCurves& iec = standard();
    ASSERT_EQ(iec.frequency.size(), std::size(kIec));
    ASSERT_EQ(iec.a.size(), std::size(kIec));
    ASSERT_EQ(iec.c.size(), std::size(kIec));
    for (std::size_t i = 0; i < std::size(kIec); ++i) {
        SCOPED_TRACE(kIec[i].nominal);
        const double f = iec.frequency[i];
        EXPECT_NEAR(dB(filter.AWeighting(f)), kIec[i].a, kTableTolerance);
        EXPECT_NEAR(dB(filter.CWeighting(f)), kIec[i].c, kTableTolerance);
        EXPECT_NEAR(dB(filter.AWeighting(f)), iec.a[i], kDefinitionTolerance);
        EXPECT_NEAR(dB(filter.CWeighting(f)), iec.c[i], kDefinitionTolerance);
    }
    // At the reference frequency both are within a few thousandths of a decibel of the
    // standard's: A +0.0002 dB and C -0.0018 dB by the program's own normalisation.
    EXPECT_EQ(iec.frequency[kOneKilohertz], 1000.0);
    EXPECT_NEAR(dB(filter.AWeighting(1000)), iec.a[kOneKilohertz], kReferenceTolerance);
    EXPECT_NEAR(dB(filter.CWeighting(1000)), iec.c[kOneKilohertz], kReferenceTolerance);
    EXPECT_EQ(filter.AWeighting(0), 0.0);
    EXPECT_EQ(filter.CWeighting(0), 0.0);
}

// Frequency response of a filter from its impulse response, H(f) = sum h(t)·exp(-2πi·f·t/fs).
class Response {
public:
    Response(TdBFilter& filter, bool weightA, std::uint32_t fs) : fs_(fs) {
        // Half a second: the slowest pole (20.6 Hz) has decayed below 1e-25 by then.
        impulse_.assign(fs / 2, 0.0);
        impulse_[0] = 1.0;
        if (weightA) {
            filter.FilterA(impulse_, static_cast<std::int32_t>(impulse_.size()));
        } else {
            filter.FilterC(impulse_, static_cast<std::int32_t>(impulse_.size()));
        }
    }
    double dBAt(double f) const {
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * f / fs_);
        std::complex<double> phasor = 1.0, sum = 0.0;
        for (std::size_t t = 0; t < impulse_.size(); ++t) {
            sum += impulse_[t] * phasor;
            phasor *= step;
            if (t % 1024 == 1023) phasor /= std::abs(phasor);
        }
        return dB(std::abs(sum));
    }

private:
    std::uint32_t fs_;
    std::vector<double> impulse_;
};

// The fixed 48 kHz filters, as the level meters have always had them.
TEST(WeightingFilterTest, FixedFiltersAt48k) {
    TdBFilter filter;
    EXPECT_EQ(filter.SampleRate(), 48000u);
    const Response a(filter, true, 48000);
    filter.Reset();
    const Response c(filter, false, 48000);
    for (std::size_t i = 0; i < std::size(kIec); ++i) {
        const double f = standard().frequency[i];
        SCOPED_TRACE(kIec[i].nominal);
        if (f >= 30 && f <= 16500) {
            EXPECT_NEAR(a.dBAt(f), kIec[i].a, 0.6);
        }
        if (f >= 30 && f <= 13000) {
            EXPECT_NEAR(c.dBAt(f), kIec[i].c, 0.35);
        }
    }
    // The fixed C filter falls off more gently at the bottom: about -9.9 dB at 10 Hz.
    EXPECT_NEAR(c.dBAt(10), -9.9, 0.1);
    // At 1 kHz both pass as the standard and the other rates' filters do: a tone there reads
    // the same at every rate.
    EXPECT_NEAR(a.dBAt(1000), dB(filter.AWeighting(1000)), 0.005);
    EXPECT_NEAR(c.dBAt(1000), dB(filter.CWeighting(1000)), 0.005);
}

// Other rates get filters of the same responses.
TEST(WeightingFilterTest, DesignedFiltersFollowTheStandard) {
    for (std::uint32_t fs :
         {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 88200u, 96000u, 192000u, 384000u}) {
        SCOPED_TRACE(fs);
        TdBFilter filter(fs);
        EXPECT_EQ(filter.SampleRate(), fs);
        const Response a(filter, true, fs);
        const Response c(filter, false, fs);
        const StandardCurves& iec = standard();
        for (std::size_t i = 0; i < std::size(kIec); ++i) {
            const double f = iec.frequency[i];
            if (f > 0.45 * fs) break;
            SCOPED_TRACE(kIec[i].nominal);
            // Against the standard's table (with its rounding), and closer against its
            // unrounded definition.
            EXPECT_NEAR(a.dBAt(f), kIec[i].a, 0.12);
            EXPECT_NEAR(c.dBAt(f), kIec[i].c, 0.12);
            EXPECT_NEAR(a.dBAt(f), iec.a[i], 0.06 + kDefinitionTolerance);
            EXPECT_NEAR(c.dBAt(f), iec.c[i], 0.06 + kDefinitionTolerance);
        }
    }
}

TEST(WeightingFilterTest, BlocksAreOneSignal) {
    for (std::uint32_t fs : {48000u, 44100u}) {
        SCOPED_TRACE(fs);
        const std::vector<double> x = test::lcgBlock(5000, 3);
        for (bool weightA : {true, false}) {
            TdBFilter whole(fs), split(fs);
            std::vector<double> once = x, twice = x;
            auto run = [weightA](TdBFilter& f, std::span<double> s) {
                if (weightA) {
                    f.FilterA(s, static_cast<std::int32_t>(s.size()));
                } else {
                    f.FilterC(s, static_cast<std::int32_t>(s.size()));
                }
            };
            run(whole, once);
            run(split, std::span<double>(twice).first(1234));
            run(split, std::span<double>(twice).subspan(1234));
            EXPECT_EQ(once, twice);

            // Reset starts the signal afresh.
            std::vector<double> again = x;
            run(split, again);
            EXPECT_NE(again, once);
            split.Reset();
            again = x;
            run(split, again);
            EXPECT_EQ(again, once);
        }
    }
}

TEST(WeightingFilterTest, ConstantInput) {
    TdBFilter filter;
    std::vector<double> ones(48000, 1.0);
    filter.FilterC(ones, 48000);
    EXPECT_NEAR(ones.back(), 0.0, 1e-6);
    ones.assign(48000, 1.0);
    filter.FilterA(ones, 48000);
    EXPECT_NEAR(ones.back(), 0.0035, 0.0001); // about -49 dB, the fixed filter's leak at DC

    TdBFilter designed(44100);
    for (bool weightA : {true, false}) {
        std::vector<double> block(44100, 1.0);
        if (weightA) {
            designed.FilterA(block, 44100);
        } else {
            designed.FilterC(block, 44100);
        }
        EXPECT_NEAR(block.back(), 0.0, 1e-6);
    }
}

TEST(WeightingFilterTest, CountsAndRates) {
    TdBFilter filter;
    std::vector<double> x = {1.0, 2.0, 3.0};
    filter.FilterA(x, 0);
    filter.FilterC(x, -5);
    EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 3.0}));
    filter.FilterA(x, 2); // only the first two
    EXPECT_EQ(x[2], 3.0);
    EXPECT_NE(x[0], 1.0);
    filter.FilterC(x, 10); // at most the span

    // Back to 48 kHz: the fixed filters again, from a clean state.
    filter.SetSampleRate(96000);
    filter.SetSampleRate(0); // ignored
    EXPECT_EQ(filter.SampleRate(), 96000u);
    filter.SetSampleRate(48000);
    TdBFilter fresh;
    std::vector<double> one = test::lcgBlock(300, 9), two = one;
    filter.FilterA(one, 300);
    fresh.FilterA(two, 300);
    EXPECT_EQ(one, two);
}

} // namespace
} // namespace quorvel
