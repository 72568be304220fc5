#include "platform/sync/event.h"
#include "platform/sync/waitable_timer.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvel::platform {
namespace {

using test::Clock;
using test::kMustHappenMs;
using test::MsSince;

TEST(WaitableTimer, IsNotSignalledBeforeItIsSet) {
    for (TimerReset reset : {TimerReset::Auto, TimerReset::Manual}) {
        WaitableTimer timer(reset);
        EXPECT_EQ(WaitForSingle(timer, 20).status, WaitStatus::TimedOut);
        EXPECT_FALSE(timer.Cancel());
    }
}

TEST(WaitableTimer, OneShotAutoResetSignalsOnceAtItsDueTime) {
    WaitableTimer timer(TimerReset::Auto);
    const auto start = Clock::now();
    ASSERT_TRUE(timer.Set(60));
    EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::TimedOut);
    EXPECT_EQ(WaitForSingle(timer, kMustHappenMs).status, WaitStatus::Signalled);
    EXPECT_GE(MsSince(start), 60.0);
    EXPECT_EQ(WaitForSingle(timer, 80).status, WaitStatus::TimedOut) << "one-shot, taken";
}

TEST(WaitableTimer, ManualResetStaysSignalledUntilSetAgain) {
    WaitableTimer timer(TimerReset::Manual);
    ASSERT_TRUE(timer.Set(10));
    EXPECT_EQ(WaitForSingle(timer, kMustHappenMs).status, WaitStatus::Signalled);
    EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::Signalled);
    EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::Signalled);

    ASSERT_TRUE(timer.Set(60000));
    EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::TimedOut);
    EXPECT_TRUE(timer.Cancel());
}

TEST(WaitableTimer, DueTimeZeroOrBelowSignalsAtOnce) {
    for (std::int64_t due : {0, -5}) {
        WaitableTimer timer;
        ASSERT_TRUE(timer.Set(due));
        EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::Signalled) << due;
    }
}

TEST(WaitableTimer, NegativePeriodIsRefused) {
    WaitableTimer timer;
    EXPECT_FALSE(timer.Set(10, -1));
    EXPECT_EQ(WaitForSingle(timer, 40).status, WaitStatus::TimedOut);
}

TEST(WaitableTimer, PeriodicSignalsEveryPeriod) {
    WaitableTimer timer;
    const auto start = Clock::now();
    ASSERT_TRUE(timer.Set(20, 20));
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(WaitForSingle(timer, kMustHappenMs).status, WaitStatus::Signalled) << i;
    }
    EXPECT_GE(MsSince(start), 100.0);
    EXPECT_TRUE(timer.Cancel());
    WaitForSingle(timer, 0); // an expiry that came just before Cancel stays; take it
    EXPECT_EQ(WaitForSingle(timer, 80).status, WaitStatus::TimedOut) << "no expiry after Cancel";
}

TEST(WaitableTimer, SetReplacesAPendingSignal) {
    WaitableTimer timer;
    ASSERT_TRUE(timer.Set(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the signal has come
    const auto rearmed = Clock::now();
    ASSERT_TRUE(timer.Set(80));
    EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::TimedOut);
    EXPECT_EQ(WaitForSingle(timer, kMustHappenMs).status, WaitStatus::Signalled);
    EXPECT_GE(MsSince(rearmed), 80.0) << "signalled before its new due time";
}

TEST(WaitableTimer, RearmingWakesAWaiterForTheNewDueTime) {
    WaitableTimer timer;
    ASSERT_TRUE(timer.Set(60000));
    WaitResult result;
    double waitedMs = 0;
    std::thread waiter([&] {
        const auto start = Clock::now();
        result = WaitForSingle(timer, 30000);
        waitedMs = MsSince(start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(timer.Set(20));
    waiter.join();
    EXPECT_EQ(result.status, WaitStatus::Signalled);
    EXPECT_LT(waitedMs, 10000.0) << "the waiter slept on the old due time";
}

TEST(WaitableTimer, CancelStopsAPendingExpiryButKeepsOneThatCame) {
    WaitableTimer pending;
    ASSERT_TRUE(pending.Set(40));
    EXPECT_TRUE(pending.Cancel());
    EXPECT_EQ(WaitForSingle(pending, 150).status, WaitStatus::TimedOut);

    WaitableTimer came;
    ASSERT_TRUE(came.Set(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(came.Cancel()) << "nothing was pending any more";
    EXPECT_EQ(WaitForSingle(came, 0).status, WaitStatus::Signalled);
}

// The live analyser's band threads: a periodic timer paces a loop that a stop event ends.
TEST(WaitableTimer, PacesALoopUntilTheStopEvent) {
    constexpr int kPeriodMs = 10;
    WaitableTimer timer;
    Event stop(EventReset::Manual, false);
    int ticks = 0;
    double loopMs = 0;
    std::thread band([&] {
        const auto start = Clock::now();
        for (;;) {
            const WaitResult result = WaitAny({&timer, &stop}, 1600);
            if (result.Is(1)) break;
            if (result.Is(0)) ++ticks;
        }
        loopMs = MsSince(start);
    });
    ASSERT_TRUE(timer.Set(kPeriodMs, kPeriodMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.Set();
    band.join();
    EXPECT_GE(ticks, 3);
    EXPECT_LE(ticks, loopMs / kPeriodMs + 1) << "more expiries than periods";
}

} // namespace
} // namespace quorvel::platform
