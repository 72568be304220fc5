#include "audio/level_calibration.h"

#include "audio/audio_control.h"
#include "support/wait.h"
#include "wave_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <utility>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(LevelCalibration, StepsWithGeneratorAndWithCalibrator) {
    std::vector<std::int32_t> generator{0}, calibrator{0};
    while (generator.back() <= 6)
        generator.push_back(NextCalibrationStep(generator.back(), false));
    while (calibrator.back() <= 6)
        calibrator.push_back(NextCalibrationStep(calibrator.back(), true));
    EXPECT_EQ(generator, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(calibrator, (std::vector<std::int32_t>{0, 1, 4, 6, 7}));
    // Cancel walks back the same way and ends before step 0.
    EXPECT_EQ(PreviousCalibrationStep(4, true), 1);
    EXPECT_EQ(PreviousCalibrationStep(6, true), 4);
    EXPECT_EQ(PreviousCalibrationStep(4, false), 3);
    EXPECT_EQ(PreviousCalibrationStep(0, false), -1);
}

TEST(LevelCalibration, EnteredLevel) {
    struct Case {
        const char* text;
        bool number;
        bool acceptable;
    };
    const Case cases[] = {{"94", true, true},     {"94.5", true, true},   {" 114 ", true, true},
                          {"50", true, false},    {"120", true, false},   {"50.01", true, true},
                          {"119.99", true, true}, {"abc", false, false},  {"", false, false},
                          {"9x", false, false},   {"-94", true, false},   {"nan", false, false},
                          {"94,5", true, true},   {" 94,5 ", true, true}, {"9,4,5", false, false},
                          {"9e9", true, false},   {",", false, false},    {"94.5,1", false, false},
                          {"+-94", false, false}, {"+ 94", false, false}, {"-,5", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto level = ParseCalibrationLevel(c.text);
        EXPECT_EQ(level.has_value(), c.number);
        EXPECT_EQ(level && CalibrationLevelAcceptable(*level), c.acceptable);
    }
    // A decimal comma reads as the decimal point.
    EXPECT_EQ(ParseCalibrationLevel("94,5"), 94.5);
    EXPECT_EQ(ParseCalibrationLevel("94,5"), ParseCalibrationLevel("94.5"));
}

// What the page says about an entry it cannot take.
TEST(LevelCalibration, EntryProblems) {
    using P = CalibrationEntryProblem;
    const std::pair<const char*, P> cases[] = {
        {"", P::Empty},           {"   ", P::Empty},      {"abc", P::NotANumber},
        {"94 dB", P::NotANumber}, {"9e9", P::OutOfRange}, {"50", P::OutOfRange},
        {"120", P::OutOfRange},   {"-94", P::OutOfRange}, {"94", P::None},
        {"94,5", P::None},        {"119.9", P::None}};
    for (const auto& [text, problem] : cases)
        EXPECT_EQ(CalibrationEntryCheck(text), problem) << '"' << text << '"';
}

TEST(LevelCalibration, ReferenceAndCrest) {
    EXPECT_NEAR(CalibrationReference(94.0, 0.1), 114.0, 1e-12);
    EXPECT_NEAR(CalibrationReference(94.0, 1.0), 94.0, 1e-12);
    EXPECT_TRUE(CalibrationCrestIsSine(std::numbers::sqrt2));
    EXPECT_FALSE(CalibrationCrestIsSine(1.0)); // a square wave
    EXPECT_FALSE(CalibrationCrestIsSine(1.6));
}

// A driver that delivers nothing: the measurement ends after the block time-out, and Cancel or
// destruction end it at once however long the time-out is.
TEST(LevelCalibration, MeasurementEndsWithoutAudio) {
    std::atomic<int> reads{0};
    auto never = [&](double*, double*, std::int32_t) {
        ++reads;
        return false;
    };
    {
        TLevelMeasurement m(100ms, never, [] {});
        ASSERT_TRUE(m.WaitFinished(10s));
        EXPECT_EQ(m.Result().status, CalibrationResult::Status::TimedOut);
        EXPECT_EQ(m.Progress(), 0);
    }
    {
        TLevelMeasurement m(std::chrono::hours(1), never, [] {});
        const std::int32_t before = reads.load();
        ASSERT_TRUE(test::PollUntil([&] { return reads.load() > before + 2; }, 30s));
        EXPECT_FALSE(m.Finished());
        EXPECT_EQ(m.Result().status, CalibrationResult::Status::Running);
        m.Cancel();
        ASSERT_TRUE(m.WaitFinished(10s));
        EXPECT_EQ(m.Result().status, CalibrationResult::Status::Cancelled);
    }
    {
        // Destroyed while it waits: the destructor ends it.
        TLevelMeasurement m(std::chrono::hours(1), never, [] {});
    }
}

// A known signal: blocks of a sine of amplitude 0.25 give the mean RMS of the block and a crest
// of a sine; the reference follows the closed form.
TEST(LevelCalibration, MeasurementOfAKnownBlock) {
    std::int32_t resets = 0;
    TLevelMeasurement m(
        1s,
        [](double* a, double* b, std::int32_t n) {
            for (std::int32_t i = 0; i < n; ++i) {
                a[i] = 0;
                b[i] = 0.25 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0);
            }
            return true;
        },
        [&] { ++resets; });
    ASSERT_TRUE(m.WaitFinished(30s));
    const CalibrationResult r = m.Result();
    ASSERT_EQ(r.status, CalibrationResult::Status::Done);
    EXPECT_EQ(m.Progress(), 80);
    EXPECT_EQ(resets, 80);
    double squares = 0;
    for (std::int32_t i = 0; i < 4096; ++i)
        squares += std::pow(0.25 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0), 2);
    EXPECT_NEAR(r.meanRms, std::sqrt(squares / 4096), 1e-12);
    EXPECT_NEAR(r.crest, 0.25 / r.meanRms, 1e-9);
    EXPECT_TRUE(CalibrationCrestIsSine(r.crest));
}

