#include "audio/output_signal.h"

#include "audio/audio_control.h"
#include "audio/sample_conversion.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/isolated_user.h"
#include "core/program_constants.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread_role.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <numbers>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Counts the sampling-counter resets the running driver is asked for.
class CountingDriver final : public CaptureDriver {
public:
    bool ReadBlock(double*, double*, std::int32_t, std::int32_t, bool, std::int32_t, bool, bool,
                   std::int32_t&) override {
        return false;
    }
    bool ResetSamplingCounter() override {
        ++resets;
        return true;
    }
    std::atomic<int> resets{0};
};

std::int32_t int32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
}

class OutputSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramConstantsOptions options;
        options.programFolder = user.programFolder().string();
        options.allocateWorkBuffers = false;
        ASSERT_TRUE(StartProgramConstants(options));
        SetErrorLogFolder((user.dir / "log").string()); // the start-up moved it
        GlobalSettings() = TGlobalSettings{};
        GlobalSettings().Allgemein.SampleRate = 48000;
        SignalSettings() = TSinus{};
        OutputSampleTable().clear();
        SetOutputTablePos(0);
        SetOutputLevelDb(0);
        SetOutputMuted(true);
        ResetGenerator(false);
        SetAudioDriver(kAudioDriverWave, &driver);
    }
    void TearDown() override {
        SetAudioDriver(kAudioDriverNone, nullptr);
        SetOutputSignal(nullptr);
        ReportOutputProblems();
        ShutdownProgramConstants();
    }

    void useTable(std::vector<double> table, std::int32_t kind = kSignalMls) {
        OutputSampleTable() = std::move(table);
        SignalSettings().Kind = kind;
    }
    std::vector<double> fill(std::int32_t n) {
        std::vector<double> out(static_cast<std::size_t>(n), 99.0);
        FillOutputDoubles(out.data(), n);
        return out;
    }
    std::string log() const { return test::readFile(user.dir / "log" / kErrorLogFileName); }

    test::IsolatedUser user;
    CountingDriver driver;
};

// After unmuting at 0 dB and 48 kHz, sample k of a direct fill is played at 0.001·1000^((k-1)/
// 24000), the 24000th at about 0.9997; the measurement starts there, and the next sample is
// the table's entry 1 at full level. A ring rebuilt meanwhile (another driver's producer) leaves
// this fade alone.
TEST_F(OutputSignalTest, DirectFillFadesInAfterUnmuting) {
    for (const bool withRing : {false, true}) {
        SCOPED_TRACE(withRing ? "with a ring" : "without a ring");
        std::vector<double> table(1000, 1.0);
        table[1] = 0.5;
        table[7] = -0.25;
        useTable(table);
        SetOutputTablePos(0);
        Toutput ring;
        SetOutputSignal(withRing ? &ring : nullptr);
        driver.resets = 0;
        SetOutputMuted(false);
        EXPECT_FALSE(IsOutputMuted());
        std::vector<double> played = fill(23999);
        EXPECT_EQ(driver.resets.load(), 0);
        for (std::int32_t k = 1; k <= 23999; ++k) {
            const double factor = 0.001 * std::pow(1000.0, (k - 1) / 24000.0);
            ASSERT_NEAR(played[k - 1], table[(k - 1) % 1000] * factor, 1e-12 * factor) << k;
        }
        const std::vector<double> rest = fill(2001);
        EXPECT_NEAR(rest[0], 0.99971, 1e-5); // sample 24000, table entry 999
        EXPECT_EQ(driver.resets.load(), 1);
        EXPECT_EQ(rest[1], 0.5); // entry 1 at factor 1.0
        for (std::int32_t j = 1; j < 2001; ++j)
            ASSERT_EQ(rest[j], table[j % 1000]) << j;
        SetOutputMuted(true);
        SetOutputSignal(nullptr);
    }
}

