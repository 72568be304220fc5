// The feedback finder: the lamps, the levels, the range checks of its settings record, the
// level with an offset, a sine's nominal frequency and lamp against a numpy computation, and
// the search's states on a scripted capture, closing included.

#include "live/feedback_finder.h"

#include "core/program_constants.h"
#include "live/tone_driver.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>
#include <sstream>

namespace quorvel::test {
namespace {

std::int32_t LitLamp(const TuningLamps& lamps) {
    for (std::size_t i = 0; i < lamps.size(); ++i)
        if (lamps[i] == LampColour::Green || lamps[i] == LampColour::Yellow)
            return static_cast<std::int32_t>(i) - 5;
    return 99;
}

TEST(FeedbackFinder, LampsByDeviation) {
    struct Case {
        std::int32_t deviation, resolution;
        std::int32_t lit;
        LampColour colour;
    } cases[] = {
        {0, 1, 0, LampColour::Green},    {9, 0, 0, LampColour::Green},
        {30, 1, 2, LampColour::Green},   {-21, 2, -1, LampColour::Green},
        {80, 1, 4, LampColour::Green},   {-80, 1, -4, LampColour::Green},
        {100, 1, 5, LampColour::Yellow}, {-100, 1, -5, LampColour::Yellow},
        {400, 3, 0, LampColour::Green}, // plain frequency: always the centre
    };
    for (const Case& c : cases) {
        const TuningLamps l = SetTuningLamps(c.deviation, c.resolution);
        EXPECT_EQ(LitLamp(l), c.lit) << c.deviation;
        EXPECT_EQ(l[static_cast<std::size_t>(5 + c.lit)], c.colour) << c.deviation;
    }
    // Beyond the lamps nothing is lit, and the centre stays silver.
    const TuningLamps off = SetTuningLamps(130, 1);
    EXPECT_EQ(LitLamp(off), 99);
    EXPECT_EQ(off[5], LampColour::Silver);
}

TEST(FeedbackFinder, LevelsAndSettingsRanges) {
    TFBFSettings s;
    s.Trigger = -20;
    s.ReleaseStep = 1;
    const FBFLevels l = FBFLevelsOf(s);
    EXPECT_EQ(l.releaseDb, -40);
    EXPECT_DOUBLE_EQ(l.trigger, 0.1);
    EXPECT_DOUBLE_EQ(l.release, 0.01);
    s.ReleaseStep = 0;
    EXPECT_EQ(FBFLevelsOf(s).releaseDb, -30);
    // A record from the registry with fields out of range takes their defaults.
    TFBFSettings bad;
    bad.Resolution = 7;
    bad.Trigger = -17;
    bad.TransformSize = -1;
    bad.ReleaseStep = 5;
    bad.AutoRearm = 9;
    const TFBFSettings c = CheckedFBFSettings(bad);
    EXPECT_EQ(c.Resolution, 1);
    EXPECT_EQ(c.Trigger, -20);
    EXPECT_EQ(c.TransformSize, 1);
    EXPECT_EQ(c.ReleaseStep, 1);
    EXPECT_EQ(c.AutoRearm, 1);
    EXPECT_EQ(FBFTransformSize(0), 8192);
    EXPECT_EQ(FBFTransformSize(2), 2048);
}

TEST(FeedbackFinder, LevelIsTakenAboutTheExactMean) {
    // A quiet tone on a DC offset: its level is the tone's, not the offset's.
    std::vector<double> block(2048);
    for (std::size_t k = 0; k < block.size(); ++k)
        block[k] = 0.3 + 0.05 * std::sin(2.0 * std::numbers::pi * 8.0 * k / block.size());
    EXPECT_NEAR(BlockLevel(block), 0.05, 1e-6);
}

std::vector<double> Sine(double f, double fs, int n, double amplitude = 0.5) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        x[static_cast<std::size_t>(k)] = amplitude * std::sin(2.0 * std::numbers::pi * f * k / fs);
    return x;
}

TEST(FeedbackFinder, SineIsNamedAndLitAsNumpyComputesIt) {
    TempDir temp;
    const auto file = temp / "lamps.txt";
    ASSERT_TRUE(runOracle("feedback_finder_lamps.py", {file.string()}, temp / "log.txt"));
    const std::int32_t saved = GetFFTSize();
    TFeedbackFinder finder({});
    TFBFSettings s;
    s.TransformSize = 1; // 4096
    finder.ApplySettings(s, 48000.0);
    int cases = 0;
    for (const std::string& line : readLines(file)) {
        std::istringstream in(line);
        double f = 0.0, centre = 0.0;
        int resolution = 0, bin = 0, lamp = 0;
        in >> f >> resolution >> bin >> centre >> lamp;
        SCOPED_TRACE(line);
        const FBFResult r = AnalyseFeedbackBlock(Sine(f, 48000.0, 4096), 48000.0, resolution);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.bin, bin);
        EXPECT_EQ(LitLamp(SetTuningLamps(r.deviation, resolution)), lamp);
        if (centre == 1000.0) {
            EXPECT_EQ(r.text, "1.00 kHz");
        }
        ++cases;
    }
    EXPECT_EQ(cases, 9);
    SetFFTSize(saved);
}

