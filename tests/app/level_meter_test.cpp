#include "app/level_meter.h"

#include "dsp/weighting_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace quorvel {
namespace {

constexpr int kRate = 48000;

// n samples of a sine of amplitude a at f Hz, from sample `start`.
std::vector<double> sine(int n, double a, double f, int start = 0) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = a * std::sin(2.0 * std::numbers::pi * f * (start + i) / kRate);
    return v;
}

// Feeds one second of the sine in 100 ms ticks and returns the meter's number.
std::string numberFor(const LevelMeterSettings& s, double amplitude, TdBFilter* filter = nullptr) {
    TLevelMeter meter;
    meter.ApplySettings(s, kRate);
    for (int tick = 0; tick < 10; ++tick) {
        const auto a = sine(4800, amplitude, 1000.0, tick * 4800);
        meter.Process(a.data(), a.data(), 4800, kRate, filter);
    }
    return meter.NumberText();
}

TEST(LevelMeter, NumbersOfASineFollowTheClosedForms) {
    struct Case {
        int mode;
        bool abs;
        double amplitude;
        const char* expected;
    } cases[] = {
        {0, false, 1.0, "-3"},  // mean square 1/2: 10·log10(0.5)
        {0, true, 1.0, "117"},  // + RefDB 120
        {3, false, 1.0, "3"},   // crest factor of a sine: peak² / mean square = 2
        {0, true, 0.1, "97"},   // −20 dB
        {0, true, 1e-7, "---"}, // below 1 dB of RefDB: "---"
        {0, false, std::pow(10.0, -30.0 / 20.0), "-33"},
    };
    for (const Case& c : cases) {
        LevelMeterSettings s;
        s.FilterModeVU = c.mode;
        s.ShowAbsVal = c.abs;
        EXPECT_EQ(numberFor(s, c.amplitude), c.expected) << c.mode << " " << c.amplitude;
    }
}

TEST(LevelMeter, AWeightingLeavesOneKilohertzAndCutsLowFrequencies) {
    LevelMeterSettings s;
    s.FilterModeVU = 1;
    s.ShowAbsVal = false;
    TdBFilter filter(kRate);
    EXPECT_EQ(numberFor(s, 1.0, &filter), "-3");
    // 100 Hz is about 19.1 dB down in A weighting.
    TLevelMeter meter;
    meter.ApplySettings(s, kRate);
    TdBFilter low(kRate);
    for (int tick = 0; tick < 10; ++tick) {
        const auto a = sine(4800, 1.0, 100.0, tick * 4800);
        meter.Process(a.data(), a.data(), 4800, kRate, &low);
    }
    EXPECT_EQ(meter.NumberText(), "-22");
}

TEST(LevelMeter, SilenceShowsDashesAndNoBars) {
    TLevelMeter meter;
    std::vector<double> zero(4800, 0.0);
    const LevelReading r = meter.Process(zero.data(), zero.data(), 4800, kRate, nullptr);
    EXPECT_TRUE(r.show);
    EXPECT_EQ(MeterElementsLit(r.rmsA, r.peakA), std::vector<bool>(kMeterElements, false));
    EXPECT_EQ(MeterElementsLit(r.rmsB, r.peakB), std::vector<bool>(kMeterElements, false));
    EXPECT_EQ(meter.NumberText(), "---");
}

// A channel that falls silent while the other carries signal (the reference after the generator
// stops) is shown silent at once: its bar goes dark and only its falling peak dot stays.
TEST(LevelMeter, AChannelThatFallsSilentShowsSilence) {
    struct Case {
        bool silentA;
        bool silentB;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.silentA) + std::to_string(c.silentB));
        TLevelMeter meter;
        const auto loud = sine(4800, 0.5, 1000.0);
        const std::vector<double> zero(4800, 0.0);
        meter.Process(loud.data(), loud.data(), 4800, kRate, nullptr);
        const LevelReading r =
            meter.Process(c.silentA ? zero.data() : loud.data(),
                          c.silentB ? zero.data() : loud.data(), 4800, kRate, nullptr);
        ASSERT_TRUE(r.show);
        const double rmsLoud = 0.5 / std::numbers::sqrt2;
        EXPECT_NEAR(r.rmsA, c.silentA ? 0.0 : rmsLoud, 1e-3);
        EXPECT_NEAR(r.rmsB, c.silentB ? 0.0 : rmsLoud, 1e-3);
        // The held peak of the silent channel has fallen by e^-1 over 0.1 s (fall time 10).
        const double peak = 0.5 * std::exp(-0.1);
        if (c.silentA) {
            EXPECT_NEAR(r.peakA, peak, 1e-3);
        }
        // The silent channel's bar: only the peak dot (−6.9 dB lights the −9 element).
        const std::vector<bool> dotOnly = {false, false, false, true,  false, false,
                                           false, false, false, false, false, false};
        if (c.silentA) {
            EXPECT_EQ(MeterElementsLit(r.rmsA, r.peakA), dotOnly);
        }
        if (c.silentB) {
            EXPECT_EQ(MeterElementsLit(r.rmsB, r.peakB), dotOnly);
        }
    }
}

