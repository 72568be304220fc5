#include "platform/audio/virtual_sound_card.h"

#include "platform/audio/clock_pacing.h"

#include "audio_test_helpers.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/resource.h>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

// Plays a known signal on output 1 (something else on output 2) and keeps both inputs.
class Recorder final : public AudioCallback {
public:
    explicit Recorder(std::vector<double> signal) : signal_(std::move(signal)) {}

    void Process(const double* input, double* output, int frames, AudioStatus) noexcept override {
        std::lock_guard lock(mutex_);
        for (int f = 0; f < frames; ++f) {
            ref.push_back(input[2 * f]);
            meas.push_back(input[2 * f + 1]);
            const double x = played_ < signal_.size() ? signal_[played_] : 0.0;
            output[2 * f] = x;
            output[2 * f + 1] = 0.75; // not wired anywhere
            ++played_;
        }
        calls.fetch_add(1);
    }

    std::vector<double> ref, meas;
    std::atomic<int> calls{0};

private:
    std::mutex mutex_; // the real-time test reads while the clock thread writes
    std::vector<double> signal_;
    std::size_t played_ = 0;
};

VirtualDeviceSettings Quiet(VirtualDeviceSettings s = {}) {
    s.noiseDb = kNoNoiseDb;
    return s;
}

TEST(VirtualSoundCardTest, OneDuplexDeviceAndItsOpenRules) {
    VirtualSoundCard card;
    const auto devices = card.Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, VirtualSoundCard::kDeviceName);
    EXPECT_EQ(devices[0].inputChannels, 2);
    EXPECT_EQ(devices[0].outputChannels, 2);
    EXPECT_TRUE(devices[0].SupportsRate(44100) && devices[0].SupportsRate(192000));

    Recorder callback({});
    struct Case {
        const char* name;
        AudioStreamParameters p;
    };
    const Case refused[] = {
        {"device 1", {1, 48000, 2, 2, 256}},     {"odd rate", {0, 12345, 2, 2, 256}},
        {"three inputs", {0, 48000, 3, 2, 256}}, {"no channels", {0, 48000, 0, 0, 256}},
        {"short period", {0, 48000, 2, 2, 8}},   {"long period", {0, 48000, 2, 2, 20000}},
    };
    for (const Case& c : refused) {
        const AudioOpenResult r = card.Open(c.p, callback);
        EXPECT_FALSE(r.stream) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
    }
    AudioOpenResult first = card.Open({0, 48000, 2, 2, 0}, callback);
    ASSERT_TRUE(first.stream) << first.error;
    EXPECT_EQ(first.stream->PeriodFrames(), VirtualSoundCard::kDefaultPeriod);
    EXPECT_EQ(first.stream->LoopLatencyFrames(), VirtualSoundCard::kDefaultPeriod);
    EXPECT_FALSE(card.Open({0, 48000, 2, 2, 256}, callback).stream); // busy
    first.stream.reset();
    EXPECT_TRUE(card.Open({0, 44100, 2, 2, 256}, callback).stream);
}

