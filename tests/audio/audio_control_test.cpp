/*
 * Tests the audio control layer: which driver serves a capture read, how drivers are swapped and
 * forgotten, the sampling counter reset, the usability check, the error texts and the weighting
 * filter's lifetime. A fake driver stands in for the hardware. Tests register it with
 * SetAudioDriver, call the free functions, and then compare what the fake recorded with what the
 * caller got back. Settings, the registered driver and the output table position are global, so
 * the fixture puts settings and flags back before a test and unregisters the driver after it.
 */
#include "audio/audio_control.h"

#include "audio/output_signal.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/isolated_user.h"
#include "core/program_constants.h"
#include "dsp/weighting_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Records what the capture read hands it.
class FakeDriver final : public CaptureDriver {
public:
    bool ReadBlock(double* bufA, double* bufB, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override {
        // The null default lets ordinary reads straight through. With a flag set, the read reports
        // that it is inside the driver and then spins until the test clears the flag.
        if (block) {
            inside.store(true);
            while (block->load())
                std::this_thread::yield();
        }
        // The position is recorded before it is overwritten, so a test can check both directions:
        // a caller passing 17 finds 17 in the record and 4242 in its own variable.
        seen = {bufA, bufB, n, minNew, relatch, delay, sinceReset, swap, lastPos};
        lastPos = 4242;
        ++reads;
        return answer;
    }
    bool ResetSamplingCounter() override {
        ++resets;
        return true;
    }

    struct Call {
        double* bufA = nullptr;
        double* bufB = nullptr;
        std::int32_t n = 0, minNew = 0;
        bool relatch = false;
        std::int32_t delay = 0;
        bool sinceReset = false, swap = false;
        std::int32_t lastPos = 0;
    } seen;
    bool answer = true;
    int reads = 0;
    std::atomic<int> resets{0};
    // Points to a flag owned by the test, which must outlive any read that is spinning on it.
    std::atomic<bool>* block = nullptr;
    std::atomic<bool> inside{false};
};

class AudioControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        GlobalSettings() = TGlobalSettings{};
        SetSwapInputs(false);
        SetAudioStartFailed(false);
    }
    // The registration holds a pointer to the fixture's own driver member, so it is cleared here,
    // before that member is destroyed.
    void TearDown() override {
        SetAudioDriver(kAudioDriverNone, nullptr);
        ShutdownProgramConstants();
    }
    std::string log() const { return test::readFile(user.dir / "log" / kErrorLogFileName); }

    test::IsolatedUser user;
    FakeDriver driver;
};

TEST_F(AudioControlTest, ReadInputBlockPassesItsArgumentsToTheRunningDriver) {
    double a[4], b[4];
    std::int32_t lastPos = -1;
    EXPECT_FALSE(ReadInputBlock(a, b, 4, 1, true, -3, true, lastPos)); // no driver
    EXPECT_EQ(lastPos, -1);

    // A served row must reach the fake exactly once. The swap setting arrives as true for the wave
    // and direct drivers but as false for ASIO, and number 3 is accepted and stored yet serves no
    // read.
    struct Case {
        std::int32_t driver;
        bool swapSetting;
        bool served;
        bool swapSeen;
    };
    const Case cases[] = {
        {kAudioDriverWave, false, true, false},
        {kAudioDriverWave, true, true, true},
        {kAudioDriverDirect, true, true, true},
        {kAudioDriverAsio, true, true, false},
        {3, false, false, false},
        {kAudioDriverNone, false, false, false},
    };
    for (const Case& c : cases) {
        SetSwapInputs(c.swapSetting);
        ASSERT_TRUE(SetAudioDriver(c.driver, &driver));
        EXPECT_EQ(GlobalSettings().AudioDriver, c.driver);
        driver.reads = 0;
        // 17 differs from the fake's 4242, so an untouched position and one written by the driver
        // can be told apart.
        lastPos = 17;
        const bool result = ReadInputBlock(a, b, 4, 1, true, -3, true, lastPos);
        EXPECT_EQ(driver.reads, c.served ? 1 : 0) << c.driver;
        if (!c.served) {
            EXPECT_FALSE(result);
            EXPECT_EQ(lastPos, 17);
            // The record would still hold an earlier row's call, so the argument checks are
            // skipped.
            continue;
        }
        EXPECT_TRUE(result);
        EXPECT_EQ(lastPos, 4242);
        const FakeDriver::Call& s = driver.seen;
        EXPECT_EQ(s.bufA, a);
        EXPECT_EQ(s.bufB, b);
        EXPECT_EQ(s.n, 4);
        EXPECT_EQ(s.minNew, 1);
        EXPECT_TRUE(s.relatch);
        EXPECT_EQ(s.delay, -3);
        EXPECT_TRUE(s.sinceReset);
        EXPECT_EQ(s.lastPos, 17);
        EXPECT_EQ(s.swap, c.swapSeen) << c.driver;
    }
    // The driver's answer is the read's.
    SetAudioDriver(kAudioDriverWave, &driver);
    driver.answer = false;
    EXPECT_FALSE(ReadInputBlock(a, b, 4, 0, false, 0, false, lastPos));
    // A driver number without an object serves nothing.
    SetAudioDriver(kAudioDriverWave, nullptr);
    EXPECT_FALSE(ReadInputBlock(a, b, 4, 0, false, 0, false, lastPos));
}

