// The oscilloscope: its arithmetic against the closed forms of the time bases, ranges and
// trigger, and its capture thread on the virtual sound card playing a sine, whose screens are
// compared with the sine itself.

#include "core/language_texts.h"
#include "mls/oscilloscope.h"
#include "mls_rig.h"
#include "oszi_device.h"
#include "platform/sync/mutex.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

// ---- arithmetic -----------------------------------------------------------------------------

TEST(OsziArithmetic, TimeBasesGiveTenDivisionsPerScreen) {
    struct Case {
        std::int32_t entry, periodMs, samples;
    };
    // 0.1 .. 2 ms per division, and 50 ms for every other entry.
    for (const Case c :
         {Case{0, 1, 48}, Case{1, 2, 96}, Case{2, 5, 240}, Case{3, 10, 480}, Case{4, 20, 960},
          Case{5, 50, 2400}, Case{7, 50, 2400}, Case{-1, 50, 2400}}) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(OsziPeriodMs(c.entry), c.periodMs);
        EXPECT_EQ(OsziRecordLength(OsziPeriodMs(c.entry), kRate), c.samples);
    }
    EXPECT_EQ(OsziRecordLength(5, 44100), 221); // round(220.5) to even
    EXPECT_EQ(OsziRecordLength(10, 0), 0);
    EXPECT_EQ(OsziCaptureLength(480), 720);
}

TEST(OsziArithmetic, ACaptureNeverOutgrowsTheWorkBuffers) {
    // 50 ms at 1.92 MHz would be 96000 samples a screen.
    const std::int32_t n = OsziRecordLength(50, 1920000);
    EXPECT_LE(OsziCaptureLength(n), kOsziWorkLength);
    EXPECT_GT(OsziCaptureLength(n + 1), kOsziWorkLength);
}

TEST(OsziArithmetic, TriggerThresholdFollowsTheRangeOfTheSource) {
    EXPECT_DOUBLE_EQ(OsziTriggerThreshold(50, 3), 0.05); // 50 % of "0.01 FS/Div"
    EXPECT_DOUBLE_EQ(OsziTriggerThreshold(50, 8), 0.5);
    EXPECT_DOUBLE_EQ(OsziTriggerThreshold(50, 9), 0.5);
    EXPECT_DOUBLE_EQ(OsziTriggerThreshold(-30, 0), -0.003);
    EXPECT_DOUBLE_EQ(OsziTriggerThreshold(100, 7), 1.2);
}

TEST(OsziArithmetic, TriggerSearchRunsBackFromTheMiddle) {
    // Rising: a step up at index 6 (samples 0..5 low) inside the first half of n = 20.
    std::vector<double> step(30, 0.0);
    for (std::size_t i = 6; i < step.size(); ++i)
        step[i] = 1.0;
    const TOsziTrigger rising = FindOsziTrigger(step, 20, 0.5, true);
    EXPECT_TRUE(rising.Found);
    EXPECT_EQ(rising.Index, 5);
    // The same step is no falling edge; the inverted one is, at the same place.
    EXPECT_FALSE(FindOsziTrigger(step, 20, 0.5, false).Found);
    std::vector<double> down(step.size());
    std::transform(step.begin(), step.end(), down.begin(), [](double x) { return -x; });
    const TOsziTrigger falling = FindOsziTrigger(down, 20, -0.5, false);
    EXPECT_TRUE(falling.Found);
    EXPECT_EQ(falling.Index, 5);
    // A step beyond the first half, or one at index 0 only, is not seen.
    std::vector<double> late(30, 0.0);
    for (std::size_t i = 12; i < late.size(); ++i)
        late[i] = 1.0;
    EXPECT_FALSE(FindOsziTrigger(late, 20, 0.5, true).Found);
    std::vector<double> high(30, 1.0);
    EXPECT_FALSE(FindOsziTrigger(high, 20, 0.5, true).Found);
}

TEST(OsziArithmetic, ScreenStartsAtTheTriggerPlusTheDelay) {
    struct Case {
        bool found;
        std::int32_t index, delay, n, captured, start;
    };
    for (const Case c : {
             Case{true, 10, -50, 480, 720, 0},    // never before the capture
             Case{true, 100, -25, 480, 720, 75},  // earlier
             Case{true, 100, 50, 480, 720, 150},  // later
             Case{false, 100, 50, 480, 720, 239}, // no trigger: the middle of the capture
             Case{true, 22, 100, 48, 72, 24},     // never past the captured samples
         }) {
        SCOPED_TRACE(c.index + c.delay);
        EXPECT_EQ(OsziTraceStart({c.found, c.index}, c.delay, c.n, c.captured), c.start);
    }
}

