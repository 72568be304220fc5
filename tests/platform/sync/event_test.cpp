/*
 * Checks manual-reset and auto-reset events, first on one thread and then with several waiters. A
 * wait with time-out 0 reads the state without blocking, but on an auto-reset event a successful
 * read also uses up the signal. Waiter threads count their successful waits in an atomic, which
 * shows how many of them a Set let go.
 */
#include "platform/sync/event.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

using test::Eventually;
using test::kMustHappenMs;

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event event(EventReset::Manual, false);
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::TimedOut);
    event.Set();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::Signalled);
    event.Reset();
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::TimedOut);
}

TEST(Event, AutoResetIsTakenByOneWaitAndSetsDoNotAddUp) {
    Event event(EventReset::Auto, true);
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::Signalled);
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::TimedOut);

    event.Set();
    // The second Set finds the event still signalled and adds nothing, so of the two waits below
    // the first succeeds and the second times out.
    event.Set();
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::Signalled);
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::TimedOut);

    event.Set();
    event.Reset();
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::TimedOut);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    Event event(EventReset::Manual, false);
    std::atomic<int> released = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingle(event, kMustHappenMs).status == WaitStatus::Signalled) ++released;
        });
    }
    // May run before some threads have begun to wait. The event stays signalled, so late waiters
    // pass as well and the count is 3 either way.
    event.Set();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released, 3);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    Event event(EventReset::Auto, false);
    std::atomic<int> released = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            // The last waiter sits through all three rounds, each of which may use up the normal
            // limit, hence three times that limit.
            if (WaitForSingle(event, 3 * kMustHappenMs).status == WaitStatus::Signalled) ++released;
        });
    }
    for (int set = 1; set <= 3; ++set) {
        event.Set();
        // The next Set must not come before this release: two Sets in a row would merge into one
        // signal and leave a waiter without its own.
        ASSERT_TRUE(Eventually([&] { return released >= set; }));
        // Gives a wrongly released second waiter time to count itself before the exact comparison.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(released, set) << "one Set released more than one waiter";
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::TimedOut);
}

} // namespace
} // namespace quorvel::platform
