#include "dsp/room_decay.h"

#include "dsp/test_signals.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr int kFs = 48000;
constexpr int kOnset = 100;
// 6 ln 10: the energy of a decay of 60 dB per T falls as exp(-kDecay t / T).
const double kDecay = 6.0 * std::log(10.0);

// Uniform in [-1, 1) from splitmix64(seed * 2^32 + k), as tests/oracles/room_decay.py draws it.
double uniform(std::uint64_t seed, std::uint64_t k) {
    std::uint64_t z = (seed << 32) + k + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-53 * 2.0 - 1.0;
}

// The oracle's responses: 100 zeros, the direct sound 1.0, decaying noise 0.5 u 10^(-3t/T) for
// 1.7 T, optionally a noise floor of -60 dB RMS re the direct sound.
std::vector<double> decayingNoise(int caseNumber, double t60, bool noisy) {
    const int n = kOnset + static_cast<int>(std::lround(1.7 * t60 * kFs));
    std::vector<double> h(n, 0.0);
    for (int k = kOnset + 1; k < n; ++k)
        h[k] =
            0.5 * uniform(1000 + caseNumber, k) * std::pow(10.0, -3.0 * (k - kOnset) / (t60 * kFs));
    h[kOnset] = 1.0;
    if (noisy) {
        const double sigma = std::sqrt(3.0) * 1e-3;
        for (int k = 0; k < n; ++k)
            h[k] += sigma * uniform(2000 + caseNumber, k);
    }
    return h;
}

// A pure exponential decay of 60 dB per T over 120 dB.
std::vector<double> exponentialDecay(double t60) {
    const int n = static_cast<int>(std::lround(2.0 * t60 * kFs));
    std::vector<double> h(n);
    for (int k = 0; k < n; ++k)
        h[k] = std::pow(10.0, -3.0 * k / (t60 * kFs));
    return h;
}

struct RoomValues {
    double edt, t20, t30, d50, d80, c50, c80, ts;
};

RoomValues valuesOf(const TRaum& room) {
    return {room.EDT(), room.T20(), room.T30(), room.D50(),
            room.D80(), room.C50(), room.C80(), room.CentreTime()};
}

struct OracleCase {
    int number = 0;
    double t60 = 0.0;
    bool noisy = false;
    RoomValues expected{};
};

std::vector<OracleCase> loadOracle() {
    std::vector<OracleCase> cases;
    std::istringstream in(
        test::readFile(std::string(QUORVEL_TEST_DIR) + "/data/room_decay_cases.txt"));
    OracleCase c;
    int noisy = 0;
    RoomValues& v = c.expected;
    while (in >> c.number >> c.t60 >> noisy >> v.edt >> v.t20 >> v.t30 >> v.d50 >> v.d80 >> v.c50 >>
           v.c80 >> v.ts) {
        c.noisy = noisy != 0;
        cases.push_back(c);
    }
    return cases;
}

TEST(RoomDecayTest, AgreesWithIsoEvaluation) {
    const std::vector<OracleCase> cases = loadOracle();
    ASSERT_EQ(cases.size(), 6u);
    for (const OracleCase& c : cases) {
        SCOPED_TRACE("T = " + std::to_string(c.t60) + (c.noisy ? " with noise" : ""));
        TRaum room;
        room.Build(decayingNoise(c.number, c.t60, c.noisy), false, kFs);
        ASSERT_TRUE(room.IsValid());
        EXPECT_EQ(room.StartIndex(), kOnset);
        if (c.noisy)
            EXPECT_NEAR(room.NoiseLevel(), -60.0, 0.5);
        else
            EXPECT_LT(room.NoiseLevel(), -90.0);

        const RoomValues got = valuesOf(room);
        const RoomValues& want = c.expected;
        // Without noise the two evaluations see the same decay. With noise, the samples above
        // the noise power between the noise's onset and the noise window still count here,
        // which lifts the end of the decay a little (T30 by up to 1.5 %).
        const double time = c.noisy ? 0.02 : 0.001;
        EXPECT_NEAR(got.edt, want.edt, time * want.edt);
        EXPECT_NEAR(got.t20, want.t20, time * want.t20);
        EXPECT_NEAR(got.t30, want.t30, time * want.t30);
        EXPECT_NEAR(got.d50, want.d50, 0.0005);
        EXPECT_NEAR(got.d80, want.d80, 0.0005);
        EXPECT_NEAR(got.c50, want.c50, 0.02);
        EXPECT_NEAR(got.c80, want.c80, 0.02);
        // The centre time weighs each sample's energy from the sample after it (one sample).
        EXPECT_NEAR(got.ts, want.ts, 1.0 / kFs + 0.001 * want.ts);

        // And the decay the response was made with.
        EXPECT_NEAR(got.t20, c.t60, 0.03 * c.t60);
        EXPECT_NEAR(got.t30, c.t60, 0.03 * c.t60);
    }
}