// Input 1 is output 1 one period later; input 2 is the device under test applied to input 1
// from the first sample on, as scipy computes it, at the rates of the measurements.
TEST(VirtualSoundCardTest, ManualClockLoopsOutputBackAndThroughTheDevice) {
    std::vector<test::OracleCase> oracleCases;
    std::vector<std::vector<double>> measured;
    const int rates[] = {44100, 48000, 96000};
    for (int rate : rates) {
        SCOPED_TRACE(rate);
        VirtualDeviceSettings settings = Quiet();
        settings.biquads = {
            {0.9816582413, -1.9633164826, 0.9816582413, -1.9629800894, 0.9636528758},
            {1.0251, -1.9102, 0.8926, -1.9102, 0.9177}};
        VirtualSoundCard card(settings, VirtualClock::Manual);
        const int period = 64;
        const auto signal = test::noiseSignal(static_cast<std::size_t>(rate / 2), rate, 0.3);
        Recorder recorder(signal);
        AudioOpenResult opened = card.Open({0, rate, 2, 2, period}, recorder);
        ASSERT_TRUE(opened.stream) << opened.error;
        EXPECT_EQ(card.Advance(1000), 0); // not started: nothing runs
        ASSERT_TRUE(opened.stream->Start()) << opened.stream->LastError();
        const int periods = rate / 2 / period + 2;
        EXPECT_EQ(card.Advance(periods * period - 10), periods - 1);
        EXPECT_EQ(card.Advance(10), 1); // the remainder was kept
        opened.stream->Stop();
        EXPECT_EQ(card.Advance(period), 0);

        ASSERT_EQ(recorder.ref.size(), static_cast<std::size_t>(periods * period));
        for (std::size_t i = 0; i < recorder.ref.size(); ++i) {
            const double played =
                i >= period && i - period < signal.size() ? signal[i - period] : 0.0;
            ASSERT_EQ(recorder.ref[i], played) << "sample " << i;
        }
        const auto dut = card.BuildDeviceUnderTest(rate);
        ASSERT_TRUE(dut.error.empty());
        EXPECT_EQ(dut.parameters.delaySamples,
                  static_cast<std::size_t>(std::llround(2.5e-3 * rate)));
        EXPECT_NEAR(dut.parameters.gain, 0.5011872336, 1e-10);
        EXPECT_EQ(dut.parameters.room.size(),
                  static_cast<std::size_t>(std::ceil(0.6 * 80 / 60 * rate)));
        oracleCases.push_back({recorder.ref, dut.parameters});
        measured.push_back(recorder.meas);
    }
    test::TempDir dir;
    const auto expected = test::oracleResponses(dir, oracleCases);
    for (std::size_t i = 0; i < measured.size(); ++i) {
        ASSERT_EQ(expected[i].size(), measured[i].size()) << test::readFile(dir / "oracle.log");
        EXPECT_LT(test::maxAbsDifference(measured[i], expected[i]), 1e-12) << rates[i];
    }
}

TEST(VirtualSoundCardTest, NoiseReachesTheMeasurementInputBeforeAnyOutput) {
    VirtualSoundCard card({}, VirtualClock::Manual);
    Recorder recorder({});
    AudioOpenResult opened = card.Open({0, 48000, 2, 2, 128}, recorder);
    ASSERT_TRUE(opened.stream && opened.stream->Start());
    card.Advance(48000);
    double squares = 0.0;
    for (std::size_t i = 0; i < recorder.meas.size(); ++i) {
        EXPECT_EQ(recorder.ref[i], 0.0);
        squares += recorder.meas[i] * recorder.meas[i];
    }
    const double rmsDb = 10 * std::log10(squares / double(recorder.meas.size()));
    EXPECT_NEAR(rmsDb, -70.0, 0.2);
}

TEST(VirtualSoundCardTest, RoomFileThatCannotBeReadStopsTheStart) {
    VirtualDeviceSettings s = Quiet();
    s.room = VirtualRoom::File;
    s.roomFile = "/nonexistent/kirche.wav";
    VirtualSoundCard card(s, VirtualClock::Manual);
    Recorder recorder({});
    AudioOpenResult opened = card.Open({0, 48000, 2, 2, 128}, recorder);
    ASSERT_TRUE(opened.stream); // opening tests the format only
    EXPECT_FALSE(opened.stream->Start());
    EXPECT_NE(opened.stream->LastError().find("/nonexistent/kirche.wav"), std::string::npos);
    EXPECT_FALSE(card.BuildDeviceUnderTest(48000).error.empty());
}

TEST(VirtualSoundCardTest, RoomFromAWavFileAtAnotherRateIsResampled) {
    test::TempDir dir;
    ASSERT_TRUE(test::runOracle("wav_files.py", {dir.path().string()}, dir / "log"));
    VirtualDeviceSettings s = Quiet();
    s.room = VirtualRoom::File;
    s.roomFile = (dir / "pcm16.wav").string(); // 48 kHz
    VirtualSoundCard card(s, VirtualClock::Manual);
    const auto same = card.BuildDeviceUnderTest(48000);
    ASSERT_TRUE(same.error.empty()) << same.error;
    EXPECT_EQ(same.parameters.room, (std::vector<double>{0, 1 / 32768.0, -1 / 32768.0,
                                                         32767 / 32768.0, -1.0, 12345 / 32768.0}));
    const auto doubled = card.BuildDeviceUnderTest(96000);
    ASSERT_TRUE(doubled.error.empty());
    EXPECT_GT(doubled.parameters.room.size(), 2 * same.parameters.room.size());
}