TEST(OsziArithmetic, DrawingGainsAndLabels) {
    const double h = 400.0;
    const double gains[] = {h / 0.02, h / 0.04, h / 0.1, h / 0.2, h / 0.4, h, h / 2, h / 2.4};
    for (std::int32_t i = 0; i < 8; ++i) {
        const TOsziGain g = OsziTraceGain(i, h);
        EXPECT_DOUBLE_EQ(g.Gain, gains[i]);
        EXPECT_TRUE(g.Drawn && g.Known);
        // The trigger level in percent lands on the scale's percent: the level of the range's
        // factor is the top of the view.
        EXPECT_DOUBLE_EQ(OsziRangeFactor(i) * g.Gain, h / 2) << i;
    }
    EXPECT_EQ(OsziTraceGain(8, h).Gain, 0.0);
    EXPECT_FALSE(OsziTraceGain(9, h).Drawn);
    EXPECT_FALSE(OsziTraceGain(12, h).Known);
    EXPECT_DOUBLE_EQ(OsziTraceGain(12, h).Gain, h);
    EXPECT_DOUBLE_EQ(OsziTraceCentre(h, 0), 200.0);
    EXPECT_DOUBLE_EQ(OsziTraceCentre(h, 50), 100.0);
    EXPECT_DOUBLE_EQ(OsziTraceCentre(h, -100), 400.0);
    EXPECT_EQ(OsziTimeBaseText(0), "0.1 ms/Div");
    EXPECT_EQ(OsziTimeBaseText(5), "5 ms/Div");
    EXPECT_EQ(OsziTimeBaseText(6), "");
    EXPECT_EQ(OsziRangeText(3), "0.01 FS/Div");
    EXPECT_EQ(OsziRangeText(7), "0.12 FS/Div");
    EXPECT_EQ(OsziRangeText(8), "GND");
    EXPECT_EQ(OsziRangeText(9), LanguageText(135));
}

// ---- the capture thread on the virtual card -------------------------------------------------

class CountingHost final : public TOsziHost {
public:
    bool WindowExists() const override { return true; }
    void RepaintScope() override {
        if (!platform::IsUiThread()) offUiThread.store(true);
        repaints.fetch_add(1);
    }
    std::atomic<int> repaints{0};
    std::atomic<bool> offUiThread{false};
};

// One period of `period` samples of offset + amplitude * sin.
std::vector<double> sineTable(int period, double amplitude, double offset = 0.0) {
    std::vector<double> t(static_cast<std::size_t>(period));
    for (int k = 0; k < period; ++k)
        t[static_cast<std::size_t>(k)] =
            offset + amplitude * std::sin(2.0 * std::numbers::pi * k / period);
    return t;
}

// Amplitude and the largest deviation from the best sine of `period` samples over a whole
// number of periods of `x` (least squares, closed form for whole periods).
struct SineFit {
    double amplitude = 0.0;
    double offset = 0.0;
    double residual = 0.0;
};
SineFit fitSine(std::span<const double> x, int period) {
    const std::size_t n = x.size() / static_cast<std::size_t>(period) * period;
    double s = 0.0, c = 0.0, mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 2.0 * std::numbers::pi * static_cast<double>(i) / period;
        s += x[i] * std::sin(w);
        c += x[i] * std::cos(w);
        mean += x[i];
    }
    s *= 2.0 / n;
    c *= 2.0 / n;
    mean /= n;
    SineFit fit{std::hypot(s, c), mean, 0.0};
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2.0 * std::numbers::pi * static_cast<double>(i) / period;
        fit.residual =
            std::max(fit.residual, std::fabs(x[i] - (mean + s * std::sin(w) + c * std::cos(w))));
    }
    return fit;
}