TEST(RoomDecayTest, PureExponentialMatchesClosedForms) {
    for (const double t60 : {0.3, 1.0, 3.0}) {
        SCOPED_TRACE("T = " + std::to_string(t60));
        TRaum room;
        room.Build(exponentialDecay(t60), false, kFs);
        ASSERT_TRUE(room.IsValid());
        EXPECT_EQ(room.StartIndex(), 0);
        EXPECT_NEAR(room.EDT(), t60, 1e-3 * t60);
        EXPECT_NEAR(room.T20(), t60, 1e-3 * t60);
        EXPECT_NEAR(room.T30(), t60, 1e-3 * t60);
        const double d50 = 1.0 - std::exp(-kDecay * 0.05 / t60);
        const double d80 = 1.0 - std::exp(-kDecay * 0.08 / t60);
        EXPECT_NEAR(room.D50(), d50, 1e-6);
        EXPECT_NEAR(room.D80(), d80, 1e-6);
        EXPECT_NEAR(room.C50(), 10 * std::log10(d50 / (1 - d50)), 1e-4);
        EXPECT_NEAR(room.C80(), 10 * std::log10(d80 / (1 - d80)), 1e-4);
        // Sampling moves the centre of each sample's energy by at most one sample.
        EXPECT_NEAR(room.CentreTime(), t60 / kDecay, 1.0 / kFs);
    }
}

// A measured room response that ends well above the measurement's noise floor: a decay of
// 1.4 s that stops 80 dB down, in a period of 5.46 s whose rest is noise far below. Near the
// end of the decay the noise search then looks at a stretch of pure noise; the decay times
// must not depend on which noise it happens to see there.
TEST(RoomDecayTest, DecayEndingAboveADeepNoiseFloor) {
    constexpr double kT60 = 1.4;
    const int n = 262144;
    const int end = kOnset + static_cast<int>(std::lround(80.0 / 60.0 * kT60 * kFs));
    for (const double floorDb : {-100.0, -118.0}) {
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE("floor " + std::to_string(floorDb) + " dB, seed " + std::to_string(seed));
            std::vector<double> h(n, 0.0);
            h[kOnset] = 1.0;
            for (int k = kOnset + 1; k < end; ++k)
                h[k] = 0.5 * uniform(3000 + seed, k) *
                       std::pow(10.0, -3.0 * (k - kOnset) / (kT60 * kFs));
            const double sigma = std::sqrt(3.0) * std::pow(10.0, floorDb / 20.0);
            for (int k = 0; k < n; ++k)
                h[k] += sigma * uniform(4000 + seed, k);
            TRaum room;
            room.Build(h, false, kFs);
            ASSERT_TRUE(room.IsValid());
            EXPECT_NEAR(room.T30(), kT60, 0.03 * kT60);
            EXPECT_NEAR(room.T20(), kT60, 0.03 * kT60);
            // The integration goes at least as far as the decay reaches -35 dB.
            EXPECT_GT(room.TruncationIndex(), kOnset + 35.0 / 60.0 * kT60 * kFs);
        }
    }
}