TEST(VirtualSoundCardTest, RealTimeClockPacesItselfAndStopsForGood) {
    VirtualSoundCard card(Quiet(), VirtualClock::RealTime);
    Recorder recorder({});
    const int period = 256;
    AudioOpenResult opened = card.Open({0, 48000, 2, 2, period}, recorder);
    ASSERT_TRUE(opened.stream);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(opened.stream->Start());
    EXPECT_EQ(card.Advance(10 * period), 0); // the clock runs it, not the test
    test::PollUntil([&] { return recorder.calls.load() >= 20; }, 20s);
    opened.stream->Stop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const int calls = recorder.calls.load();
    EXPECT_GE(calls, 20);
    // Never faster than real time (one period may run at once at the start).
    const double seconds = std::chrono::duration<double>(elapsed).count();
    EXPECT_LE(calls, seconds * 48000 / period + 2);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(recorder.calls.load(), calls);
    EXPECT_FALSE(opened.stream->Running());
}

// A device that stops answering: the stop gives up on its thread after a bounded wait instead of
// waiting for it, the callback (freed right after the stop) is never called again, and the thread
// that comes back late touches nothing of the stream's caller. The card takes the next stream
// while the old thread still hangs.
TEST(VirtualSoundCardTest, AStopLeavesAThreadTheDeviceHoldsBehindAndItNeverCallsBack) {
    VirtualSoundCard card(Quiet(), VirtualClock::RealTime);
    // Counts the calls made after the stream's stop returned; outlives the callback.
    static std::atomic<bool> stopped{false};
    static std::atomic<int> callsAfterStop{0};
    stopped = false;
    callsAfterStop = 0;
    struct Counting final : AudioCallback {
        std::atomic<int> calls{0};
        void Process(const double*, double*, int, AudioStatus) noexcept override {
            if (stopped.load()) callsAfterStop.fetch_add(1);
            calls.fetch_add(1);
        }
        long long FramesAhead() const noexcept override {
            if (stopped.load()) callsAfterStop.fetch_add(1);
            return kUnboundedFrames;
        }
    };
    auto callback = std::make_unique<Counting>();
    AudioOpenResult opened = card.Open({0, 48000, 2, 2, 256}, *callback);
    ASSERT_TRUE(opened.stream);
    ASSERT_TRUE(opened.stream->Start());
    ASSERT_TRUE(test::PollUntil([&] { return callback->calls.load() >= 5; }));
    card.HoldDevice(true);
    ASSERT_TRUE(test::PollUntil([&] { return card.HeldClockThreads() == 1; }));
    // Should the stop wait for the held thread after all, the hold ends long after any bounded
    // wait, and the test sees that the stop came back only then.
    std::atomic<bool> released{false};
    std::thread lastResort([&] {
        test::PollUntil([&] { return released.load(); }, 20s);
        released = true;
        card.HoldDevice(false);
    });
    const auto before = std::chrono::steady_clock::now();
    opened.stream->Stop();
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    const bool stillHeld = card.HeldClockThreads() == 1;
    stopped = true;
    EXPECT_TRUE(stillHeld) << "the stop waited " << waited << " s for the device's thread";
    EXPECT_FALSE(opened.stream->Running());
    opened.stream.reset();
    callback.reset();
    // The card takes the next stream while the old thread still hangs in the device.
    Recorder next({});
    AudioOpenResult again = card.Open({0, 48000, 2, 2, 256}, next);
    ASSERT_TRUE(again.stream) << again.error;
    ASSERT_TRUE(again.stream->Start());
    // The new stream's clock stops in the held device too; one period has gone through.
    ASSERT_TRUE(test::PollUntil([&] { return card.HeldClockThreads() == 2; }));
    EXPECT_GE(next.calls.load(), 1);
    // Let go, the old thread ends without a call into what was freed; the new stream runs on.
    released = true;
    card.HoldDevice(false);
    lastResort.join();
    const int nextCalls = next.calls.load();
    ASSERT_TRUE(test::PollUntil([&] { return next.calls.load() >= nextCalls + 5; }));
    again.stream->Stop();
    EXPECT_TRUE(test::PollUntil([&] { return card.RunningClockThreads() == 0; }));
    EXPECT_EQ(callsAfterStop.load(), 0);
}