TEST(LevelMeter, HeldPeakFallsByOneOverEPerSecondWhateverTheBlockLength) {
    for (int block : {480, 4800, 16000}) {
        LevelMeterSettings s;
        s.PeakFallTime = 10;
        TLevelMeter meter;
        meter.ApplySettings(s, kRate);
        std::vector<double> one(1, 1.0);
        meter.Process(one.data(), one.data(), 1, kRate, nullptr);
        std::vector<double> zero(static_cast<std::size_t>(block), 0.0);
        for (int done = 0; done < kRate; done += block)
            meter.Process(zero.data(), zero.data(), block, kRate, nullptr);
        const int total = (kRate + block - 1) / block * block;
        EXPECT_NEAR(meter.PeakA(), std::exp(-double(total) / kRate), 1e-9) << block;
    }
}

TEST(LevelMeter, WindowKeepsTheSumOfTheLastSamples) {
    LevelMeterSettings s;
    s.RMSTimeMS = 50; // below the floor of 100 ms
    TLevelMeter meter;
    meter.ApplySettings(s, kRate);
    EXPECT_EQ(meter.Window(), 4800);
    s.RMSTimeMS = 5000; // capped at 50000 samples
    meter.ApplySettings(s, kRate);
    EXPECT_EQ(meter.Window(), 50000);
    s.RMSTimeMS = 100;
    meter.ApplySettings(s, kRate);
    // Loud, then quiet for longer than the window: only the quiet part counts.
    std::vector<double> loud(4800, 1.0), quiet(4800, 0.5);
    meter.Process(loud.data(), loud.data(), 4800, kRate, nullptr);
    meter.Process(quiet.data(), quiet.data(), 4800, kRate, nullptr);
    EXPECT_NEAR(meter.LevelSum(), 4800 * 0.25, 1e-6);
}

TEST(LevelMeter, BlockLengthTable) {
    EXPECT_EQ(TLevelMeter::BlockLength(0.1, kRate), 4800);
    EXPECT_EQ(TLevelMeter::BlockLength(1.0, kRate), 16384);
    EXPECT_EQ(TLevelMeter::BlockLength(-1.0, kRate), 100);
    EXPECT_EQ(TLevelMeter::BlockLength(std::nan(""), kRate), 100);
}

TEST(LevelMeter, ElementsShowTheBarAndOnePeakDot) {
    // RMS −10 dB lights from −12 down; peak −2 dB lights the −3 element and nothing above.
    const auto lit = MeterElementsLit(std::pow(10.0, -10.0 / 20.0), std::pow(10.0, -2.0 / 20.0));
    const std::vector<bool> expected = {false, true, false, false, true, true,
                                        true,  true, true,  true,  true, true};
    EXPECT_EQ(lit, expected);
}

TEST(AudioWatchdog, FiresOnceAfterSixtyOneSilentTicks) {
    TAudioWatchdog dog;
    EXPECT_FALSE(dog.Tick()); // not armed
    dog.Arm();
    int fired = 0, firstTick = -1;
    for (int t = 1; t <= 200; ++t) {
        if (t == 30) dog.Feed();
        if (dog.Tick()) {
            ++fired;
            if (firstTick < 0) firstTick = t;
        }
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firstTick, 30 + 60); // fed at tick 30, 61 ticks later: tick 90
    EXPECT_FALSE(dog.Armed());
}

} // namespace
} // namespace quorvel
