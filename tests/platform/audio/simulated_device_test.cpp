/*
 * Compares the simulated device's output with responses computed by scipy, then checks its noise
 * and the stability test for biquads. Feed drives the device block by block, and as delay, filters
 * and room reach back over earlier samples, the device has to carry its state from one Process
 * call to the next. Each oracle case gets a newly built device, while the noise test keeps one and
 * relies on Reset to start over.
 */
#include "platform/audio/simulated_device.h"

#include "audio_test_helpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::platform {
namespace {

// The last block is shorter when chunk does not divide the length: 12000 samples in blocks of 256
// end with one of 224. A chunk of zero would leave pos standing still and the loop running
// forever.
std::vector<double> Feed(SimulatedDevice& device, const std::vector<double>& x, std::size_t chunk) {
    std::vector<double> y(x.size());
    for (std::size_t pos = 0; pos < x.size(); pos += chunk) {
        const std::size_t n = std::min(chunk, x.size() - pos);
        device.Process(x.data() + pos, y.data() + pos, n);
    }
    return y;
}

// Biquads of a few kinds (coefficients of textbook designs at 48 kHz).
const BiquadCoefficients kLowPass{0.0200833656, 0.0401667311, 0.0200833656, -1.5610180758,
                                  0.6413515381};
const BiquadCoefficients kHighPass{0.9816582413, -1.9633164826, 0.9816582413, -1.9629800894,
                                   0.9636528758};
const BiquadCoefficients kPeak{1.0251, -1.9102, 0.8926, -1.9102, 0.9177};
// The pole radius is sqrt(0.98), about 0.99, so this one rings on over several blocks of 100
// samples.
const BiquadCoefficients kResonant{0.01, 0.0, -0.01, -1.9, 0.98};

TEST(SimulatedDeviceTest, AnswersAsScipyComputesTheChain) {
    struct Case {
        const char* name;
        std::size_t delay;
        double gain;
        std::vector<BiquadCoefficients> biquads;
        std::size_t roomTaps;
        std::size_t chunk;
    };
    // Blocks of 64 are shorter than the delay of 120, and 8000 taps outlast a block of 4096, so
    // both cases fail if history is lost between blocks.
    const Case cases[] = {
        {"identity", 0, 1.0, {}, 0, 256},
        {"delay and gain", 120, 0.5, {}, 0, 64},
        {"four biquads", 3, 0.8, {kLowPass, kHighPass, kPeak, kResonant}, 0, 100},
        {"short room", 110, 0.5, {kPeak, kHighPass}, 300, 256},
        {"long room", 240, 0.25, {kLowPass}, 8000, 4096},
    };
    std::vector<test::OracleCase> oracleCases;
    for (const Case& c : cases) {
        SimulatedDeviceParameters p;
        p.delaySamples = c.delay;
        p.gain = c.gain;
        p.biquads = c.biquads;
        if (c.roomTaps) p.room = test::noiseSignal(c.roomTaps, 77, 0.05);
        oracleCases.push_back({test::noiseSignal(12000, 21), p});
    }
    test::TempDir dir;
    const auto expected = test::oracleResponses(dir, oracleCases);
    for (std::size_t i = 0; i < oracleCases.size(); ++i) {
        const auto& [x, p] = oracleCases[i];
        ASSERT_EQ(expected[i].size(), x.size()) << test::readFile(dir / "oracle.log");
        SimulatedDevice device(p);
        EXPECT_LT(test::maxAbsDifference(Feed(device, x, cases[i].chunk), expected[i]), 1e-10)
            << cases[i].name;
    }
}

TEST(SimulatedDeviceTest, NoiseHasTheAskedLevelAndRepeatsAfterReset) {
    SimulatedDeviceParameters p;
    p.noiseRms = std::pow(10.0, -70.0 / 20.0);
    SimulatedDevice device(p);
    const std::vector<double> silence(200000, 0.0);
    const auto y = Feed(device, silence, 512);
    double sum = 0.0, squares = 0.0;
    for (double v : y) {
        sum += v;
        squares += v * v;
    }
    const double n = static_cast<double>(y.size());
    EXPECT_NEAR(std::sqrt(squares / n) / p.noiseRms, 1.0, 0.01);
    EXPECT_NEAR(sum / n / p.noiseRms, 0.0, 0.01); // 4.5 standard errors of the mean
    device.Reset();
    // Exact equality although the blocks change from 512 to 333 frames: the noise may depend only
    // on the sample's position since the reset.
    EXPECT_EQ(Feed(device, silence, 333), y);
}

TEST(SimulatedDeviceTest, StabilityOfBiquads) {
    struct Case {
        BiquadCoefficients c;
        bool stable;
    };
    // Both poles lie inside the unit circle when |a2| < 1 and |a1| < 1 + a2. kResonant just passes
    // with 1.9 < 1.98; a1 = -1.5 with a2 = 0.4 fails, as 1.5 > 1.4.
    const Case cases[] = {
        {kLowPass, true},
        {kResonant, true},
        {{1, 0, 0, 0, 0}, true},
        {{1, 0, 0, -2.0, 1.0}, false}, // double pole at z = 1
        {{1, 0, 0, 0, 1.0}, false},    // poles on the unit circle
        {{1, 0, 0, -1.5, 0.4}, false}, // a pole at z = 1.1
        {{1, 0, 0, 0.5, -0.6}, false}, // a real pole beyond -1
        {{NAN, 0, 0, 0, 0}, false},
        {{1, 0, 0, 0, INFINITY}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStableBiquad(c.c), c.stable) << c.c.a1 << " " << c.c.a2;
}

} // namespace
} // namespace quorvel::platform