TEST(ClockPacingTest, OneWakeUpAPeriodWhileAudibleAndBatchesOnceQuiet) {
    struct Case {
        int period, rate;
    };
    for (const Case c : {Case{16, 48000}, Case{256, 48000}, Case{1024, 44100}, Case{2048, 44100},
                         Case{16384, 192000}, Case{16384, 8000}}) {
        SCOPED_TRACE(std::to_string(c.period) + " at " + std::to_string(c.rate));
        const double seconds = static_cast<double>(c.period) / c.rate;
        ClockPacing pacing(seconds);
        EXPECT_EQ(pacing.PeriodsPerWake(), 1);
        // Silence for just under the quiet time keeps every period's wake-up.
        const int quietPeriods = static_cast<int>(std::ceil(0.25 / seconds - 1e-9));
        for (int i = 0; i + 1 < quietPeriods; ++i)
            pacing.Ran(false);
        EXPECT_EQ(pacing.PeriodsPerWake(), 1);
        pacing.Ran(false);
        ASSERT_TRUE(pacing.Quiet());
        // Quiet: as many periods as fit into 40 ms, at least one, for a client that does not
        // say how many frames it holds buffers for...
        const int n = pacing.PeriodsPerWake();
        EXPECT_GE(n, 1);
        if (n > 1) {
            EXPECT_LE(n * seconds, 0.04 + 1e-12);
        }
        EXPECT_GT((n + 1) * seconds, 0.04);
        // ...as many as fit into 100 ms for one that does, but no more than it holds.
        const int most = std::max(1, static_cast<int>(0.1 / seconds));
        for (const long long ahead : {0LL, 1LL, 2LL, 5LL, 1000LL, 1LL << 30})
            EXPECT_EQ(pacing.PeriodsPerWake(ahead), std::clamp<long long>(ahead, 1, most)) << ahead;
        // One audible period ends the quiet at once.
        pacing.Ran(true);
        EXPECT_FALSE(pacing.Quiet());
        EXPECT_EQ(pacing.PeriodsPerWake(), 1);
    }
}

// Plays silence, then a ramp; notes the clock thread's voluntary context switches (its wake-ups)
// at every call.
class QuietThenRamp final : public AudioCallback {
public:
    QuietThenRamp(int silentCalls, int rampCalls)
        : silentCalls_(silentCalls), total_(silentCalls + rampCalls) {}

    void Process(const double* input, double* output, int frames,
                 AudioStatus status) noexcept override {
        const int call = calls.load();
        if (call >= total_) return;
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        wakeUps[static_cast<std::size_t>(call)] = usage.ru_nvcsw;
        lost = lost || status.inputOverflow || status.outputUnderflow;
        for (int f = 0; f < frames; ++f) {
            ref.push_back(input[2 * f]);
            const double x =
                call < silentCalls_ ? 0.0 : 1e-3 * static_cast<double>(played.size() + 1);
            output[2 * f] = x;
            played.push_back(x);
        }
        calls.fetch_add(1);
    }

    std::vector<double> ref, played;
    std::vector<long> wakeUps = std::vector<long>(4096);
    bool lost = false;
    std::atomic<int> calls{0};

private:
    const int silentCalls_, total_;
};

TEST(VirtualSoundCardTest, QuietClockBatchesItsWakeUpsAndKeepsEverySample) {
    VirtualSoundCard card(Quiet(), VirtualClock::RealTime);
    const int period = 256, rate = 48000;
    // 0.6 s of silence (quiet after 0.25 s), then 0.2 s of a ramp.
    const int silent = static_cast<int>(0.6 * rate / period),
              ramp = static_cast<int>(0.2 * rate / period);
    QuietThenRamp callback(silent, ramp);
    AudioOpenResult opened = card.Open({0, rate, 2, 2, period}, callback);
    ASSERT_TRUE(opened.stream);
    ASSERT_TRUE(opened.stream->Start());
    ASSERT_TRUE(test::PollUntil([&] { return callback.calls.load() >= silent + ramp; }));
    opened.stream->Stop();
    if (callback.lost) GTEST_SKIP() << "the machine stalled the clock: the pacing cannot be judged";

    // Every sample arrives: input 1 is output 1 one period later, across the quiet and after it.
    const auto frames = static_cast<std::size_t>(silent + ramp) * period;
    ASSERT_GE(callback.ref.size(), frames);
    for (std::size_t i = period; i < frames; ++i)
        ASSERT_EQ(callback.ref[i], callback.played[i - period]) << "sample " << i;

    // The quiet part of the silence (from 0.3 s on, past the 0.25 s it takes to become quiet)
    // runs several periods per wake-up; a late clock only runs more of them at once.
    const int from = static_cast<int>(0.3 * rate / period);
    const long quietWakeUps = callback.wakeUps[static_cast<std::size_t>(silent)] -
                              callback.wakeUps[static_cast<std::size_t>(from)];
    EXPECT_LE(quietWakeUps, (silent - from) / 3) << "of " << silent - from << " periods";
}

} // namespace
} // namespace quorvel::platform
