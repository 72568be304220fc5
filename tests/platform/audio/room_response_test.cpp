#include "platform/audio/room_response.h"

#include "audio_test_helpers.h"
#include "platform/audio/virtual_device_settings.h"

#include <gtest/gtest.h>

#include <complex>
#include <iostream>
#include <numbers>
#include <sstream>

namespace quorvel::platform {
namespace {

double Energy(const std::vector<double>& h) {
    double e = 0.0;
    for (double v : h)
        e += v * v;
    return e;
}

TEST(RoomResponseTest, SynthesisedRoomDecaysWithTheGivenTimePerBand) {
    const RoomDecayTimes times = {1.2, 1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4};
    const int fs = 48000;
    // Decaying noise scatters; the mean over a few seeds shows the decay.
    test::TempDir dir;
    std::vector<std::string> arguments = {"48000"};
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        const auto h = SynthesiseRoomResponse(times, fs, seed);
        EXPECT_EQ(h.size(), static_cast<std::size_t>(std::ceil(1.2 * 80.0 / 60.0 * fs)));
        EXPECT_NEAR(Energy(h), 1.0, 1e-12);
        const auto file = dir / ("room" + std::to_string(seed) + ".f64");
        test::writeDoubles(file, h);
        arguments.push_back(file.string());
    }
    ASSERT_TRUE(test::runOracle("octave_decay_times.py", arguments, dir / "times.txt"))
        << test::readFile(dir / "times.txt");
    std::istringstream measured(test::readFile(dir / "times.txt"));
    for (std::size_t b = 0; b < kRoomBands; ++b) {
        double t = 0.0;
        measured >> t;
        EXPECT_NEAR(t / times[b], 1.0, 0.1) << kRoomBandNominal[b] << " Hz";
    }
}

TEST(RoomResponseTest, TheDirectSoundIsTheLargestSampleAndLeadsTheTail) {
    // Whatever the seed and the decay, the arrival is the positive first sample, and it carries
    // the set share of the tail's energy.
    for (const double t : {0.3, 0.6, 2.0})
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            RoomDecayTimes times;
            times.fill(t);
            const auto h = SynthesiseRoomResponse(times, 48000, seed);
            ASSERT_GT(h.size(), 2u);
            double largest = 0.0;
            for (std::size_t i = 1; i < h.size(); ++i)
                largest = std::max(largest, std::abs(h[i]));
            EXPECT_GT(h[0], 2.0 * largest) << t << " s, seed " << seed;
            const double tail = Energy(h) - h[0] * h[0];
            EXPECT_NEAR(h[0] * h[0] / tail, kDirectToReverberant, 0.1) << t << " s";
        }
}

TEST(RoomResponseTest, SynthesisIsReproducibleAndClampsTimes) {
    RoomDecayTimes times;
    times.fill(0.3);
    EXPECT_EQ(SynthesiseRoomResponse(times, 44100), SynthesiseRoomResponse(times, 44100));
    EXPECT_NE(SynthesiseRoomResponse(times, 44100, 1), SynthesiseRoomResponse(times, 44100, 2));
    times.fill(-1.0);
    times[3] = NAN;
    EXPECT_EQ(SynthesiseRoomResponse(times, 48000).size(),
              static_cast<std::size_t>(std::ceil(kMinDecayTime * 80.0 / 60.0 * 48000)));
    EXPECT_TRUE(SynthesiseRoomResponse(times, 0).empty());
}

// The room is one room in time: its diffuse part at one rate, brought to another by scipy's
// resampler, is the diffuse part synthesised at that rate, and a steady sine reads the same
// level through both (tests/oracles/room_rates.py).
TEST(RoomResponseTest, EveryRateGetsTheSameRoom) {
    const RoomDecayTimes flat = VirtualDeviceSettings{}.decayTimes;
    const RoomDecayTimes graded = {1.2, 1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4};
    struct Case {
        int a, b;
        const RoomDecayTimes& times;
    };
    const std::vector<std::string> frequencies = {"125", "1000", "3000"};
    test::TempDir dir;
    for (const Case c : {Case{48000, 44100, flat}, Case{48000, 96000, flat},
                         Case{44100, 48000, graded}, Case{48000, 8000, flat}}) {
        const auto at = [&](int rate) {
            const auto file = dir / ("room" + std::to_string(rate) + ".f64");
            test::writeDoubles(file, SynthesiseRoomResponse(c.times, rate));
            return file.string();
        };
        std::vector<std::string> arguments = {std::to_string(c.a), at(c.a), std::to_string(c.b),
                                              at(c.b)};
        arguments.insert(arguments.end(), frequencies.begin(), frequencies.end());
        ASSERT_TRUE(test::runOracle("room_rates.py", arguments, dir / "rates.txt"))
            << test::readFile(dir / "rates.txt");
        std::istringstream measured(test::readFile(dir / "rates.txt"));
        double correlation = 0.0;
        measured >> correlation;
        EXPECT_GT(correlation, 0.9) << c.a << " and " << c.b << " Hz";
        for (const std::string& f : frequencies) {
            double a = 0.0, b = 0.0;
            measured >> a >> b;
            EXPECT_NEAR(a, b, 0.2) << f << " Hz at " << c.a << " and " << c.b;
        }
        std::cout << c.a << " and " << c.b << ": correlation " << correlation << "\n";
    }
}

// A one-pole response a^(n-d) from n = d on has H(f) = e^(-2 pi i f d / fs) / (1 - a e^(-2 pi i f /
// fs)); brought to another rate it must keep that response below the cut-off.
TEST(RoomResponseTest, ResamplingKeepsTheFrequencyResponse) {
    struct Case {
        int from, to;
    };
    for (const Case c : {Case{48000, 96000}, Case{96000, 44100}, Case{44100, 48000}}) {
        // Delayed by 100 samples, so that the interpolation has room before the onset.
        const double a = std::exp(-1000.0 / c.from); // about 1 ms time constant
        const std::size_t delay = 100;
        std::vector<double> h(static_cast<std::size_t>(c.from) / 10);
        for (std::size_t n = delay; n < h.size(); ++n)
            h[n] = std::pow(a, double(n - delay));
        const auto r = ResampleResponse(h, c.from, c.to);
        for (double f : {100.0, 1000.0, 5000.0, 15000.0}) {
            std::complex<double> sum = 0.0;
            for (std::size_t m = 0; m < r.size(); ++m)
                sum += r[m] * std::polar(1.0, -2.0 * std::numbers::pi * f * double(m) / c.to);
            const std::complex<double> expected =
                std::polar(1.0, -2.0 * std::numbers::pi * f * double(delay) / c.from) /
                (1.0 - a * std::polar(1.0, -2.0 * std::numbers::pi * f / c.from));
            EXPECT_NEAR(20 * std::log10(std::abs(sum) / std::abs(expected)), 0.0, 0.01)
                << c.from << " -> " << c.to << " at " << f;
            EXPECT_NEAR(std::arg(sum / expected), 0.0, 0.002) << c.from << " -> " << c.to;
        }
    }
    const std::vector<double> same = {1.0, 0.5};
    EXPECT_EQ(ResampleResponse(same, 48000, 48000), same);
    EXPECT_TRUE(ResampleResponse(same, 0, 48000).empty());
}

} // namespace
} // namespace quorvel::platform