// On the virtual card with a device under test of known gain, a 1 kHz sine of amplitude A played
// at the output reaches the measurement input at A·g, so a calibrator of 94 dB gives
// RefDB = 94 − 20·log10(A·g/√2).
TEST(LevelCalibration, VirtualCardWithKnownGain) {
    platform::VirtualDeviceSettings card = test::WaveRig::quietCard();
    card.gainDb = -12.0;
    test::WaveRig rig(card);
    rig.makeDriver();
    constexpr double kAmplitude = 0.5;
    std::int64_t played = 0;
    ASSERT_TRUE(rig.start([&](double* buf, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i, ++played)
            buf[i] = kAmplitude * std::sin(2 * std::numbers::pi * 1000.0 * played / 48000.0);
    }));
    // Before the measurement the output has reached the input.
    ASSERT_TRUE(rig.run(5 * 2000));
    TLevelMeasurement m(10s);
    while (!m.Finished())
        ASSERT_TRUE(rig.run(2000));
    const CalibrationResult r = m.Result();
    ASSERT_EQ(r.status, CalibrationResult::Status::Done);
    const double g = std::pow(10.0, -12.0 / 20.0);
    const double expected = 94.0 - 20 * std::log10(kAmplitude * g / std::numbers::sqrt2);
    EXPECT_NEAR(CalibrationReference(94.0, r.meanRms), expected, 0.1);
    EXPECT_TRUE(CalibrationCrestIsSine(r.crest));
}

// Blocks in which the driver lost audio are read again: the level is the tone's, not lowered by
// the silence in them.
TEST(LevelCalibration, BlocksWithADropoutAreReadAgain) {
    // Every block holds a constant 0.5 on the measurement channel, except each third, which is
    // half silent and reported as holding a dropout.
    class DroppingDriver final : public CaptureDriver {
    public:
        bool ReadBlock(double* a, double* b, std::int32_t n, std::int32_t, bool, std::int32_t, bool,
                       bool, std::int32_t& lastPos) override {
            const bool dropped = ++reads % 3 == 0;
            for (std::int32_t i = 0; i < n; ++i) {
                a[i] = 0.5;
                b[i] = dropped && i < n / 2 ? 0.0 : 0.5;
            }
            lastPos = reads;
            return true;
        }
        bool ResetSamplingCounter() override { return true; }
        bool DropoutSince(std::int32_t endPos, std::int32_t) override { return endPos % 3 == 0; }
        std::atomic<int> reads{0};
    } driver;
    SetAudioDriver(kAudioDriverWave, &driver);
    TLevelMeasurement m(10s);
    ASSERT_TRUE(m.WaitFinished(60s));
    SetAudioDriver(kAudioDriverNone, nullptr);
    const CalibrationResult r = m.Result();
    ASSERT_EQ(r.status, CalibrationResult::Status::Done);
    EXPECT_DOUBLE_EQ(r.meanRms, 0.5);
    // Each pair of taken blocks costs a third read.
    EXPECT_EQ(driver.reads.load(), kCalibrationBlocks + (kCalibrationBlocks - 1) / 2);
}

} // namespace
} // namespace quorvel