// Long records as a measurement leaves them: 5.46 s of which the decay fills only the start,
// the rest noise. Exponentially decaying noise of known T (amplitude 10^(-3 t / T), so the
// Schroeder curve falls by exactly 60 dB per T and T20 = T30 = T), without noise or over a noise
// floor 60 or 40 dB under the peak sample, with or without a direct sound that carries four times
// the energy of the whole decay (a measurement close to the source: the decay then starts about 40
// dB under the peak). A decay time is the set one, or it is missing when the decay above the noise
// is too short for its range; it is never a wrong one.
TEST(RoomDecayTest, LongRecordsGiveTheSetDecayTimes) {
    struct Case {
        int fs;
        double t60;
        double floorDb;
        bool direct;
    };
    constexpr double kNoFloor = 0.0;
    std::vector<Case> cases;
    for (const int fs : {44100, 48000, 96000})
        for (const double t60 : {0.3, 0.6, 1.0, 2.0})
            for (const double floorDb : {kNoFloor, 60.0, 40.0})
                for (const bool direct : {false, true})
                    cases.push_back({fs, t60, floorDb, direct});
    std::uint64_t seed = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fs) + " Hz, T = " + std::to_string(c.t60) + " s, floor " +
                     std::to_string(c.floorDb) + " dB" + (c.direct ? ", direct sound" : ""));
        ++seed;
        const int n = static_cast<int>(std::lround(5.46 * c.fs));
        std::vector<double> h(n, 0.0);
        double decayEnergy = 0.0;
        for (int k = kOnset; k < n; ++k) {
            h[k] = uniform(seed, k) * std::pow(10.0, -3.0 * (k - kOnset) / (c.t60 * c.fs));
            decayEnergy += h[k] * h[k];
        }
        if (c.direct) h[kOnset] = std::sqrt(4.0 * decayEnergy);
        double peak = 0.0;
        for (const double v : h)
            peak = std::max(peak, std::fabs(v));
        const double sigma =
            c.floorDb == kNoFloor ? 0.0 : std::sqrt(3.0) * peak * std::pow(10.0, -c.floorDb / 20.0);
        for (int k = 0; k < n; ++k)
            h[k] += sigma * uniform(seed + 100000, k);

        TRaum room;
        room.Build(h, false, c.fs);
        ASSERT_TRUE(room.IsValid());
        const double t20 = room.T20();
        const double t30 = room.T30();
        if (c.floorDb == kNoFloor) {
            EXPECT_NEAR(t20, c.t60, 0.01 * c.t60);
            EXPECT_NEAR(t30, c.t60, 0.01 * c.t60);
            continue;
        }
        EXPECT_NEAR(room.NoiseLevel(), -c.floorDb, 0.5);
        // The integration runs to where the decay (energy 1/3 per sample at its start) meets
        // the noise (sigma^2 / 3 per sample).
        const double rangeDb = 10.0 * std::log10(1.0 / (sigma * sigma));
        if (rangeDb > 10.0) {
            const double crossing = kOnset + rangeDb / 60.0 * c.t60 * c.fs;
            EXPECT_NEAR(room.TruncationIndex(), crossing, 0.1 * (crossing - kOnset));
        }
        if (!c.direct) {
            // Without a direct sound the decay starts about 5 dB under the peak: 55 or 35 dB
            // above the noise, enough for T20 either way and for T30 over the 60 dB floor.
            EXPECT_NEAR(t20, c.t60, 0.03 * c.t60);
            if (c.floorDb == 60.0) {
                EXPECT_NEAR(t30, c.t60, 0.03 * c.t60);
            } else {
                EXPECT_EQ(t30, kRoomNoValue);
            }
        } else {
            for (const double t : {t20, t30}) {
                if (t != kRoomNoValue) {
                    EXPECT_NEAR(t, c.t60, 0.03 * c.t60);
                }
            }
        }
    }
}