TEST_F(AudioControlTest, SwapSettingIsStoredAndTakenAtTheDriverStart) {
    SetSwapInputs(true);
    EXPECT_TRUE(GlobalSettings().Sound.Inputflip);
    EXPECT_TRUE(SwapInputs());
    // Written past SetSwapInputs, so only the driver start below can turn the active flag from
    // true to false.
    GlobalSettings().Sound.Inputflip = false; // as the settings loader sets it
    SetAudioDriver(kAudioDriverWave, &driver);
    EXPECT_FALSE(SwapInputs());
}

TEST_F(AudioControlTest, ForgettingADriverOnlyTakesThatOne) {
    FakeDriver other;
    SetAudioDriver(kAudioDriverWave, &driver);
    // Forgetting a driver that is not registered still returns true; the read below shows that the
    // registered one stayed in place.
    EXPECT_TRUE(ForgetAudioDriver(&other));
    double a[1], b[1];
    std::int32_t lastPos = -1;
    EXPECT_TRUE(ReadInputBlock(a, b, 1, 0, false, 0, false, lastPos));
    EXPECT_TRUE(ForgetAudioDriver(&driver));
    EXPECT_EQ(GlobalSettings().AudioDriver, kAudioDriverNone);
    EXPECT_FALSE(ReadInputBlock(a, b, 1, 0, false, 0, false, lastPos));
}

// Taking a driver away waits until a read that is using it has finished.
TEST_F(AudioControlTest, DriverChangeWaitsForReadsInProgress) {
    std::atomic<bool> block{true};
    driver.block = &block;
    SetAudioDriver(kAudioDriverWave, &driver);
    std::thread reader([] {
        double a[1], b[1];
        std::int32_t lastPos = -1;
        ReadInputBlock(a, b, 1, 0, false, 0, false, lastPos);
    });
    // Without this wait the driver change could run before the read begins, and would then have
    // nothing to wait for.
    while (!driver.inside.load())
        std::this_thread::yield();
    // The async policy forces a separate thread; a deferred call would make wait_for report
    // deferred instead of timeout.
    auto change = std::async(std::launch::async, [] { return SetAudioDriver(-1, nullptr); });
    // A non-fatal check on purpose of flow: returning here would destroy a thread that has not
    // been joined and end the program.
    EXPECT_EQ(change.wait_for(100ms), std::future_status::timeout);
    block.store(false);
    EXPECT_TRUE(change.get());
    reader.join();
    // The counter is a plain int, so it is read only after the join has ordered the reader's write
    // before it.
    EXPECT_EQ(driver.reads, 1);
}