TEST(FeedbackFinder, VeryLowFrequencyIsNoResult) {
    TFeedbackFinder finder({});
    finder.ApplySettings(TFBFSettings{}, 48000.0);
    // 30 Hz lies at bin 2.6 of 4096 points at 48 kHz.
    EXPECT_FALSE(AnalyseFeedbackBlock(Sine(30.0, 48000.0, 4096), 48000.0, 1).found);
}

// A capture that plays what the test queues: each read takes the next block, or reports that
// nothing came.
struct ScriptedCapture {
    std::deque<std::vector<double>> blocks;
    int resets = 0;
    std::vector<std::int32_t> sizes;
    FBFCapture Make() {
        FBFCapture c;
        c.read = [this](double* a, double* b, std::int32_t n, std::int32_t, bool, std::int32_t,
                        bool, std::int32_t&) {
            sizes.push_back(n);
            if (blocks.empty()) return false;
            std::vector<double> x = std::move(blocks.front());
            blocks.pop_front();
            x.resize(static_cast<std::size_t>(n));
            std::copy(x.begin(), x.end(), b);
            std::fill(a, a + n, 0.0);
            return true;
        };
        c.resetCounter = [this] { ++resets; };
        return c;
    }
};

TEST(FeedbackFinder, WatchingPassesComeOncePerWatchBlockAndSamplingPassesAtOnce) {
    ScriptedCapture capture;
    TFeedbackFinder finder(capture.Make());
    const std::int32_t minimum = 10;
    for (const double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0}) {
        SCOPED_TRACE(rate);
        finder.ApplySettings(TFBFSettings{}, rate);
        // Watching: no input sample falls between two passes, and none is read twice as often.
        const std::int32_t watch = finder.PassIntervalMs(minimum);
        // (A block shorter than the minimum waits for the minimum, as before.)
        const double blockMs = TFeedbackFinder::kWatchBlock * 1000.0 / rate;
        if (blockMs >= minimum) {
            EXPECT_LE(watch, blockMs);
            EXPECT_GT(watch + 1, blockMs);
        } else {
            EXPECT_EQ(watch, minimum);
        }
        // Asked for a block, and while taking it: every pass as soon as it may come.
        finder.RequestSample();
        EXPECT_EQ(finder.PassIntervalMs(minimum), minimum);
        capture.blocks.push_back(Sine(1000.0, rate, 2048, 0.001));
        finder.Pass();
        ASSERT_TRUE(finder.Sampling());
        EXPECT_EQ(finder.PassIntervalMs(minimum), minimum);
        finder.Resample();
        EXPECT_EQ(finder.PassIntervalMs(minimum), watch);
    }
}

