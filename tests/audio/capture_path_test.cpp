// The whole audio path: the output fill through the wave driver into the virtual sound card and
// back through the capture rings to ReadInputBlock. The card knows the true answer: the reference
// input is the output one period later, the measurement input is its device under test applied
// to the reference from the start of the stream.

#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "audio/wave_driver.h"
#include "core/global_settings.h"
#include "dsp/mls.h"
#include "platform/audio/audio_test_helpers.h"
#include "platform/audio/simulated_device.h"
#include "wave_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

namespace quorvel {
namespace {

using test::WaveRig;
using test::WaveSettings;

constexpr std::int32_t kBuffer = 2000;
// The output begins with four buffers of silence; the card returns it one period later.
constexpr std::int32_t kLatency = 4 * kBuffer + WaveRig::kPeriod;
// 32-bit samples as the driver writes them and reads them back.
double quantised(double x) {
    return std::nearbyint(x * 2147483647.0) / 2147483647.0;
}

// A signal of the test's own: three sines, each phase-continuous across calls.
struct ThreeSines {
    int rate = 48000;
    std::int64_t n = 0;
    std::vector<double> played;
    void operator()(double* buf, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i, ++n) {
            const double t = static_cast<double>(n) / rate;
            buf[i] = 0.12 * std::sin(2 * std::numbers::pi * 997 * t) +
                     0.08 * std::sin(2 * std::numbers::pi * 61.5 * t + 0.3) +
                     0.05 * std::sin(2 * std::numbers::pi * 7919 * t + 1.1);
            played.push_back(buf[i]);
        }
    }
};

struct Captured {
    std::vector<double> a, b; // both inputs from the start of the stream
};

Captured readEverything(const TWaveIO& driver) {
    const auto total = static_cast<std::int32_t>(driver.Rings()->FramesWritten());
    Captured c{std::vector<double>(total), std::vector<double>(total)};
    std::int32_t lastPos = -1;
    EXPECT_TRUE(ReadInputBlock(c.a.data(), c.b.data(), total, 0, false, 0, false, lastPos));
    EXPECT_EQ(lastPos, total);
    return c;
}

class CapturePath : public ::testing::TestWithParam<int> {};

TEST_P(CapturePath, ReferenceIsTheOutputAndMeasurementTheDevicesAnswer) {
    const int rate = GetParam();
    WaveRig rig(platform::VirtualDeviceSettings{}); // the default set-up: room, noise and all
    WaveSettings s;
    s.rate = rate;
    TWaveIO& driver = rig.makeDriver(s);
    ASSERT_EQ(driver.GetSampleRate(), rate);
    ThreeSines sines;
    sines.rate = rate;
    ASSERT_TRUE(rig.start(std::ref(sines)));
    ASSERT_TRUE(rig.run(kLatency + rate / 2));
    const Captured c = readEverything(driver);
    const auto total = static_cast<std::int32_t>(c.a.size());
    ASSERT_GT(total, kLatency + rate / 3);

    // The reference is the played signal, sample for sample, after the fixed latency.
    for (std::int32_t t = 0; t < total; ++t) {
        const double played = t < kLatency ? 0.0 : sines.played[t - kLatency];
        ASSERT_EQ(c.a[t], quantised(played)) << "frame " << t;
        ASSERT_LE(std::abs(c.a[t] - played), 2.4e-10) << "frame " << t;
    }

    // The measurement is the device under test's answer to the reference.
    platform::SimulatedDevice device(rig.card->BuildDeviceUnderTest(rate).parameters);
    std::vector<double> answer(c.a.size());
    device.Process(c.a.data(), answer.data(), answer.size());
    EXPECT_LT(test::maxAbsDifference(c.b, answer), 1e-9);
    double loudest = 0;
    for (const double y : answer)
        loudest = std::max(loudest, std::abs(y));
    EXPECT_GT(loudest, 0.01); // the device really answered
    EXPECT_LT(loudest, 0.9);  // and nothing was clipped
}

INSTANTIATE_TEST_SUITE_P(Rates, CapturePath, ::testing::Values(44100, 48000, 96000));

// The same without noise against an answer computed apart from the program (scipy).
TEST(CapturePathOracle, MeasurementAgreesWithScipy) {
    platform::VirtualDeviceSettings card;
    card.noiseDb = platform::kNoNoiseDb;
    WaveRig rig(card);
    TWaveIO& driver = rig.makeDriver();
    ThreeSines sines;
    ASSERT_TRUE(rig.start(std::ref(sines)));
    ASSERT_TRUE(rig.run(kLatency + 12000));
    const Captured c = readEverything(driver);
    test::TempDir dir;
    const auto expected =
        test::oracleResponse(dir, c.a, rig.card->BuildDeviceUnderTest(48000).parameters);
    ASSERT_EQ(expected.size(), c.b.size()) << test::readFile(dir / "oracle.log");
    EXPECT_LT(test::maxAbsDifference(c.b, expected), 1e-9);
}

// The delay offset, the caller's last position and the count since the reset, on live data.
// Buffers of eight periods, so that each run of one buffer brings exactly one more.
TEST(CapturePathRules, DelayOffsetLastPositionAndSinceReset) {
    constexpr std::int32_t buffer = 8 * WaveRig::kPeriod;
    WaveRig rig;
    WaveSettings s;
    s.ibs = s.obs = buffer;
    TWaveIO& driver = rig.makeDriver(s);
    ThreeSines sines;
    ASSERT_TRUE(rig.start(std::ref(sines)));
    ASSERT_TRUE(rig.run(10 * buffer));
    const Captured c = readEverything(driver);
    const auto total = static_cast<std::int32_t>(c.a.size());
    ASSERT_EQ(total, 10 * buffer);

    constexpr std::int32_t n = 4096;
    struct Case {
        std::int32_t delay;
        std::int32_t endA, endB; // frames before the newest
    };
    for (const Case& k : {Case{0, 0, 0}, Case{500, 500, 0}, Case{-300, 0, 300}}) {
        std::vector<double> a(n), b(n);
        std::int32_t lastPos = -1;
        ASSERT_TRUE(ReadInputBlock(a.data(), b.data(), n, 0, false, k.delay, false, lastPos));
        for (std::int32_t j = 0; j < n; ++j) {
            ASSERT_EQ(a[j], c.a[total - k.endA - n + j]) << k.delay << " " << j;
            ASSERT_EQ(b[j], c.b[total - k.endB - n + j]) << k.delay << " " << j;
        }
    }

    // Without the since-reset flag a read waits for n new frames since the caller's last one.
    constexpr std::int32_t m = 5000;
    std::vector<double> a(m), b(m);
    std::int32_t lastPos = -1;
    ASSERT_TRUE(ReadInputBlock(a.data(), b.data(), m, 0, false, 0, false, lastPos));
    EXPECT_FALSE(ReadInputBlock(a.data(), b.data(), m, 0, false, 0, false, lastPos));
    ASSERT_TRUE(rig.run(2 * buffer)); // 4096 new frames: not yet 5000
    EXPECT_FALSE(ReadInputBlock(a.data(), b.data(), m, 0, false, 0, false, lastPos));
    ASSERT_TRUE(rig.run(buffer));
    EXPECT_TRUE(ReadInputBlock(a.data(), b.data(), m, 0, false, 0, false, lastPos));

    // Since the reset: at least minNew frames after it, and a re-latch starts the count anew.
    ASSERT_TRUE(ResetSamplingCounter());
    std::int32_t unused = -1;
    EXPECT_FALSE(ReadInputBlock(a.data(), b.data(), m, 3000, false, 0, true, unused));
    ASSERT_TRUE(rig.run(buffer));
    EXPECT_FALSE(ReadInputBlock(a.data(), b.data(), m, 3000, false, 0, true, unused));
    ASSERT_TRUE(rig.run(buffer));
    EXPECT_TRUE(ReadInputBlock(a.data(), b.data(), m, 3000, true, 0, true, unused));
    EXPECT_FALSE(ReadInputBlock(a.data(), b.data(), m, 1, false, 0, true, unused));
    ASSERT_TRUE(rig.run(buffer));
    EXPECT_TRUE(ReadInputBlock(a.data(), b.data(), m, 1, false, 0, true, unused));
    // The block after the reset holds the newest samples all the same.
    EXPECT_EQ(a.back(),
              quantised(sines.played[sines.played.size() - 4 * buffer - 1 - WaveRig::kPeriod]));
}

// The program's own generator through the wave driver: FillOutputDoubles plays a sine from the
// test-signal generator, or a maximum-length sequence from the output table, unmuted with its
// fade-in. The reference is what it played and the measurement the device's answer; the fade's
// end marks the start of the measurement, so a read that waits for enough samples since then
// (the output's own latency included) holds the signal at full level only.
class GeneratorThroughTheCard : public ::testing::TestWithParam<std::tuple<int, std::int32_t>> {
protected:
    void TearDown() override {
        SetOutputMuted(true);
        GlobalSettings() = TGlobalSettings{};
    }
};

TEST_P(GeneratorThroughTheCard, PlaysAndComesBack) {
    const auto [rate, kind] = GetParam();
    WaveRig rig(platform::VirtualDeviceSettings{});
    WaveSettings s;
    s.rate = rate;
    TWaveIO& driver = rig.makeDriver(s);

    GlobalSettings().Allgemein.SampleRate = rate;
    constexpr std::int32_t kOrder = 14;
    std::vector<double> mls(static_cast<std::size_t>(MlsLength(kOrder)));
    ASSERT_TRUE(GenerateMlsDouble(kOrder, mls));
    TSinus& p = SignalSettings();
    p = TSinus{};
    p.Kind = kind;
    p.Frequency = 1000;
    p.SampleRate = rate;
    OutputSampleTable() = mls;
    for (double& x : OutputSampleTable())
        x *= 0.25;
    SetOutputTablePos(0);
    SetOutputLevelDb(-6);
    const double level = std::pow(10.0, -6 / 20.0);
    SetOutputMuted(false);

    std::vector<double> played;
    ASSERT_TRUE(rig.start([&played](double* buf, std::int32_t n) {
        FillOutputDoubles(buf, n);
        played.insert(played.end(), buf, buf + n);
    }));
    const std::int32_t fade = rate / 2;
    constexpr std::int32_t n = 4096;
    // The start marked the present once; the end of the fade marks it again.
    const std::int32_t startMark = driver.Rings()->ResetMark();
    while (driver.Rings()->ResetMark() == startMark && rig.framesRun < kLatency + 2 * fade)
        ASSERT_TRUE(rig.run(kBuffer));
    ASSERT_NE(driver.Rings()->ResetMark(), startMark);
    // Not before the fade's last sample was produced.
    EXPECT_GE(static_cast<std::int32_t>(played.size()), fade);
    // The mark is set when that sample is produced. Between it and the sound lie the output's
    // own latency (the buffers queued ahead, the card's period) and at most one input buffer
    // not yet handed back; a read that waits that long since the mark, and then for its block,
    // holds the signal at full level only.
    const std::int32_t margin = kLatency + kBuffer;
    std::vector<double> a(n), b(n);
    std::int32_t unused = -1;
    bool read = false;
    std::int64_t readAt = 0;
    while (!read && rig.framesRun < kLatency + 3 * fade) {
        read = ReadInputBlock(a.data(), b.data(), n, margin + n, false, 0, true, unused);
        readAt = driver.Rings()->FramesWritten();
        if (!read) {
            ASSERT_TRUE(rig.run(kBuffer));
        }
    }
    ASSERT_TRUE(read);
    const std::int64_t firstPlayed = readAt - n - kLatency; // index into `played`
    EXPECT_GE(firstPlayed, fade);
    for (std::int32_t j = 0; j < n; ++j)
        ASSERT_EQ(a[j], quantised(played[static_cast<std::size_t>(firstPlayed + j)])) << j;

    ASSERT_TRUE(rig.run(rate / 4));
    const Captured c = readEverything(driver);
    for (std::size_t t = 0; t < c.a.size(); ++t) {
        const double x = t < kLatency ? 0.0 : played[t - kLatency];
        ASSERT_EQ(c.a[t], quantised(x)) << "frame " << t;
    }
    platform::SimulatedDevice device(rig.card->BuildDeviceUnderTest(rate).parameters);
    std::vector<double> answer(c.a.size());
    device.Process(c.a.data(), answer.data(), answer.size());
    EXPECT_LT(test::maxAbsDifference(c.b, answer), 1e-9);

    // What was played after the fade is the signal itself, at the output level.
    const auto full = static_cast<std::size_t>(fade);
    ASSERT_GT(played.size(), full + 1000);
    if (kind == kSignalMls) {
        // The table starts again after the fade, from its entry 1.
        for (std::size_t j = 0; j + full < played.size(); ++j)
            ASSERT_EQ(played[full + j], 0.25 * mls[(j + 1) % mls.size()] * level) << j;
    } else {
        const double cw = 2 * std::cos(2 * std::numbers::pi * 1000 / rate);
        for (std::size_t k = full + 1; k + 1 < played.size(); ++k)
            ASSERT_NEAR(played[k + 1], cw * played[k] - played[k - 1], 1e-12) << k;
        double peak = 0;
        for (std::size_t k = full; k < played.size(); ++k)
            peak = std::max(peak, std::abs(played[k]));
        EXPECT_NEAR(peak, level, 1e-3);
    }
    // The fade rose from 0.001 at its start (of full scale: the table holds 0.25).
    EXPECT_LE(std::abs(played[0]), 0.001 * (kind == kSignalMls ? 0.25 : 1.0) + 1e-15);
}

INSTANTIATE_TEST_SUITE_P(RatesAndSignals, GeneratorThroughTheCard,
                         ::testing::Combine(::testing::Values(44100, 48000, 96000),
                                            ::testing::Values(kSignalSine, kSignalMls)));

} // namespace
} // namespace quorvel