// The ASIO-like driver fills its output on the device thread, which must never sleep in a wait:
// the end of the fade restarts the measurement there without one, for a table and a generator.
TEST_F(OutputSignalTest, FadeEndOnTheDeviceThreadNeverWaits) {
    GlobalSettings().Allgemein.SampleRate = 100; // a fade of 50 samples
    for (const std::int32_t kind : {kSignalMls, kSignalSquare}) {
        SCOPED_TRACE(kind);
        useTable(std::vector<double>(700, 0.5), kind);
        SignalSettings().Frequency = 10;
        SignalSettings().SampleRate = 100;
        SetOutputTablePos(0);
        driver.resets = 0;
        SetOutputMuted(false);
        const std::uint64_t faults = platform::RealTimeWaitFaults();
        std::thread device([] {
            const platform::RealTimeThreadMark realTime;
            std::vector<std::uint8_t> buffer(64 * 4);
            FillAsioOutput(buffer.data(), 64, kOutputInt32);
        });
        device.join();
        EXPECT_EQ(driver.resets.load(), 1);
        // Restarted after sample 50; entry 1 is the next one, 14 more were played.
        if (kind == kSignalMls) {
            EXPECT_EQ(OutputTablePos(), 15);
        }
        EXPECT_EQ(platform::RealTimeWaitFaults(), faults);
        SetOutputMuted(true);
    }
}

// Every signal kind fades in and marks the start of the measurement, the generated ones too.
TEST_F(OutputSignalTest, GeneratedSignalsFadeInToo) {
    SetOutputLevelDb(-6);
    const double level = std::pow(10.0, -6 / 20.0);
    TSinus& p = SignalSettings();
    p.Kind = kSignalSquare;
    p.Frequency = 100;
    p.SampleRate = 48000;
    SetOutputMuted(false);
    const std::vector<double> played = fill(24000 + 960);
    const double step = std::pow(level / 0.001, 1.0 / 24000);
    for (std::int32_t i = 0; i < 24000; ++i)
        ASSERT_NEAR(std::abs(played[i]), 0.9 * 0.001 * std::pow(step, i), 1e-12) << i;
    for (std::int32_t i = 24000; i < 24960; ++i)
        ASSERT_NEAR(std::abs(played[i]), 0.9 * level, 1e-15) << i;
    EXPECT_EQ(driver.resets.load(), 1);
}

TEST_F(OutputSignalTest, MutedProducersGiveSilence) {
    useTable(std::vector<double>(500, 0.7));
    Toutput ring;
    ring.SetSignal(SignalSettings(), true);
    ASSERT_TRUE(IsOutputMuted());
    EXPECT_EQ(CurrentOutputGain(), 0.0);
    EXPECT_EQ(OutputGain(), 1.0);
    EXPECT_EQ(fill(300), std::vector<double>(300, 0.0));
    std::vector<std::uint8_t> asio(300 * 4, 0xAA);
    FillAsioOutput(asio.data(), 300, kOutputInt32);
    EXPECT_EQ(asio, std::vector<std::uint8_t>(300 * 4, 0));
    std::vector<std::uint8_t> ds(300 * 4, 0xAA);
    ASSERT_TRUE(ring.GiveDataToMemory(ds.data(), 300, kOutputInt16));
    EXPECT_EQ(ds, std::vector<std::uint8_t>(300 * 4, 0));
}

// A fill that has nothing to give plays silence, never what the buffer held before.
TEST_F(OutputSignalTest, NothingToGiveIsSilence) {
    SetOutputMuted(false);
    SignalSettings().Kind = 5; // no such signal
    EXPECT_EQ(fill(100), std::vector<double>(100, 0.0));
    useTable({}); // a table kind before its table is built
    EXPECT_EQ(fill(100), std::vector<double>(100, 0.0));
    useTable(std::vector<double>(500, 0.3));
    std::promise<void> taken, release;
    std::thread holder([&] {
        platform::WaitForSingle(*OutputMutex(), platform::kInfinite);
        taken.set_value();
        release.get_future().wait();
        OutputMutex()->Release();
    });
    taken.get_future().wait();
    EXPECT_EQ(fill(100), std::vector<double>(100, 0.0)); // after a second of waiting
    std::vector<std::uint8_t> asio(100 * 2, 0xAA);
    FillAsioOutput(asio.data(), 100, kOutputInt16); // does not wait at all
    EXPECT_EQ(asio, std::vector<std::uint8_t>(100 * 2, 0));
    // Unmuting cannot have the mutex either, and changes nothing.
    SetOutputMuted(true);
    EXPECT_FALSE(IsOutputMuted());
    release.set_value();
    holder.join();
}

