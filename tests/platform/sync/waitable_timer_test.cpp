#include "platform/sync/event.h"
#include "platform/sync/waitable_timer.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Only lower bounds on time are checked: a thread that stalls may see a timer late, never early.
TEST(WaitableTimer, OneShotAutoResetSignalsOnceAtItsDueTime) {
    WaitableTimer timer(TimerReset::Auto);
    const auto start = Clock::now();
    ASSERT_TRUE(timer.Set(60));
    EXPECT_EQ(WaitForSingle(timer, kMustHappenMs).status, WaitStatus::Signalled);
    EXPECT_GE(MsSince(start), 60.0) << "signalled before its due time";
    EXPECT_EQ(WaitForSingle(timer, 80).status, WaitStatus::TimedOut) << "one-shot, taken";
}

TEST(WaitableTimer, IsNotSignalledBeforeItsDueTime) {
    // A due time no stall of this test reaches.
    for (TimerReset reset : {TimerReset::Auto, TimerReset::Manual}) {
        WaitableTimer timer(reset);
        ASSERT_TRUE(timer.Set(600000));
        EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::TimedOut);
        EXPECT_EQ(WaitForSingle(timer, 30).status, WaitStatus::TimedOut);
        EXPECT_TRUE(timer.Cancel());
    }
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
    WaitableTimer timer(TimerReset::Manual);
    ASSERT_TRUE(timer.Set(0)); // due at once: signalled from here on
    ASSERT_EQ(WaitForSingle(timer, 0).status, WaitStatus::Signalled);
    ASSERT_TRUE(timer.Set(600000));
    EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::TimedOut) << "the old signal stayed";

    const auto rearmed = Clock::now();
    ASSERT_TRUE(timer.Set(80));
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
    ASSERT_TRUE(pending.Set(600000));
    EXPECT_TRUE(pending.Cancel());
    EXPECT_EQ(WaitForSingle(pending, 0).status, WaitStatus::TimedOut);
    EXPECT_FALSE(pending.Cancel()) << "cancelled twice";

    WaitableTimer came;
    ASSERT_TRUE(came.Set(0)); // due at once
    EXPECT_FALSE(came.Cancel()) << "nothing was pending any more";
    EXPECT_EQ(WaitForSingle(came, 0).status, WaitStatus::Signalled);

    // A short due time races the cancel: whichever way the race goes, the answer of Cancel and
    // what the timer does afterwards agree. Cancelled in time, the expiry never comes.
    for (int round = 0; round < 5; ++round) {
        WaitableTimer racing;
        ASSERT_TRUE(racing.Set(40));
        if (racing.Cancel()) {
            EXPECT_EQ(WaitForSingle(racing, 150).status, WaitStatus::TimedOut) << round;
        } else {
            EXPECT_EQ(WaitForSingle(racing, 0).status, WaitStatus::Signalled) << round;
        }
    }
}

// The live analyser's band threads: a periodic timer paces a loop that a stop event ends.
TEST(WaitableTimer, PacesALoopUntilTheStopEvent) {
    constexpr int kPeriodMs = 10;
    WaitableTimer timer;
    Event stop(EventReset::Manual, false);
    std::atomic<int> ticks = 0;
    Clock::time_point loopEnd;
    std::thread band([&] {
        for (;;) {
            const WaitResult result = WaitAny({&timer, &stop}, 1600);
            if (result.Is(1)) break;
            if (result.Is(0)) ++ticks;
        }
        loopEnd = Clock::now();
    });
    // Each tick takes an expiry of its own, and the expiries come a period apart from the
    // arming on: however late the loop starts or stops, it cannot count more than that.
    const auto armed = Clock::now();
    EXPECT_TRUE(timer.Set(kPeriodMs, kPeriodMs));
    const bool paced = test::Eventually([&] { return ticks.load() >= 3; });
    stop.Set();
    band.join();
    EXPECT_TRUE(paced) << ticks.load() << " ticks";
    const double runMs = std::chrono::duration<double, std::milli>(loopEnd - armed).count();
    EXPECT_LE(ticks.load(), runMs / kPeriodMs) << "more expiries than periods";
}

} // namespace
} // namespace quorvel::platform
