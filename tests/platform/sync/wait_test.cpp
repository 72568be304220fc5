/*
 * Checks which object ends a wait-any, what a wait-all takes, and what both leave untouched, using
 * events, mutexes and timers. After a wait the tests probe the objects with zero time-outs, which
 * never block but do consume an auto-reset signal, so a probed object has to be set again before
 * its next use. Mutex ownership belongs to a thread, so one helper holds a mutex on a thread of
 * its own and another probes it from a fresh one.
 */
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/waitable_timer.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace quorvel::platform {
namespace {

using test::Clock;
using test::kMustHappenMs;
using test::MsSince;

// Holds a mutex on another thread until told to let go.
class ForeignOwner {
public:
    // Returns once the other thread has reported in, so a test that builds this finds the mutex
    // already owned elsewhere.
    explicit ForeignOwner(Mutex& mutex) : mutex_(mutex), thread_([this] { run(); }) {
        WaitForSingle(taken_, kMustHappenMs);
    }
    ~ForeignOwner() {
        // Without this the join would sit out the thread's long wait. A second call after a test's
        // own Let does no harm, as the event just stays set.
        Let();
        thread_.join();
    }
    void Let() { release_.Set(); }

private:
    void run() {
        WaitForSingle(mutex_, kMustHappenMs);
        taken_.Set();
        WaitForSingle(release_, 3 * kMustHappenMs);
        // Released on the thread that took it, since only the owner can release a mutex.
        mutex_.Release();
    }
    Mutex& mutex_;
    // Both events stand before thread_, as members are built in this order and run() uses them as
    // soon as the thread starts.
    Event taken_{EventReset::Manual, false};
    Event release_{EventReset::Manual, false};
    std::thread thread_;
};

bool takenByOtherThread(Mutex& mutex) {
    bool taken = false;
    std::thread([&] {
        taken = WaitForSingle(mutex, 0).Acquired();
        // Given back at once on the same thread, which would otherwise end as the owner and leave
        // the mutex abandoned.
        if (taken) mutex.Release();
    }).join();
    return taken;
}

TEST(WaitAny, ReportsTheLowestSignalledIndex) {
    struct Case {
        std::array<bool, 3> set;
        WaitStatus status;
        int index;
    };
    const Case cases[] = {
        {{false, false, true}, WaitStatus::Signalled, 2},
        {{false, true, true}, WaitStatus::Signalled, 1},
        {{true, true, true}, WaitStatus::Signalled, 0},
        {{true, false, false}, WaitStatus::Signalled, 0},
        {{false, false, false}, WaitStatus::TimedOut, -1},
    };
    for (const Case& c : cases) {
        Event a(EventReset::Manual, c.set[0]);
        Event b(EventReset::Manual, c.set[1]);
        Event d(EventReset::Manual, c.set[2]);
        // The events are set before the wait, so the list order alone decides: with b and d set
        // the result is 1, and with none set it is -1 after 10 ms.
        const WaitResult result = WaitAny({&a, &b, &d}, 10);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.index, c.index);
    }
}

TEST(WaitAny, TakesOnlyTheObjectThatEndedTheWait) {
    Mutex mutex;
    Event first(EventReset::Auto, true);
    Event second(EventReset::Auto, true);
    // All three objects are available, so anything taken beyond index 0 shows up in the two checks
    // below.
    EXPECT_TRUE(WaitAny({&first, &mutex, &second}, 0).Is(0));
    EXPECT_EQ(WaitForSingle(second, 0).status, WaitStatus::Signalled) << "second was consumed";
    EXPECT_FALSE(mutex.Release()) << "the mutex was taken although the event ended the wait";
}

TEST(WaitAny, SkipsAMutexOwnedElsewhere) {
    Mutex mutex;
    WaitableTimer timer;
    ForeignOwner owner(mutex);
    ASSERT_TRUE(timer.Set(30));
    EXPECT_TRUE(WaitAny({&mutex, &timer}, kMustHappenMs).Is(1));
    owner.Let();
    // The first wait used up the timer's only signal, so just the mutex can end this one.
    EXPECT_TRUE(WaitAny({&mutex, &timer}, kMustHappenMs).Is(0));
    EXPECT_TRUE(mutex.Release());
}

TEST(WaitAny, TimesOutAfterItsTimeOut) {
    Event never(EventReset::Manual, false);
    // Never set, so it never signals.
    WaitableTimer idle;
    const auto start = Clock::now();
    const WaitResult result = WaitAny({&never, &idle}, 70);
    EXPECT_EQ(result.status, WaitStatus::TimedOut);
    EXPECT_EQ(result.index, -1);
    EXPECT_GE(MsSince(start), 70.0);
}

TEST(Wait, RefusesBadObjectLists) {
    // Already set, so a valid list would succeed at once and each Failed below comes from the list
    // itself.
    Event event(EventReset::Manual, true);
    EXPECT_EQ(WaitAny(std::span<WaitableObject* const>(), 0).status, WaitStatus::Failed);
    EXPECT_EQ(WaitAll(std::span<WaitableObject* const>(), 0).status, WaitStatus::Failed);
    EXPECT_EQ(WaitAny({&event, nullptr}, 0).status, WaitStatus::Failed);
    EXPECT_EQ(WaitAll({nullptr, &event}, 0).status, WaitStatus::Failed);
    EXPECT_EQ(WaitAll({&event, &event}, 0).status, WaitStatus::Failed);
    EXPECT_TRUE(WaitAny({&event, &event}, 0).Is(0)) << "a repeated object is harmless in wait-any";
}

TEST(WaitAll, TakesNothingWhileOneObjectIsMissing) {
    Mutex mutex;
    Event event(EventReset::Auto, true);
    WaitableTimer timer;
    ASSERT_TRUE(timer.Set(0));
    ForeignOwner owner(mutex);

    // The event and the timer are ready and only the mutex is missing, so a wait that took objects
    // one by one would use them up here.
    EXPECT_EQ(WaitAll({&mutex, &event, &timer}, 60).status, WaitStatus::TimedOut);
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::Signalled)
        << "event consumed by a failed wait";
    EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::Signalled)
        << "timer consumed by a failed wait";
    // The two probes above consumed both signals, so they are renewed for the wait that is to
    // succeed.
    event.Set();
    ASSERT_TRUE(timer.Set(0));

    owner.Let();
    const WaitResult result = WaitAll({&mutex, &event, &timer}, kMustHappenMs);
    EXPECT_EQ(result.status, WaitStatus::Signalled);
    // A wait-all that succeeds has no single object to name and reports 0.
    EXPECT_EQ(result.index, 0);
    EXPECT_EQ(WaitForSingle(event, 0).status, WaitStatus::TimedOut) << "auto event not consumed";
    EXPECT_EQ(WaitForSingle(timer, 0).status, WaitStatus::TimedOut) << "auto timer not consumed";
    EXPECT_FALSE(takenByOtherThread(mutex)) << "the mutex is not ours";
    EXPECT_TRUE(mutex.Release());
}