TEST(FeedbackFinder, SearchGoesFromWatchingToSamplingToFoundAndRearms) {
    const std::int32_t saved = GetFFTSize();
    ScriptedCapture capture;
    TFeedbackFinder finder(capture.Make());
    TFBFSettings s; // -20 dB trigger, release 20 dB below, 4096 points
    finder.ApplySettings(s, 48000.0);
    EXPECT_EQ(GetFFTSize(), 4096);
    // Before any result no lamp is lit.
    EXPECT_EQ(LitLamp(finder.Lamps()), 99);
    // Quiet: stays watching.
    capture.blocks.push_back(Sine(1000.0, 48000.0, 2048, 0.05));
    EXPECT_FALSE(finder.Pass());
    EXPECT_EQ(finder.Status(), TFeedbackFinder::State::Idle);
    // Nothing came: nothing changes.
    EXPECT_FALSE(finder.Pass());
    // Above the trigger: sampling, and the capture counter is latched.
    capture.blocks.push_back(Sine(1000.0, 48000.0, 2048, 0.5));
    EXPECT_TRUE(finder.Pass());
    EXPECT_EQ(finder.Status(), TFeedbackFinder::State::Sampling);
    EXPECT_EQ(capture.resets, 1);
    // The block of N samples: found.
    capture.blocks.push_back(Sine(1000.0, 48000.0, 4096, 0.5));
    EXPECT_TRUE(finder.Pass());
    EXPECT_EQ(capture.sizes.back(), 4096);
    EXPECT_EQ(finder.Status(), TFeedbackFinder::State::Found);
    EXPECT_EQ(finder.ResultText(), "1.00 kHz");
    EXPECT_EQ(finder.Lamps()[5], LampColour::Green);
    // Still loud: the result is held.
    capture.blocks.push_back(Sine(2000.0, 48000.0, 2048, 0.5));
    EXPECT_FALSE(finder.Pass());
    EXPECT_EQ(finder.ResultText(), "1.00 kHz");
    // A new resolution names the held bin anew: the octave band 1 kHz, the plain 996 Hz.
    finder.SetResolution(3);
    EXPECT_NE(finder.ResultText(), "1.00 kHz");
    finder.SetResolution(1);
    // Below the release level (-40 dB): re-armed.
    capture.blocks.push_back(Sine(1000.0, 48000.0, 2048, 0.005));
    EXPECT_TRUE(finder.Pass());
    EXPECT_EQ(finder.Status(), TFeedbackFinder::State::Idle);
    // A requested sample is taken whatever the level; a block of a very low tone is no result.
    finder.RequestSample();
    capture.blocks.push_back(Sine(1000.0, 48000.0, 2048, 0.001));
    EXPECT_TRUE(finder.Pass());
    capture.blocks.push_back(Sine(20.0, 48000.0, 4096, 0.5));
    EXPECT_TRUE(finder.Pass());
    EXPECT_EQ(finder.Status(), TFeedbackFinder::State::Idle);
    // Closing ends the passes: nothing more is read.
    finder.SetClosing();
    const std::size_t reads = capture.sizes.size();
    capture.blocks.push_back(Sine(1000.0, 48000.0, 2048, 0.5));
    EXPECT_FALSE(finder.Pass());
    EXPECT_EQ(capture.sizes.size(), reads);
    SetFFTSize(saved);
}

// The search against the program's capture read while a driver thread writes the rings: it
// finds the tone, and once closed while it waits it reads nothing more.
TEST(FeedbackFinder, FindsATonePlayedByADriverAndStopsWhenClosed) {
    const std::int32_t saved = GetFFTSize();
    ToneDriver tone(48000, 1000.0, 0.5, 4.0);
    TFeedbackFinder finder(ProgramCapture());
    finder.ApplySettings(TFBFSettings{}, 48000.0);
    ASSERT_TRUE(PollUntil(
        [&] {
            finder.Pass();
            return finder.Found();
        },
        std::chrono::seconds(60),
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }));
    EXPECT_EQ(finder.ResultText(), "1.00 kHz");
    tone.SetAmplitude(0.001);
    ASSERT_TRUE(PollUntil(
        [&] {
            finder.Pass();
            return !finder.Found();
        },
        std::chrono::seconds(60),
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }));
    finder.SetClosing();
    const double level = finder.LastLevel();
    tone.SetAmplitude(0.5);
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(finder.Pass());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(finder.LastLevel(), level);
    EXPECT_FALSE(finder.Found());
    SetFFTSize(saved);
}

} // namespace
} // namespace quorvel::test