TEST(RoomDecayTest, ResultsDoNotDependOnTheLevel) {
    const std::vector<double> base = decayingNoise(4, 1.0, true);
    TRaum reference;
    reference.Build(base, false, kFs);
    const RoomValues want = valuesOf(reference);
    // Powers of two scale every sample exactly, so the results must not move at all; other
    // gains round the samples, which may move a sample across the noise power.
    for (const double gain : {0x1p-20, 0x1p-7, 0x1p9, 0x1p30, 1e-3, 1e4}) {
        int exponent = 0;
        const double tolerance = std::frexp(gain, &exponent) == 0.5 ? 0.0 : 1e-4;
        std::vector<double> scaled = base;
        for (double& s : scaled)
            s *= gain;
        TRaum room;
        room.Build(scaled, false, kFs);
        ASSERT_TRUE(room.IsValid()) << gain;
        EXPECT_NEAR(room.NoiseLevel(), reference.NoiseLevel(), 1e-9) << gain;
        const RoomValues got = valuesOf(room);
        EXPECT_NEAR(got.edt, want.edt, tolerance * want.edt) << gain;
        EXPECT_NEAR(got.t20, want.t20, tolerance * want.t20) << gain;
        EXPECT_NEAR(got.t30, want.t30, tolerance * want.t30) << gain;
        EXPECT_NEAR(got.d50, want.d50, tolerance) << gain;
        EXPECT_NEAR(got.c80, want.c80, tolerance) << gain;
        EXPECT_NEAR(got.ts, want.ts, tolerance * want.ts) << gain;
    }
}

TEST(RoomDecayTest, DecayCurve) {
    const std::vector<double> h = decayingNoise(3, 0.3, true);
    TRaum room;
    std::vector<double> curve(h.size());
    EXPECT_FALSE(room.CopyCurve(curve)); // nothing built yet
    EXPECT_EQ(room.Length(), -1);
    EXPECT_FALSE(room.IsValid());

    room.Build(h, false, kFs);
    ASSERT_TRUE(room.IsValid());
    EXPECT_EQ(room.Length(), static_cast<int>(h.size()));
    std::vector<double> shorter(h.size() - 1);
    EXPECT_FALSE(room.CopyCurve(shorter));
    ASSERT_TRUE(room.CopyCurve(curve));
    for (int k = 0; k <= kOnset; ++k)
        EXPECT_EQ(curve[k], 0.0) << k; // the total energy, up to the start
    for (std::size_t k = 1; k < curve.size(); ++k)
        ASSERT_LE(curve[k], curve[k - 1]) << k;
    EXPECT_EQ(curve.back(), kNoEnergyLevel);
    // The integration ends in the noise: at least the last tenth is the noise window.
    const std::size_t tenth = curve.size() / 10;
    EXPECT_EQ(curve[curve.size() - tenth], kNoEnergyLevel);

    // The line through -5..-25 dB has the slope of the decay: -60 dB per T.
    double slope = 0.0;
    double intercept = 0.0;
    ASSERT_TRUE(
        room.FitDecay(curve, static_cast<int>(curve.size()) - 1, slope, intercept, -25.0, -5.0));
    EXPECT_NEAR(slope * kFs, -60.0 / 0.3, 0.03 * 200.0);
}