TEST(WaitAll, EndsWhenTheLastObjectComes) {
    Event first(EventReset::Manual, false);
    Event second(EventReset::Auto, false);
    std::thread setter([&] {
        first.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        second.Set();
    });
    EXPECT_EQ(WaitAll({&first, &second}, kMustHappenMs).status, WaitStatus::Signalled);
    setter.join();
    // The wait-all took second, but a manual-reset event is not used up by a wait.
    EXPECT_EQ(WaitForSingle(first, 0).status, WaitStatus::Signalled) << "manual event stays set";
}

TEST(WaitAll, ReportsTheAbandonedMutex) {
    Mutex kept;
    Mutex abandoned;
    // The thread ends while it owns the mutex, and the join makes sure of that before the wait
    // starts.
    std::thread([&] { WaitForSingle(abandoned, 0); }).join();
    const WaitResult result = WaitAll({&kept, &abandoned}, kMustHappenMs);
    EXPECT_EQ(result.status, WaitStatus::Abandoned);
    // Here the index names the abandoned mutex, second in the list. The wait still took both, as
    // the two releases show.
    EXPECT_EQ(result.index, 1);
    EXPECT_TRUE(kept.Release());
    EXPECT_TRUE(abandoned.Release());
}

} // namespace
} // namespace quorvel::platform