class OsziThread : public ::testing::Test {
protected:
    OsziThread() : rig(kRate, OsziPlainDevice(), 8.0) {
        settings.TriggerSource = 1;
        settings.TriggerLevel = 50;
        settings.RefRange = 6; // factor 1
        settings.MicRange = 6;
        scope = std::make_unique<TOszilloscope>(host, rig.window, rig.timer, rig.bufferMutex,
                                                &osziMutex, ir, oszi, settings);
    }
    ~OsziThread() override {
        scope.reset();
        rig.stopFeeder();
    }

    // Plays the table until the rings hold well more than a capture of it.
    void play(std::vector<double> table) {
        rig.playTable(std::move(table));
        rig.setPlaying(true);
        rig.ResetSamplingCounter();
        rig.startFeeder();
        std::vector<double> a(1), b(1);
        std::int32_t lastPos = -1;
        ASSERT_TRUE(rig.pumpUntil(
            [&] { return ReadInputBlock(a.data(), b.data(), 1, 16384, false, 0, true, lastPos); }));
    }

    // Waits for `more` screens beyond those already handed over (serving the repaint calls).
    void waitScreens(int more) {
        const std::int64_t target = scope->Frames() + more;
        ASSERT_TRUE(
            rig.pumpUntil([&] { return scope->Frames() >= target; }, std::chrono::seconds(60)));
    }

    // The screen of both traces as the painter reads it.
    std::pair<std::vector<double>, std::vector<double>> screen() {
        const auto n = static_cast<std::size_t>(scope->RecordLength());
        platform::MutexHold hold(&rig.bufferMutex, 5000);
        EXPECT_TRUE(hold.held());
        return {std::vector<double>(ir.begin(), ir.begin() + n),
                std::vector<double>(oszi.begin(), oszi.begin() + n)};
    }

    MlsRig rig;
    CountingHost host;
    TOsziSettings settings;
    platform::Mutex osziMutex;
    std::vector<double> ir = std::vector<double>(kIRBufferLength);
    std::vector<double> oszi = std::vector<double>(kOsziBufferLength);
    std::unique_ptr<TOszilloscope> scope;
};

TEST_F(OsziThread, ShowsTheCardsSineWithItsPeriodAndAmplitude) {
    struct Case {
        std::int32_t timeBase;
        int period;
    };
    // 1 ms screens of a 3 kHz sine, and 10 ms screens of a 500 Hz sine.
    for (const Case c : {Case{0, 16}, Case{3, 96}}) {
        SCOPED_TRACE(c.timeBase);
        settings.TimeBase = c.timeBase;
        rig.stopFeeder();
        play(sineTable(c.period, 0.8));
        ASSERT_TRUE(scope->Start(kRate, 2, 1));
        EXPECT_EQ(scope->RecordLength(), OsziRecordLength(OsziPeriodMs(c.timeBase), kRate));
        waitScreens(3);
        const auto [mic, ref] = screen();
        const SineFit r = fitSine(ref, c.period);
        EXPECT_NEAR(r.amplitude, 0.8, 1e-9);
        EXPECT_LT(r.residual, 1e-9);
        const SineFit m = fitSine(mic, c.period);
        EXPECT_NEAR(m.amplitude, 0.4, 1e-9); // the device's gain of one half
        EXPECT_LT(m.residual, 1e-9);
        EXPECT_EQ(scope->TriggerLamp(), kOsziLampTriggered);
        EXPECT_TRUE(scope->Stop());
        EXPECT_FALSE(scope->Running());
    }
    EXPECT_FALSE(host.offUiThread.load());
    EXPECT_GT(host.repaints.load(), 0);
}

