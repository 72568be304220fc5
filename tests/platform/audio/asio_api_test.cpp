/*
 * Runs the ASIO layer on the virtual sound card and checks what reaches a host: buffer switches
 * with and without time info, rate changes, and the error text after a stalled run. The host
 * callbacks carry no context argument, so they write into one global record of atomics, which the
 * tests poll from their own thread until a condition holds. A driver is taken through init,
 * createBuffers and start, and later through stop and disposeBuffers.
 */
#include "platform/audio/asio_api.h"

#include "platform/audio/virtual_sound_card.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s; // only reached when something is broken

// What the host's callbacks saw; the callbacks are plain functions, as the layer calls them.
struct Seen {
    std::atomic<int> plainSwitches{0};
    std::atomic<int> timeInfoSwitches{0};
    std::atomic<int> rateChanges{0};
    std::atomic<double> lastRate{0};
    // -1 means no position has been seen yet, so the first switch has nothing to be compared with.
    std::atomic<std::int64_t> lastPosition{-1};
    // This flag and flagsComplete start true and the callbacks only ever clear them, so one bad
    // switch stays visible however many good ones follow.
    std::atomic<bool> positionsInOrder{true};
    std::atomic<bool> flagsComplete{true};
    std::atomic<double> switchRate{0};
    std::atomic<bool> answerTimeInfo{false};
    std::atomic<int> resets{0};
};
Seen seen;

void onSwitch(std::int32_t, std::int32_t) {
    ++seen.plainSwitches;
}

// Each position must be strictly greater than the one before: 0, 64, 128 passes, while a repeated
// 64 clears positionsInOrder. The switch is counted last, so a test that sees the count also sees
// the checks of the switches it covers.
void* onSwitchTimeInfo(void* params, std::int32_t, std::int32_t) {
    const auto* time = static_cast<const AsioTimeInfo*>(params);
    const std::int64_t last = seen.lastPosition.exchange(time->samplePosition);
    if (last >= 0 && time->samplePosition <= last) seen.positionsInOrder = false;
    constexpr std::uint32_t all =
        kAsioSystemTimeValid | kAsioSamplePositionValid | kAsioSampleRateValid;
    // All three bits have to be set together; extra bits do no harm.
    if ((time->flags & all) != all) seen.flagsComplete = false;
    seen.switchRate = time->sampleRate;
    ++seen.timeInfoSwitches;
    return nullptr;
}

void onRate(double rate) {
    // The rate is stored before the count goes up, so whoever waits for the count reads the rate
    // that belongs to it.
    seen.lastRate = rate;
    ++seen.rateChanges;
}

// Answers 1 only to the time info question, and only when the test wants it. A reset request is
// counted but still answered with 0.
std::int32_t onMessage(std::int32_t selector, std::int32_t, void*, double*) {
    if (selector == kAsioResetRequest) ++seen.resets;
    return selector == kAsioSupportsTimeInfo && seen.answerTimeInfo ? 1 : 0;
}

// The condition is tried before the deadline is looked at, so one that already holds returns
// without a sleep.
bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class AsioLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.plainSwitches = 0;
        seen.timeInfoSwitches = 0;
        seen.rateChanges = 0;
        seen.lastRate = 0;
        seen.lastPosition = -1;
        seen.positionsInOrder = true;
        seen.flagsComplete = true;
        seen.switchRate = 0;
        std::vector<std::unique_ptr<AudioBackend>> backends;
        backends.push_back(std::make_unique<VirtualSoundCard>());
        // The plain pointer is taken before the backend list is moved away. The card itself stays
        // where it is on the heap, so card_ is valid as long as devices_ owns it.
        card_ = static_cast<VirtualSoundCard*>(backends.front().get());
        devices_ = std::make_unique<AudioDevices>(std::move(backends));
        AsioHostOptions options;
        options.stallTimeoutMs = 0;
        options.preferredBufferSize = 64;
        host_ = std::make_unique<AsioHost>(*devices_, options);
        const auto drivers = host_->Drivers();
        ASSERT_FALSE(drivers.empty());
        driver_ = host_->CreateInstance(drivers.front().id);
        ASSERT_TRUE(driver_);
        ASSERT_EQ(driver_->init(0), 1) << driver_->getErrorMessage();
    }

    void startWith(bool timeInfo) {
        // Set before createBuffers hands over onMessage, so the layer gets the right answer
        // whenever it asks.
        seen.answerTimeInfo = timeInfo;
        infos_[0].isInput = 1;
        infos_[0].channelNum = 0;
        infos_[1].isInput = 0;
        infos_[1].channelNum = 0;
        callbacks_ = {onSwitch, onRate, onMessage, onSwitchTimeInfo};
        ASSERT_EQ(driver_->createBuffers(infos_, 2, 64, &callbacks_), ASE_OK);
        ASSERT_EQ(driver_->start(), ASE_OK);
    }

    // GoogleTest calls this even when an assertion in SetUp failed, and then driver_ may still be
    // null.
    void TearDown() override {
        if (driver_) {
            driver_->stop();
            driver_->disposeBuffers();
        }
    }

    VirtualSoundCard* card_ = nullptr;
    // The order matters: members are destroyed from the last to the first, so the driver goes
    // before its host, and the host before the devices it refers to.
    std::unique_ptr<AudioDevices> devices_;
    std::unique_ptr<AsioHost> host_;
    std::unique_ptr<AsioDriver> driver_;
    AsioBufferInfo infos_[2];
    AsioCallbacks callbacks_;
};