TEST(RoomDecayTest, FitDecayOnAGivenCurve) {
    // A straight line of -0.01 dB per sample, with the start at 0.
    std::vector<double> h(1000, 0.0);
    h[0] = 1.0;
    TRaum room;
    room.Build(h, false, kFs);
    ASSERT_TRUE(room.IsValid());
    std::vector<double> line(1000);
    for (int k = 0; k < 1000; ++k)
        line[k] = -0.01 * k - 0.5;
    double slope = 0.0;
    double intercept = 0.0;
    ASSERT_TRUE(room.FitDecay(line, 999, slope, intercept, -6.0, -1.0));
    EXPECT_NEAR(slope, -0.01, 1e-12);
    EXPECT_NEAR(intercept, -0.5, 1e-9);

    // The run reaches the end of the curve without falling below the lower level.
    EXPECT_FALSE(room.FitDecay(line, 999, slope, intercept, -50.0, -1.0));
    EXPECT_EQ(slope, 5.0);
    EXPECT_EQ(intercept, 5.0);
    // Beyond highIndex.
    EXPECT_FALSE(room.FitDecay(line, 300, slope, intercept, -6.0, -1.0));
    // A single value in the range.
    EXPECT_FALSE(room.FitDecay(line, 999, slope, intercept, -1.005, -1.0));
    // A flat run.
    const std::vector<double> flat = {0.0, -2.0, -2.0, -2.0, -9.0};
    EXPECT_FALSE(room.FitDecay(flat, 4, slope, intercept, -3.0, -1.0));

    TRaum invalid;
    slope = 1.0;
    EXPECT_FALSE(invalid.FitDecay(line, 999, slope, intercept, -6.0, -1.0));
    EXPECT_EQ(slope, 1.0);
}

TEST(RoomDecayTest, ResponsesWithoutValues) {
    struct Case {
        const char* what;
        std::vector<double> samples;
        int fs;
    };
    const Case cases[] = {
        {"all zero", std::vector<double>(48000, 0.0), kFs},
        {"four samples", {1.0, 0.5, 0.25, 0.1}, kFs},
        {"five samples", {1.0, 0.5, 0.25, 0.1, 0.05}, kFs}, // round(0.5) = 0
        {"no sample rate", exponentialDecay(0.3), 0},
        {"empty", {}, kFs},
    };
    for (const Case& c : cases) {
        TRaum room;
        room.Build(c.samples, false, c.fs);
        EXPECT_FALSE(room.IsValid()) << c.what;
        const RoomValues v = valuesOf(room);
        for (const double value : {v.edt, v.t20, v.t30, v.d50, v.d80, v.c50, v.c80, v.ts})
            EXPECT_EQ(value, kRoomNoValue) << c.what;
        std::vector<double> curve(c.samples.size() + 1);
        EXPECT_FALSE(room.CopyCurve(curve)) << c.what;
    }

    // Six samples are enough for a noise window of one.
    TRaum six;
    six.Build(std::vector<double>{1.0, 0.5, 0.25, 0.1, 0.05, 0.0}, false, kFs);
    EXPECT_TRUE(six.IsValid());
    // A failed build after a good one leaves the object invalid.
    six.Build(std::vector<double>(10, 0.0), false, kFs);
    EXPECT_FALSE(six.IsValid());
}

TEST(RoomDecayTest, DecayNotReachingTheFitRange) {
    // A peak and 100 samples at 0.9, then silence: the curve sinks to -20 dB and then has no
    // energy left, so it never shows a decay down to -25 dB.
    std::vector<double> h(600, 0.0);
    h[0] = 1.0;
    for (int k = 1; k <= 100; ++k)
        h[k] = 0.9;
    TRaum room;
    room.Build(h, false, kFs);
    ASSERT_TRUE(room.IsValid());
    EXPECT_EQ(room.NoiseLevel(), -80.0);
    EXPECT_GT(room.EDT(), 0.0);
    EXPECT_EQ(room.T20(), kRoomNoValue);
    EXPECT_EQ(room.T30(), kRoomNoValue);
}

TEST(RoomDecayTest, NoiseLevelDecidesWhichTimesExist) {
    // Decaying noise with a floor 37 dB under the peak: T20 (35 dB needed) but no T30 (45 dB).
    std::vector<double> h = decayingNoise(0, 0.3, false);
    const double sigma = std::sqrt(3.0) * std::pow(10.0, -37.0 / 20.0);
    for (std::size_t k = 0; k < h.size(); ++k)
        h[k] += sigma * uniform(77, k);
    TRaum room;
    room.Build(h, false, kFs);
    ASSERT_TRUE(room.IsValid());
    EXPECT_NEAR(room.NoiseLevel(), -37.0, 1.0);
    EXPECT_GT(room.EDT(), 0.0);
    EXPECT_GT(room.T20(), 0.0);
    EXPECT_EQ(room.T30(), kRoomNoValue);
}