TEST_F(OutputSignalTest, AsioFillInEveryLayout) {
    GlobalSettings().Allgemein.SampleRate = 100; // a fade of 50 samples
    std::vector<double> table(700);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::sin(0.01 * static_cast<double>(i)) * 0.9;
    useTable(table);
    SetOutputMuted(false);
    fill(50);
    ASSERT_EQ(driver.resets.load(), 1);
    // Longer than the fill's chunks: the whole buffer, in order.
    constexpr std::int32_t n = 1500;
    for (std::int32_t format = 0; format < 8; ++format) {
        const std::int32_t start = OutputTablePos();
        const int bytes = OutputSampleBytes(format);
        std::vector<std::uint8_t> got(static_cast<std::size_t>(n * bytes));
        FillAsioOutput(got.data(), n, format);
        std::vector<double> expected(n);
        for (std::int32_t i = 0; i < n; ++i)
            expected[i] = table[static_cast<std::size_t>((start + i) % 700)];
        std::vector<std::uint8_t> want(got.size());
        ASSERT_TRUE(WriteOutputSamples(expected.data(), n, want.data(), format,
                                       static_cast<std::size_t>(bytes)));
        EXPECT_EQ(got, want) << format;
    }
    // An unknown layout leaves the buffer alone and is logged later, off the audio thread.
    std::vector<std::uint8_t> untouched(64, 0xAA);
    FillAsioOutput(untouched.data(), 8, 9);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(64, 0xAA));
    EXPECT_EQ(log().find("Invalid Out ID"), std::string::npos);
    ReportOutputProblems();
    EXPECT_NE(log().find("Invalid Out ID: 9"), std::string::npos);
    ReportOutputProblems();
    const std::string once = log();
    EXPECT_EQ(once.find("Invalid Out ID: 9"), once.rfind("Invalid Out ID: 9"));
}

TEST_F(OutputSignalTest, OutputLevel) {
    struct Case {
        std::int32_t dB;
        double gain;
    };
    const Case cases[] = {{0, 1.0},       {-6, 0.50118723362727224},
                          {-20, 0.1},     {-80, 1e-4},
                          {20, 10.0},     {2000000, 0.0},
                          {-2000000, 0.0}};
    for (const Case& c : cases) {
        SetOutputLevelDb(c.dB);
        EXPECT_NEAR(OutputGain(), c.gain, 1e-15 * c.gain) << c.dB;
        EXPECT_EQ(CopySignalSettings().Amplitude, OutputGain());
    }
    SetOutputLevelDb(-20);
    SetOutputMuted(false);
    EXPECT_NEAR(CurrentOutputGain(), 0.1, 1e-16);
    SetOutputMuted(true);
    EXPECT_EQ(CurrentOutputGain(), 0.0);
}

// ---- the ring ----------------------------------------------------------------------------

std::vector<std::int32_t> play32(Toutput& ring, std::int32_t frames) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 8);
    EXPECT_TRUE(ring.GiveDataToMemory(bytes.data(), frames, kOutputInt32));
    std::vector<std::int32_t> left(static_cast<std::size_t>(frames));
    for (std::int32_t f = 0; f < frames; ++f) {
        left[f] = int32At(bytes, 8 * static_cast<std::size_t>(f));
        EXPECT_EQ(int32At(bytes, 8 * static_cast<std::size_t>(f) + 4), left[f]);
    }
    return left;
}

