/*
 * Checks who owns a mutex and for how long: recursive waits, releases by a stranger, timed waits,
 * the scoped hold, and owners that end without releasing. A mutex is taken by waiting on it and
 * given back with Release, and both count for the calling thread, so the tests probe it from a
 * second thread. Events keep the threads in step: the test thread goes on only after the other one
 * has signalled that it made its wait on the mutex.
 */
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quorvel::platform {
namespace {

using test::kMustHappenMs;
using test::LambdaThread;

WaitStatus tryFromOtherThread(Mutex& mutex) {
    WaitStatus status = WaitStatus::Failed;
    std::thread([&] {
        status = WaitForSingle(mutex, 0).status;
        // Abandoned also means that the wait took the mutex, so it needs a Release just as
        // Signalled does. After TimedOut nothing was taken and nothing may be released.
        if (status == WaitStatus::Signalled || status == WaitStatus::Abandoned) mutex.Release();
    }).join();
    return status;
}

// Owns a mutex on a thread of its own from construction until destruction.
class OwnedElsewhere {
public:
    explicit OwnedElsewhere(Mutex& mutex)
        : owner_([this, &mutex] {
              WaitForSingle(mutex, 0);
              taken_.Set();
              // Bounded, so the thread lets go of the mutex after 5000 ms at the latest.
              WaitForSingle(release_, kMustHappenMs);
              mutex.Release();
          }) {
        // The constructor returns only after this wait, so the mutex is already taken when the
        // caller's next line runs.
        EXPECT_TRUE(WaitForSingle(taken_, kMustHappenMs).Acquired());
    }
    ~OwnedElsewhere() {
        // Must come before the join, which would otherwise last until the owner's wait runs out.
        release_.Set();
        owner_.join();
    }

private:
    // Both events stand before the thread because members are initialised in the order of
    // declaration, and the thread uses them as soon as it starts.
    Event taken_{EventReset::Manual, false};
    Event release_{EventReset::Manual, false};
    std::thread owner_;
};

TEST(Mutex, IsRecursiveAndFreeOnlyAfterAsManyReleases) {
    Mutex mutex;
    ASSERT_EQ(WaitForSingle(mutex, 0).status, WaitStatus::Signalled);
    ASSERT_EQ(WaitForSingle(mutex, 0).status, WaitStatus::Signalled);

    EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::TimedOut);
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::TimedOut);
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::Signalled);
}

TEST(Mutex, ReleaseByNonOwnerChangesNothing) {
    Mutex mutex;
    EXPECT_FALSE(mutex.Release()) << "nobody owns it";

    ASSERT_TRUE(WaitForSingle(mutex, 0).Acquired());
    // Starts as true, so the check after the join needs a real false from Release.
    bool releasedByOther = true;
    std::thread([&] { releasedByOther = mutex.Release(); }).join();
    EXPECT_FALSE(releasedByOther);
    EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::TimedOut) << "still owned by this thread";
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release());
}

TEST(Mutex, InitialOwnerIsTheCreatingThread) {
    Mutex mutex(true);
    EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::TimedOut);
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::Signalled);
}

TEST(Mutex, TimedWaitEndsAtItsTimeOutOrWhenReleased) {
    Mutex mutex;
    {
        OwnedElsewhere owner(mutex);
        const auto start = test::Clock::now();
        EXPECT_EQ(WaitForSingle(mutex, 60).status, WaitStatus::TimedOut);
        EXPECT_GE(test::MsSince(start), 60.0);
    }
    // The block above has ended and its owner has released the mutex, so this wait gets Signalled
    // and not Abandoned.
    EXPECT_EQ(WaitForSingle(mutex, kMustHappenMs).status, WaitStatus::Signalled);
    EXPECT_TRUE(mutex.Release());
}

TEST(MutexHold, HoldsForItsScopeOnlyWhatItCouldTake) {
    Mutex mutex;
    {
        MutexHold hold(&mutex, 0);
        EXPECT_TRUE(hold.held());
        EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::TimedOut);
        // Adds a second level. At the end of the block both holds release one level each, and the
        // mutex is free only after both.
        MutexHold again(&mutex, 0);
        EXPECT_TRUE(again.held()) << "the owner takes it once more";
    }
    EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::Signalled) << "every level let go";

    {
        // Owned by another thread: the hold times out and releases nothing of the owner's.
        OwnedElsewhere owner(mutex);
        { EXPECT_FALSE(MutexHold(&mutex, 0).held()); }
        EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::TimedOut) << "still the owner's";
    }

    // Without a mutex there is nothing to wait for: the hold reports false, and its destructor has
    // to cope with the null pointer too.
    EXPECT_FALSE(MutexHold(nullptr, kMustHappenMs).held());
}

// The owner that ends while it holds the mutex is a plain system thread or our Thread class.
struct AbandonCase {
    const char* name;
    bool threadClass;
    int lingerMs; // 0: ended before the wait starts; else the waiter is blocked by then
};

class MutexAbandoned : public testing::TestWithParam<AbandonCase> {};

TEST_P(MutexAbandoned, NextWaiterTakesItWithAbandonedResult) {
    const AbandonCase& c = GetParam();
    Mutex mutex;
    Event taken(EventReset::Manual, false);
    auto body = [&] {
        WaitForSingle(mutex, 0);
        WaitForSingle(mutex, 0); // owned twice: ending frees every level
        taken.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.lingerMs));
    };
    // Each case fills just one of these two; the other stays empty, which the checks on owner and
    // joinable() below rely on.
    ThreadPtr<LambdaThread> owner;
    std::thread plain;
    if (c.threadClass) {
        owner = CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread&) { body(); });
    } else {
        plain = std::thread(body);
    }
    ASSERT_TRUE(WaitForSingle(taken, kMustHappenMs).Acquired());
    // With a linger of 0 the owner must have ended before the wait below starts. With 50 it is
    // still asleep after signalling, so the wait normally blocks first and is woken by the owner's
    // end.
    if (c.lingerMs == 0) {
        if (owner) {
            ASSERT_EQ(owner->WaitFor(kMustHappenMs).status, ThreadWait::Finished);
        } else {
            plain.join();
        }
    }

    const WaitResult result = WaitForSingle(mutex, kMustHappenMs);
    EXPECT_EQ(result.status, WaitStatus::Abandoned);
    // A wait on a single object reports it as index 0, also for an abandoned mutex.
    EXPECT_EQ(result.index, 0);
    // False for the Thread class cases and for a plain thread that was joined above; joining again
    // would throw.
    if (plain.joinable()) plain.join();

    EXPECT_EQ(tryFromOtherThread(mutex), WaitStatus::TimedOut) << "the waiter owns it now";
    // The old owner held two levels, but the waiter starts with one: the first Release succeeds
    // and the second fails.
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release()) << "taken once, not with the old owner's count";
    EXPECT_EQ(WaitForSingle(mutex, 0).status, WaitStatus::Signalled) << "reported only once";
    mutex.Release();
}

INSTANTIATE_TEST_SUITE_P(Owners, MutexAbandoned,
                         testing::Values(AbandonCase{"PlainThreadEndedBefore", false, 0},
                                         AbandonCase{"PlainThreadEndsDuringWait", false, 50},
                                         AbandonCase{"ThreadClassEndedBefore", true, 0},
                                         AbandonCase{"ThreadClassEndsDuringWait", true, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvel::platform