TEST(RoomDecayTest, EnergyRatiosAtTheirLimits) {
    // All energy within 50 ms: D50 is 1 and C50 has no value.
    std::vector<double> impulse(48000, 0.0);
    impulse[10] = 1.0;
    impulse[11] = 0.5;
    TRaum room;
    room.Build(impulse, false, kFs);
    ASSERT_TRUE(room.IsValid());
    EXPECT_EQ(room.D50(), 1.0);
    EXPECT_EQ(room.C50(), kRoomNoValue);
    EXPECT_EQ(room.D80(), 1.0);
    EXPECT_EQ(room.C80(), kRoomNoValue);
    EXPECT_NEAR(room.CentreTime(), (0.25 * 2 / kFs + 1.0 / kFs) / 1.25, 1e-12);

    // A response shorter than 50 ms has no definition at all.
    TRaum shortRoom;
    shortRoom.Build(exponentialDecay(0.01), false, kFs); // 960 samples
    ASSERT_TRUE(shortRoom.IsValid());
    EXPECT_EQ(shortRoom.D50(), kRoomNoValue);
    EXPECT_EQ(shortRoom.C50(), kRoomNoValue);
    EXPECT_EQ(shortRoom.D80(), kRoomNoValue);
}

TEST(RoomDecayTest, HilbertEnvelope) {
    // Against the filter pair's definition run by scipy (tests/oracles/hilbert_envelope.py):
    // impulses at both ends, noise, a sweep, a step and a block shorter than the filters.
    const auto blocks =
        test::readOracleBlocks(std::string(QUORVEL_TEST_DIR) + "/data/dsp/hilbert_envelope.txt");
    int signals = 0;
    for (const auto& [header, input] : blocks) {
        if (header.rfind("input ", 0) != 0) continue;
        const std::string name = header.substr(6);
        SCOPED_TRACE(name);
        const auto found = blocks.find("envelope " + name);
        ASSERT_NE(found, blocks.end());
        const std::vector<double>& expected = found->second;
        ASSERT_EQ(expected.size(), input.size());
        std::vector<double> envelope(input.size(), -1.0);
        quorvel::HilbertEnvelope(input, envelope);
        for (std::size_t k = 0; k < input.size(); ++k)
            EXPECT_NEAR(envelope[k], expected[k], 1e-14) << k;
        ++signals;
    }
    EXPECT_EQ(signals, 6);

    // At fs/4 both filters have the gain 1/2, so a cosine there has a flat envelope.
    std::vector<double> tone(64);
    for (std::size_t k = 0; k < tone.size(); ++k)
        tone[k] = 2.0 * std::cos(std::numbers::pi / 2 * static_cast<double>(k) + 0.3);
    std::vector<double> toneEnvelope(tone.size());
    quorvel::HilbertEnvelope(tone, toneEnvelope);
    for (std::size_t k = 7; k + 7 < tone.size(); ++k)
        EXPECT_NEAR(toneEnvelope[k], 1.0, 5e-5) << k;

    // A build from the envelope equals a build on the envelope itself.
    const std::vector<double> h = decayingNoise(3, 0.3, true);
    std::vector<double> env(h.size());
    quorvel::HilbertEnvelope(h, env);
    TRaum fromEnvelope;
    fromEnvelope.Build(h, true, kFs);
    TRaum direct;
    direct.Build(env, false, kFs);
    ASSERT_TRUE(fromEnvelope.IsValid());
    EXPECT_EQ(fromEnvelope.StartIndex(), direct.StartIndex());
    EXPECT_EQ(fromEnvelope.T20(), direct.T20());
    EXPECT_EQ(fromEnvelope.CentreTime(), direct.CentreTime());
}

} // namespace
} // namespace quorvel