TEST_F(OutputSignalTest, RingFollowsTheSignalSettings) {
    std::vector<double> table(1000);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<double>(i) / 1000.0;
    useTable(table);
    Toutput ring;
    EXPECT_EQ(ring.Signal().Amplitude, 1.0);
    EXPECT_EQ(ring.ReadPos(), 0);
    EXPECT_EQ(ring.Ring()[5], 0.0);
    TSinus settings = CopySignalSettings();
    settings.Amplitude = 0.3;
    ring.SetSignal(settings, true);
    EXPECT_EQ(ring.Signal().Amplitude, 1.0); // the ring stays at unity level
    EXPECT_EQ(ring.Ring()[1234], table[234]);
    SetOutputMuted(false);
    play32(ring, 300);
    ASSERT_EQ(ring.ReadPos(), 300);

    // Unchanged and not forced, or only another level: nothing happens.
    const std::vector<double> before(ring.Ring().begin(), ring.Ring().end());
    ring.SetSignal(settings, false);
    settings.Amplitude = 0.9;
    ring.SetSignal(settings, false);
    EXPECT_EQ(ring.ReadPos(), 300);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ring.Ring().begin()));
    // Any other field: the ring starts again from the start of the signal, its read position
    // too.
    for (auto change : std::vector<void (*)(TSinus&)>{
             [](TSinus& s) { s.Frequency += 1; }, [](TSinus& s) { s.F2 = 5; },
             [](TSinus& s) { s.Period = 7; }, [](TSinus& s) { s.OutputValue = 3; }}) {
        play32(ring, 300);
        change(settings);
        ring.SetSignal(settings, false);
        EXPECT_EQ(ring.ReadPos(), 0);
        EXPECT_EQ(ring.WritePos(), 0);
    }
    // A level change alone applies from the next block on, without a rebuild.
    SetOutputLevelDb(-6);
    const std::vector<std::int32_t> quieter = play32(ring, 10);
    EXPECT_EQ(quieter[5], ScaleSample(table[5] * std::pow(10.0, -0.3), 2147483647.0));
}

TEST_F(OutputSignalTest, SweepRingOnlyForDirectSound) {
    TSinus& s = SignalSettings();
    s.Kind = kSignalSweep;
    s.F1 = 100;
    s.F2 = 10000;
    s.SweepLength = 20000;
    s.Period = 30000;
    s.SampleRate = 48000;
    Toutput ring;
    GlobalSettings().Audio.AudioMode = kAudioDriverWave;
    ring.SetSignal(CopySignalSettings(), true);
    EXPECT_EQ(ring.Ring()[100], 0.0); // not built
    GlobalSettings().Audio.AudioMode = kAudioDriverDirect;
    ring.SetSignal(CopySignalSettings(), true);
    EXPECT_NE(ring.Ring()[100], 0.0);
}

TEST_F(OutputSignalTest, RefillWhenMoreThanATenthIsFree) {
    useTable(std::vector<double>(1000, 0.5));
    Toutput ring;
    ring.SetSignal(CopySignalSettings(), true);
    SetOutputMuted(false);
    play32(ring, 2400);
    ring.RefillIfLow();
    EXPECT_EQ(ring.WritePos(), 0);
    play32(ring, 1);
    ring.RefillIfLow();
    EXPECT_EQ(ring.WritePos(), 2400); // up to the slot behind the read position
    EXPECT_EQ(ring.ReadPos(), 2401);
}

// A ring played for a long while, refilled as the timer does, is one unbroken stream of its
// table, whatever the table's length (150 samples included, which 24000 is a whole number of,
// and 127, which it is not).
TEST_F(OutputSignalTest, RingPlaysTheTableWithoutABreak) {
    for (const std::size_t length : {127u, 150u, 1000u}) {
        SCOPED_TRACE(length);
        std::vector<double> table(length);
        for (std::size_t i = 0; i < length; ++i)
            table[i] = 0.8 * std::cos(0.37 * static_cast<double>(i * i));
        useTable(table);
        Toutput ring;
        ring.SetSignal(CopySignalSettings(), true);
        SetOutputMuted(false);
        ring.SetSignal(CopySignalSettings(), true); // no fade for this one
        std::size_t k = 0;
        for (int block = 0; block < 80; ++block) {
            for (const std::int32_t v : play32(ring, 1000)) {
                ASSERT_EQ(v, ScaleSample(table[k % length], 2147483647.0)) << k;
                ++k;
            }
            ring.RefillIfLow();
        }
        SetOutputMuted(true);
    }
}

// Kinds without samples leave silence in the ring, not the signal it held before.
TEST_F(OutputSignalTest, RingWithNothingToGiveFallsSilent) {
    useTable(std::vector<double>(1000, 0.5));
    Toutput ring;
    ring.SetSignal(CopySignalSettings(), true);
    TSinus other = CopySignalSettings();
    other.Kind = 6;
    ring.SetSignal(other, false);
    EXPECT_TRUE(
        std::all_of(ring.Ring().begin(), ring.Ring().end(), [](double x) { return x == 0.0; }));
}