TEST_F(OsziThread, TriggerPlacesTheEdgeAtTheTriggerPoint) {
    struct Case {
        const char* name;
        std::int32_t source, level, range, delay;
        bool falling, acRef;
        double threshold; // in the source channel, as the oracle sees it
    };
    // The reference plays 0.8 sin of 1 kHz (plus 0.3 where coupled), the microphone half of it;
    // a capture of 720 samples holds whole periods, so coupling removes exactly the offset.
    for (const Case c : {
             Case{"ref rising 50 % of 1 FS", 1, 50, 6, 0, false, false, 0.5},
             Case{"ref rising, 10 samples early", 1, 50, 6, -10, false, false, 0.5},
             Case{"ref falling -30 % of 1.2 FS", 1, -30, 7, 0, true, false, -0.36},
             Case{"mic rising 50 % of 0.1 FS", 0, 50, 3, -25, false, false, 0.05},
             Case{"ref coupled, offset ignored", 1, 0, 6, -5, false, true, 0.0},
         }) {
        SCOPED_TRACE(c.name);
        settings.TimeBase = 3;
        settings.TriggerSource = c.source;
        settings.TriggerLevel = c.level;
        (c.source == 1 ? settings.RefRange : settings.MicRange) = c.range;
        settings.TriggerDelay = c.delay;
        settings.FallingSlope = c.falling;
        settings.ACRef = c.acRef;
        rig.stopFeeder();
        play(sineTable(48, 0.8, c.acRef ? 0.3 : 0.0));
        ASSERT_TRUE(scope->Start(kRate, 2, 1));
        waitScreens(3);
        const auto [mic, ref] = screen();
        const std::vector<double>& x = c.source == 1 ? ref : mic;
        const auto at = static_cast<std::size_t>(-c.delay);
        if (c.falling) {
            EXPECT_GE(x[at], c.threshold);
            EXPECT_LT(x[at + 1], c.threshold);
        } else {
            EXPECT_LE(x[at], c.threshold);
            EXPECT_GT(x[at + 1], c.threshold);
        }
        if (c.acRef) {
            EXPECT_NEAR(fitSine(ref, 48).offset, 0.0, 1e-9);
        }
        EXPECT_EQ(scope->TriggerLamp(), kOsziLampTriggered);
        EXPECT_TRUE(scope->Stop());
    }
}

TEST_F(OsziThread, WithoutACrossingTheScreenStartsMidCaptureAndTheLampIsRed) {
    settings.TimeBase = 3;
    settings.TriggerLevel = 100; // 1.2 FS on the widest range: never reached
    settings.RefRange = 7;
    play(sineTable(96, 0.8));
    ASSERT_TRUE(scope->Start(kRate, 2, 1));
    waitScreens(3);
    EXPECT_EQ(scope->TriggerLamp(), kOsziLampNoTrigger);
    const auto [mic, ref] = screen();
    EXPECT_NEAR(fitSine(ref, 96).amplitude, 0.8, 1e-9);
}

TEST_F(OsziThread, StopWhileARepaintWaitsForTheUiThreadEndsTheThread) {
    settings.TimeBase = 0;
    play(sineTable(16, 0.8));
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(scope->Start(kRate, 2, 1));
        // A screen handed over without serving its repaint: the worker is on its way into (or
        // in) the call that only this thread can run.
        ASSERT_TRUE(PollUntil([&] { return scope->Frames() >= 1; }, std::chrono::seconds(60)));
        EXPECT_TRUE(scope->Stop());
        EXPECT_FALSE(scope->Running());
        EXPECT_FALSE(platform::CheckSynchronize()); // nothing left waiting for this thread
        EXPECT_EQ(scope->TriggerLamp(), kOsziLampOff);
    }
    EXPECT_FALSE(host.offUiThread.load());
}

TEST_F(OsziThread, StartRefusesARateWithoutRecord) {
    EXPECT_FALSE(scope->Start(0, 2, 1));
    EXPECT_FALSE(scope->Running());
    EXPECT_TRUE(scope->Stop());
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

// "FS/Div" is full scale as the span 2.0 from -1 to +1: the label's number times 2.0 is one
// division (a tenth of the screen) in sample units, and 100 % trigger level is the screen's top.
TEST(OsziArithmetic, FullScalePerDivisionLabelsAgreeWithTheDrawing) {
    constexpr double height = 500.0;
    for (std::int32_t range = 0; range <= 7; ++range) {
        const std::string label = OsziRangeText(range);
        ASSERT_NE(label.find(" FS/Div"), std::string::npos) << label;
        const double perDivision = std::stod(label.substr(0, label.find(' ')));
        const TOsziGain gain = OsziTraceGain(range, height);
        ASSERT_TRUE(gain.Drawn && gain.Known);
        EXPECT_NEAR(perDivision * 2.0 * gain.Gain, height / 10, 1e-9) << label;
        const double top =
            OsziTraceCentre(height, 0) - OsziTriggerThreshold(100, range) * gain.Gain;
        EXPECT_NEAR(top, 0.0, 1e-9) << label;
    }
}

} // namespace
} // namespace quorvel::test
