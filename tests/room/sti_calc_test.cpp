/*
 * Checks the speech transmission index calculation against responses whose result is known
 * beforehand: a delta, decaying noise with tabulated values, and a delta with steady noise. A
 * response and a header carrying the sample rate go into CalculateSTI, and the status, band
 * values, index matrix and texts are then read from the same object. That object keeps its state
 * between calls, so refused input is tried after a good run to show that old results disappear.
 * The noise comes from a seeded generator, which makes each run repeat the same numbers.
 */
#include "room/sti_calc.h"

#include "room/room_evaluation.h"
#include "room_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>

namespace quorvel {
namespace {

using test::RoomTest;

constexpr int kFs = 48000;

// Sets the sample rate alone and leaves the other fields as EmptyMessInfo gives them. The tests of
// refused input pass their own rates through the same helper.
TMessInfo header(std::int32_t fs = kFs) {
    TMessInfo h = EmptyMessInfo();
    h.SampleRate = fs;
    return h;
}

// One xorshift step, whose top 53 bits are scaled to [0, 1) and then stretched to [-1, 1). The
// state advances through the reference. It must start nonzero: zero stays zero under shifts and
// XOR, and every value would be -1.
double uniform(std::uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) * 0x1p-53 * 2.0 - 1.0;
}

// White noise decaying by 60 dB per T.
std::vector<double> decayingNoise(double t60, std::size_t n, std::uint64_t seed) {
    std::vector<double> h(n);
    // The amplitude falls by 10^-3, which is 60 dB, when k reaches t60 * kFs: sample 48000 for a
    // t60 of 1 s. The seed is a copy, so equal arguments give equal noise.
    for (std::size_t k = 0; k < n; ++k)
        h[k] = uniform(seed) * std::pow(10.0, -3.0 * static_cast<double>(k) / (t60 * kFs));
    return h;
}

TEST_F(RoomTest, StiOfADelta) {
    std::vector<double> h(65536, 0.0);
    // A single pulse has a squared envelope with full modulation at every frequency, so m is 1 and
    // the indices come out near 1 wherever the pulse stands.
    h[100] = 1.0;
    TSTICalc sti;
    // Only the ringing of the 125 Hz band filter takes a little off its highest modulation
    // frequencies.
    EXPECT_NEAR(sti.CalculateSTI(h, header()), 1.0, 1e-4);
    EXPECT_EQ(sti.Status(), StiStatus::Done);
    EXPECT_TRUE(sti.Calculated());
    for (const auto& row : sti.TIMatrix())
        for (const double ti : row)
            EXPECT_GT(ti, 0.98);
    EXPECT_EQ(sti.StiLabel(), "STI 1.000");
    // CSI = lg 1 + 1; ALcons = 170.5405 e^-5.419 = 0.75 %.
    EXPECT_EQ(sti.InfoAdd(), "CSI = 1.00, ALcons = 0.8%");
    // The language texts are "T<n>", so this checks which entries are looked up: the heading 684
    // and the class for values above 0.75.
    EXPECT_EQ(sti.RatingLine(), "T684 T679");
    EXPECT_NEAR(sti.ShowSTIResult(1), 1.0, 1e-4);
}

TEST_F(RoomTest, StiOfExponentialDecays) {
    // Each case in the table is T60, the male and the female STI, then seven rows (bands) of 14
    // indices (modulation frequencies).
    std::istringstream in(
        test::readFile(std::string(QUORVEL_TEST_DIR) + "/data/room/sti_exponential.txt"));
    double t60 = 0.0, male = 0.0, female = 0.0;
    int cases = 0;
    while (in >> t60 >> male >> female) {
        std::array<std::array<double, 14>, 7> ti{};
        for (auto& row : ti)
            for (double& v : row)
                in >> v;
        SCOPED_TRACE("T = " + std::to_string(t60));
        ++cases;
        // The mean over several realisations of the noise: one alone scatters in the low bands.
        constexpr int kRealisations = 6;
        double maleSum = 0.0, femaleSum = 0.0;
        std::array<std::array<double, 14>, 7> tiSum{};
        std::array<double, 7> mtiSum{};
        for (int r = 0; r < kRealisations; ++r) {
            TSTICalc sti;
            // The case counter was already raised, so case 1 uses seeds 1244 to 1249 and case 2
            // starts at 1254. Steps of 10 keep the seeds distinct as long as there are no more
            // than ten realisations.
            const std::vector<double> h = decayingNoise(t60, 3 * kFs, 1234 + 10 * cases + r);
            maleSum += sti.CalculateSTI(h, header());
            femaleSum += sti.ShowSTIResult(1);
            for (int b = 0; b < 7; ++b) {
                mtiSum[b] += sti.Bands()[b].MTI;
                for (int i = 0; i < 14; ++i)
                    tiSum[b][i] += sti.TIMatrix()[b][i];
            }
        }
        EXPECT_NEAR(maleSum / kRealisations, male, 0.02);
        EXPECT_NEAR(femaleSum / kRealisations, female, 0.02);
        for (int b = 0; b < 7; ++b) {
            // The expected band value is the plain mean of the row's 14 tabulated indices.
            // Averaging evens out scatter, so it is held to a tighter tolerance than the single
            // entries.
            double mean = 0.0;
            for (int i = 0; i < 14; ++i) {
                // The 125 Hz band holds few independent samples of its envelope: where m is
                // small, the magnitude of its scatter lifts it.
                EXPECT_NEAR(tiSum[b][i] / kRealisations, ti[b][i], b == 0 ? 0.15 : 0.1)
                    << b << " " << i;
                mean += ti[b][i] / 14.0;
            }
            EXPECT_NEAR(mtiSum[b] / kRealisations, mean, b == 0 ? 0.04 : 0.03) << b;
        }
    }
    // If the table cannot be read, the loop ends without comparing anything; the count turns that
    // into a failure.
    EXPECT_EQ(cases, 5);
}

TEST_F(RoomTest, NoiseLowersTheStiAsTheFormulaSays) {
    // A delta with steady noise: every m of band b is E/(E + noise energy) of that band.
    const std::size_t n = 65536;
    std::uint64_t seed = 99;
    for (const double noiseRms : {0.0005, 0.002, 0.008}) {
        SCOPED_TRACE(noiseRms);
        std::vector<double> clean(n, 0.0);
        clean[200] = 1.0;
        std::vector<double> noise(n);
        // Uniform values in [-1, 1) have an RMS of 1/sqrt(3), so the factor sqrt(3) makes the RMS
        // equal to noiseRms.
        for (double& v : noise)
            v = noiseRms * std::sqrt(3.0) * uniform(seed);
        std::vector<double> h(n);
        for (std::size_t k = 0; k < n; ++k)
            h[k] = clean[k] + noise[k];
        TSTICalc sti;
        const double value = sti.CalculateSTI(h, header());
        EXPECT_LT(value, 1.0);
        double expected[7];
        for (int b = 0; b < 7; ++b) {
            const IIRCoefficients c = OctaveBandSection(125.0 * std::ldexp(1.0, b), kFs);
            // Takes its argument by value because IIRFilterArray works in place: clean and h must
            // stay unfiltered for the next band. Running the section twice doubles its attenuation
            // in dB.
            const auto energy = [&](std::vector<double> x) {
                IIRFilterArray(c, x);
                IIRFilterArray(c, x);
                double e = 0.0;
                for (std::size_t k = 0; k + 2 < n; ++k)
                    e += x[k] * x[k];
                return e;
            };
            double m = energy(clean) / energy(h);
            // The masking correction applies from the second band up. Even a perfect m of 1 then
            // gives 1 / 0.003162, about 25 dB, which the clamp still cuts to 15.
            if (b > 0) m /= 1.003162;
            // Limits the ratio to -15..15 dB, which the next step maps to 0..1. An m of 0.5 is 0
            // dB and gives an index of 0.5.
            const double snr = std::clamp(10.0 * std::log10(m / (1.0 - m)), -15.0, 15.0);
            expected[b] = (snr + 15.0) / 30.0;
            // Single entries scatter with the noise; the band's mean follows the formula.
            EXPECT_NEAR(sti.Bands()[b].MTI, expected[b], 0.05) << b;
        }
    }
}

TEST_F(RoomTest, StiNeedsAResponse) {
    TSTICalc sti;
    std::vector<double> delta(20000, 0.0);
    delta[0] = 1.0;
    // A good result has to exist first, otherwise the checks below could not show that a refused
    // call clears it.
    ASSERT_NEAR(sti.CalculateSTI(delta, header()), 1.0, 1e-4);

    // Too short: says so, and the earlier results are gone.
    EXPECT_EQ(sti.CalculateSTI(std::span(delta).first(8192), header()), -1.0);
    EXPECT_EQ(sti.Status(), StiStatus::TooShort);
    EXPECT_FALSE(sti.Calculated());
    EXPECT_EQ(sti.StiLabel(), "STI ---");
    EXPECT_EQ(sti.TIMatrix()[3][5], kStiNotComputed);
    EXPECT_EQ(sti.ShowSTIResult(0), -1.0);
    // 8192 samples are refused and 8193 accepted, which pins the limit to the sample. It also
    // shows that the object works again after a refusal.
    EXPECT_NEAR(sti.CalculateSTI(std::span(delta).first(8193), header()), 1.0, 1e-4);

    // Zero, negative, too low and too high rates are turned down as rates, unlike 16 kHz further
    // down, which gets as far as the band filters.
    for (const std::int32_t fs : {0, -48000, 1000, 10'000'000}) {
        EXPECT_EQ(sti.CalculateSTI(delta, header(fs)), -1.0) << fs;
        EXPECT_EQ(sti.Status(), StiStatus::BadSampleRate) << fs;
    }

    // An all-zero response: no STI, never a negative one.
    const std::vector<double> zero(20000, 0.0);
    EXPECT_EQ(sti.CalculateSTI(zero, header()), -1.0);
    EXPECT_EQ(sti.Status(), StiStatus::BandFailed);
    EXPECT_EQ(sti.STIValue(), -1.0);
    EXPECT_EQ(sti.StiLabel(), "STI ---");
    EXPECT_EQ(sti.InfoAdd(), "CSI = ---, ALcons = ---");
    EXPECT_EQ(sti.ShowSTIResult(1), -1.0);
    for (const auto& row : sti.TIMatrix())
        for (const double ti : row)
            EXPECT_EQ(ti, kStiNotComputed);

    // At 16 kHz the 8 kHz band cannot be cut out: no STI.
    EXPECT_EQ(sti.CalculateSTI(delta, header(16000)), -1.0);
    // 8 kHz is half the sample rate here. The last band stays uncomputed while the 4 kHz row keeps
    // its indices, so a failed band withholds the STI but not the rows already finished.
    EXPECT_EQ(sti.Status(), StiStatus::BandFailed);
    EXPECT_EQ(sti.TIMatrix()[6][0], kStiNotComputed);
    EXPECT_GT(sti.TIMatrix()[5][0], 0.98);
}

TEST_F(RoomTest, StiRunsOnceAtATime) {
    TSTICalc sti;
    std::vector<double> delta(20000, 0.0);
    delta[0] = 1.0;
    std::vector<int> bands;
    // The callback starts a second calculation on the object that is still running. It must be
    // refused with -1 and leave the outer run intact, which still reaches 0.99. The inner call has
    // no callback of its own, so the list holds just the outer run's band numbers.
    EXPECT_GT(sti.CalculateSTI(delta, header(),
                               [&](int band) {
                                   bands.push_back(band);
                                   EXPECT_TRUE(sti.Running());
                                   EXPECT_EQ(sti.CalculateSTI(delta, header()), -1.0);
                               }),
              0.99);
    EXPECT_EQ(bands, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(sti.Running());
}

TEST_F(RoomTest, StiDetails) {
    TSTICalc sti;
    EXPECT_EQ(sti.ModulationFrequencies().front(), 0.63);
    EXPECT_EQ(sti.ModulationFrequencies().back(), 12.5);
    EXPECT_EQ(sti.Bands()[0].Centre, 125.0);
    EXPECT_EQ(sti.Bands()[6].Centre, 8000.0);
    EXPECT_EQ(sti.ShowSTIResult(0), -1.0); // nothing computed
    struct Case {
        double sti;
        const char* text;
    };
    // A value exactly on a limit belongs to the lower class: 0.75 gives T680 and 0.76 gives T679.
    // The -1 of a missing result falls into the lowest class.
    for (const Case& c :
         {Case{0.76, "T679"}, Case{0.75, "T680"}, Case{0.61, "T680"}, Case{0.6, "T681"},
          Case{0.45, "T682"}, Case{0.31, "T682"}, Case{0.3, "T683"}, Case{-1.0, "T683"}})
        EXPECT_EQ(TSTICalc::RatingText(c.sti), std::string("T684 ") + c.text) << c.sti;
    // Band numbers outside 1..7 compute nothing.
    std::vector<double> delta(9000, 0.0);
    delta[0] = 1.0;
    EXPECT_EQ(sti.GetSumValue(delta, kFs, 0), kStiNotComputed);
    EXPECT_EQ(sti.GetSumValue(delta, kFs, 8), kStiNotComputed);
    // m of 1 gives +15 dB: the mean is 15 (band 1 has no masking correction).
    EXPECT_EQ(sti.GetSumValue(delta, kFs, 1), 15.0);
}

} // namespace
} // namespace quorvel