TEST_F(AsioLayerTest, TheCardsRateChangeUnderARunningDriverReachesTheHost) {
    startWith(false);
    ASSERT_TRUE(eventually([] { return seen.plainSwitches.load() > 2; }));
    double rate = 0;
    ASSERT_EQ(driver_->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    // The refused rate must not reach the host either: had it been reported, the count below would
    // be 2 instead of 1.
    EXPECT_FALSE(card_->ChangeSampleRate(12345)); // not a rate the card offers
    ASSERT_TRUE(card_->ChangeSampleRate(44100));
    ASSERT_TRUE(eventually([] { return seen.rateChanges.load() > 0; }));
    EXPECT_EQ(seen.rateChanges.load(), 1);
    EXPECT_EQ(seen.lastRate.load(), 44100.0);
    ASSERT_EQ(driver_->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    // The stream goes on at the new pace.
    const int before = seen.plainSwitches.load();
    ASSERT_TRUE(eventually([&] { return seen.plainSwitches.load() > before + 2; }));
    EXPECT_EQ(seen.timeInfoSwitches.load(), 0);
}

TEST_F(AsioLayerTest, AHostThatSupportsTimeInfoGetsTheTimeInfoSwitch) {
    startWith(true);
    // More than five switches means at least five comparisons of neighbouring positions, as the
    // first switch has no predecessor.
    ASSERT_TRUE(eventually([] { return seen.timeInfoSwitches.load() > 5; }));
    EXPECT_EQ(seen.plainSwitches.load(), 0);
    EXPECT_TRUE(seen.positionsInOrder.load());
    EXPECT_TRUE(seen.flagsComplete.load());
    EXPECT_EQ(seen.switchRate.load(), 48000.0);
    ASSERT_TRUE(card_->ChangeSampleRate(96000));
    // Waits for the rate inside the time info, not for onRate. The next check thus demands that
    // the host was told of the change by the time a switch carrying the new rate is seen.
    ASSERT_TRUE(eventually([] { return seen.switchRate.load() == 96000.0; }));
    EXPECT_EQ(seen.lastRate.load(), 96000.0);
}

// A start that failed, then one that worked: the failure no longer stands, and when the device
// then stops delivering, the layer says so without the earlier start's reason.
TEST(AsioLayerErrors, AStallOfALaterRunCarriesNothingOfAFailedStart) {
    // The record is global and this test does not use the fixture, so the count left by earlier
    // tests is cleared here.
    seen.resets = 0;
    VirtualDeviceSettings broken;
    broken.room = VirtualRoom::File;
    broken.roomFile = "/nonexistent/room.wav";
    std::vector<std::unique_ptr<AudioBackend>> backends;
    backends.push_back(std::make_unique<VirtualSoundCard>(broken, VirtualClock::Manual));
    auto* card = static_cast<VirtualSoundCard*>(backends.front().get());
    AudioDevices devices(std::move(backends));
    AsioHostOptions options;
    options.stallTimeoutMs = 100; // the manual clock never calls: the run stalls at once
    options.preferredBufferSize = 64;
    AsioHost host(devices, options);
    const auto drivers = host.Drivers();
    ASSERT_FALSE(drivers.empty());
    const auto driver = host.CreateInstance(drivers.front().id);
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->init(0), 1) << driver->getErrorMessage();
    AsioBufferInfo infos[2];
    infos[0].isInput = 1;
    infos[1].isInput = 0;
    AsioCallbacks callbacks{onSwitch, onRate, onMessage, nullptr};
    ASSERT_EQ(driver->createBuffers(infos, 2, 64, &callbacks), ASE_OK);

    // The missing room file makes this start fail. The buffers created above are kept, and the
    // second start uses them without another createBuffers.
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    EXPECT_NE(driver->LastError().find("room.wav"), std::string::npos) << driver->LastError();
    // Only the kind of room changes; roomFile still names the missing file, which must no longer
    // matter.
    VirtualDeviceSettings working = broken;
    working.room = VirtualRoom::None;
    card->SetSettings(working);
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(driver->LastError(), "");
    ASSERT_TRUE(eventually([] { return seen.resets.load() > 0; }));
    // The whole text is compared, so a remainder of the room file's message would fail the test.
    EXPECT_EQ(driver->LastError(), "the device stopped delivering audio");
    driver->stop();
    driver->disposeBuffers();
}

} // namespace
} // namespace quorvel::platform