TEST_F(OutputSignalTest, RingOfAGeneratedSignalIsOneSine) {
    TSinus& s = SignalSettings();
    s.Kind = kSignalSine;
    s.Frequency = 1000;
    s.SampleRate = 48000;
    Toutput ring;
    ring.SetSignal(CopySignalSettings(), true);
    SetOutputMuted(false);
    ring.SetSignal(CopySignalSettings(), true);
    // x[k+1] = 2·cos(ω)·x[k] - x[k-1] holds for every sine of angular step ω, whatever its phase.
    const double c = 2 * std::cos(2 * std::numbers::pi * 1000 / 48000);
    std::vector<double> x;
    for (int block = 0; block < 60; ++block) {
        for (const std::int32_t v : play32(ring, 1000))
            x.push_back(v / 2147483647.0);
        ring.RefillIfLow();
    }
    for (std::size_t k = 1; k + 1 < x.size(); ++k)
        ASSERT_NEAR(x[k + 1], c * x[k] - x[k - 1], 2e-9) << k;
}

// The ring's fade marks the start of the measurement when its last faded slot is played, not
// when it is written.
TEST_F(OutputSignalTest, RingLatchesWhenTheFadeIsPlayed) {
    GlobalSettings().Audio.AudioMode = kAudioDriverDirect;
    std::vector<double> table(1000, 1.0);
    table[0] = 0.5;
    useTable(table);
    Toutput ring;
    SetOutputSignal(&ring);
    SetOutputMuted(false); // rebuilds the ring with the fade: 24000 slots at 48 kHz
    EXPECT_EQ(driver.resets.load(), 0);
    const double step = std::pow(1000.0, 1.0 / 24000);
    EXPECT_NEAR(ring.Ring()[0], 0.5 * 0.001 * step, 1e-15);
    EXPECT_NEAR(ring.Ring()[23998], std::pow(step, 23999) * 0.001, 1e-12);
    EXPECT_NEAR(ring.Ring()[23999], 0.5, 1e-12); // the table again, at full level
    play32(ring, 23999);
    EXPECT_EQ(driver.resets.load(), 0);
    play32(ring, 1);
    EXPECT_EQ(driver.resets.load(), 1);
    ring.RefillIfLow();
    play32(ring, 5000);
    EXPECT_EQ(driver.resets.load(), 1);
}

TEST_F(OutputSignalTest, RingSamplesBeyondFullScaleAreClipped) {
    useTable(std::vector<double>(1000, 0.9));
    Toutput ring;
    ring.SetSignal(CopySignalSettings(), true);
    SetOutputMuted(false);
    SetOutputLevelDb(6); // 0.9 · 2 = 1.8
    std::vector<std::uint8_t> bytes(100 * 4);
    ASSERT_TRUE(ring.GiveDataToMemory(bytes.data(), 100, kOutputInt16));
    EXPECT_EQ(ring.ReadPos(), 100); // the output goes on
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x7F);
    EXPECT_EQ(bytes[398], 0xFF);
    EXPECT_EQ(bytes[399], 0x7F);
    ReportOutputProblems();
    EXPECT_NE(log().find("Give Data To Memory 16, Count: 100"), std::string::npos);
    // 24-bit frames: both channels carry the sample.
    SetOutputLevelDb(0);
    std::vector<std::uint8_t> three(2 * 6);
    ASSERT_TRUE(ring.GiveDataToMemory(three.data(), 2, kOutputInt24));
    const std::int32_t v = ScaleSample(0.9, 8388607.0);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(three[3 * s] | three[3 * s + 1] << 8 | three[3 * s + 2] << 16, v) << s;
    // Another layout is refused and nothing moves.
    std::vector<std::uint8_t> untouched(16, 0xAA);
    EXPECT_FALSE(ring.GiveDataToMemory(untouched.data(), 2, kOutputFloat32));
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(16, 0xAA));
    EXPECT_EQ(ring.ReadPos(), 102);
}

} // namespace
} // namespace quorvel