TEST_F(AudioControlTest, ResetSamplingCounterResetsTheDriverAndTheTable) {
    // Without the program's kernel objects there is nothing to wait for.
    SetOutputTablePos(123);
    EXPECT_TRUE(ResetSamplingCounter()); // no driver: only the table
    EXPECT_EQ(OutputTablePos(), 0);
    SetAudioDriver(kAudioDriverWave, &driver);
    EXPECT_TRUE(ResetSamplingCounter());
    EXPECT_EQ(driver.resets.load(), 1);

    ProgramConstantsOptions options;
    options.programFolder = user.programFolder().string();
    options.allocateWorkBuffers = false;
    ASSERT_TRUE(StartProgramConstants(options));
    // The owner of OutputMutex may reset (the output fills do, holding it).
    ASSERT_TRUE(platform::WaitForSingle(*OutputMutex(), 0).Acquired());
    // This thread still owns the mutex, and the reset goes through: the count rises from 1 to 2
    // and the position falls from 5 to 0.
    SetOutputTablePos(5);
    EXPECT_TRUE(ResetSamplingCounter());
    EXPECT_EQ(driver.resets.load(), 2);
    EXPECT_EQ(OutputTablePos(), 0);
    // Must come before the holder thread starts, which waits for the mutex without limit;
    // otherwise the wait for its signal would hang.
    OutputMutex()->Release();

    // While another thread holds it the reset is skipped, and still reported as done.
    std::promise<void> taken, release;
    std::thread holder([&] {
        platform::WaitForSingle(*OutputMutex(), platform::kInfinite);
        taken.set_value();
        release.get_future().wait();
        OutputMutex()->Release();
    });
    // Ensures the other thread really owns the mutex before the reset is tried.
    taken.get_future().wait();
    SetOutputTablePos(9);
    EXPECT_TRUE(ResetSamplingCounter());
    EXPECT_EQ(driver.resets.load(), 2);
    EXPECT_EQ(OutputTablePos(), 9);
    // The holder keeps the mutex until this signal, so joining first would deadlock.
    release.set_value();
    holder.join();
}

TEST_F(AudioControlTest, AudioIOUsable) {
    // Usable needs a driver number from 0 to 2, no failed start and a sample rate other than 0;
    // each false row breaks one of these.
    struct Case {
        std::int32_t driver;
        bool failed;
        std::int32_t rate;
        bool usable;
    };
    const Case cases[] = {
        {0, false, 48000, true},   {1, false, 44100, true},  {2, false, 96000, true},
        {-1, false, 48000, false}, {3, false, 48000, false}, {0, true, 48000, false},
        {0, false, 0, false},
    };
    for (const Case& c : cases) {
        // Only the setting is written and no driver object is registered, so the check does not
        // depend on one.
        GlobalSettings().AudioDriver = c.driver;
        GlobalSettings().Allgemein.SampleRate = c.rate;
        SetAudioStartFailed(c.failed);
        EXPECT_EQ(AudioIOUsable(), c.usable) << c.driver << " " << c.failed << " " << c.rate;
    }
}

TEST_F(AudioControlTest, AudioErrorTexts) {
    struct Case {
        std::int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {2, "The device number is out of range. bad id"},
        {21, "Start vor Stop in Prepare Output bad id"},
        {22, "Lautstärke Änderung bad id"},
        {23, "Drav Error Message: 23 bad id"},
        {24, "Start Input Exception bad id"},
        {-5, "Drav Error Message: -5 bad id"},
    };
    // Code 0 means no error: it returns true like the others but must leave nothing in the log.
    EXPECT_TRUE(AudioErrorText(0, "nothing"));
    for (const Case& c : cases)
        EXPECT_TRUE(AudioErrorText(c.code, "bad id"));
    const std::string text = log();
    EXPECT_EQ(text.find("nothing"), std::string::npos);
    std::size_t from = 0;
    for (const Case& c : cases) {
        const std::size_t at = text.find(c.text, from);
        EXPECT_NE(at, std::string::npos) << c.text;
        // The next search starts at this match, which also checks the order of the entries. After
        // a miss the position stays, so one missing text does not fail the rest.
        if (at != std::string::npos) from = at;
    }
}

TEST_F(AudioControlTest, WeightingFilterLivesWithTheModule) {
    EXPECT_EQ(dBFilter(), nullptr);
    StartAudioControl();
    ASSERT_NE(dBFilter(), nullptr);
    EXPECT_EQ(dBFilter()->SampleRate(), TdBFilter::kFixedRate);
    ShutdownAudioControl();
    EXPECT_EQ(dBFilter(), nullptr);
}

} // namespace
} // namespace quorvel
