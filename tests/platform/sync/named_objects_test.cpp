/*
 * Checks events, mutexes and timers that are created by name inside one process. A creation either
 * makes the object, opens the one that has the name already, or fails because the name belongs to
 * another kind; the returned status tells which. A name lasts as long as some handle to its
 * object, so the tests keep results in variables while the name has to stay taken. Each test uses
 * names of its own and so does not meet objects of another.
 */
#include "platform/sync/named_objects.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

TEST(NamedObjects, SameNameOpensTheSameObject) {
    auto created = CreateNamedEvent("test.STOPMATCALC", EventReset::Manual, false);
    ASSERT_TRUE(created.object);
    EXPECT_EQ(created.status, NamedStatus::Created);
    EXPECT_FALSE(created.AlreadyExisted());

    // The creation arguments of a second creation are ignored.
    auto opened = CreateNamedEvent("test.STOPMATCALC", EventReset::Auto, true);
    ASSERT_TRUE(opened.object);
    EXPECT_TRUE(opened.AlreadyExisted());
    EXPECT_EQ(opened.object, created.object);
    // The second call asked for an auto-reset event that starts signalled. The object is still
    // manual-reset and unsignalled, so the wait below times out.
    EXPECT_EQ(opened.object->ResetKind(), EventReset::Manual);
    EXPECT_EQ(WaitForSingle(*opened.object, 0).status, WaitStatus::TimedOut);

    created.object->Set();
    // Set through one handle and seen through the other: both share one state.
    EXPECT_EQ(WaitForSingle(*opened.object, 0).status, WaitStatus::Signalled);
}

TEST(NamedObjects, EachKindCanBeCreatedAndOpened) {
    auto mutex = CreateNamedMutex("test.Party");
    auto timer = CreateNamedTimer("test.WTMLS", TimerReset::Auto);
    ASSERT_TRUE(mutex.object && timer.object);
    // The temporary result is dropped at once; the handle from above keeps the object alive for
    // the comparison.
    EXPECT_EQ(CreateNamedMutex("test.Party").object, mutex.object);
    EXPECT_EQ(CreateNamedTimer("test.WTMLS").object, timer.object);
}

TEST(NamedObjects, ANameUsedByAnotherKindFails) {
    auto event = CreateNamedEvent("test.kind.event", EventReset::Manual, false);
    auto mutex = CreateNamedMutex("test.kind.mutex");
    auto timer = CreateNamedTimer("test.kind.timer");
    ASSERT_TRUE(event.object && mutex.object && timer.object);

    struct Case {
        const char* name;
        NamedStatus asMutex, asEvent, asTimer;
    };
    // Each name may be opened as its own kind only. "test.kind.event", for example, gives
    // KindMismatch as a mutex, Opened as an event and KindMismatch as a timer.
    const Case cases[] = {
        {"test.kind.event", NamedStatus::KindMismatch, NamedStatus::Opened,
         NamedStatus::KindMismatch},
        {"test.kind.mutex", NamedStatus::Opened, NamedStatus::KindMismatch,
         NamedStatus::KindMismatch},
        {"test.kind.timer", NamedStatus::KindMismatch, NamedStatus::KindMismatch,
         NamedStatus::Opened},
    };
    for (const Case& c : cases) {
        const auto m = CreateNamedMutex(c.name);
        const auto e = CreateNamedEvent(c.name, EventReset::Auto, false);
        const auto t = CreateNamedTimer(c.name);
        EXPECT_EQ(m.status, c.asMutex) << c.name;
        EXPECT_EQ(e.status, c.asEvent) << c.name;
        EXPECT_EQ(t.status, c.asTimer) << c.name;
        // A mismatch must come with a null object, and an opened name with a real one; comparing
        // the two conditions checks both directions.
        EXPECT_EQ(m.object == nullptr, c.asMutex == NamedStatus::KindMismatch) << c.name;
        EXPECT_EQ(e.object == nullptr, c.asEvent == NamedStatus::KindMismatch) << c.name;
        EXPECT_EQ(t.object == nullptr, c.asTimer == NamedStatus::KindMismatch) << c.name;
    }
}

TEST(NamedObjects, TheNameIsFreeAfterTheLastHandle) {
    auto first = CreateNamedEvent("test.lifetime", EventReset::Manual, true);
    // The false is ignored because the event exists already. It was created signalled, which is
    // why the wait after the first reset succeeds.
    auto second = CreateNamedEvent("test.lifetime", EventReset::Manual, false);
    ASSERT_TRUE(second.AlreadyExisted());
    first.object.reset();
    EXPECT_EQ(WaitForSingle(*second.object, 0).status, WaitStatus::Signalled)
        << "alive while a handle holds it";
    // Drops the last handle. While it was held, creating a mutex under this name would have been a
    // mismatch.
    second.object.reset();

    auto again = CreateNamedMutex("test.lifetime");
    ASSERT_TRUE(again.object) << "the old event's name is free for another kind";
    EXPECT_EQ(again.status, NamedStatus::Created);
}

TEST(NamedObjects, NamesAreCaseSensitiveAndEmptyMeansUnnamed) {
    auto upper = CreateNamedMutex("test.ZORNEEDSDATA");
    auto lower = CreateNamedMutex("test.zorneedsdata");
    // The first mutex is still held, so Created shows that the names differ by case alone.
    EXPECT_EQ(lower.status, NamedStatus::Created);
    EXPECT_NE(upper.object, lower.object);

    // An empty name is not shared: each call makes a new object and reports Created, even while
    // the other one is alive.
    auto a = CreateNamedEvent("", EventReset::Auto, false);
    auto b = CreateNamedEvent("", EventReset::Auto, false);
    EXPECT_EQ(a.status, NamedStatus::Created);
    EXPECT_EQ(b.status, NamedStatus::Created);
    EXPECT_NE(a.object, b.object);
}

TEST(NamedObjects, OpeningAnExistingMutexIgnoresInitialOwnership) {
    auto created = CreateNamedMutex("test.Zorsavefft");
    NamedObject<Mutex> opened;
    // Asks for ownership on a thread that then ends. Had the request been honoured, the wait below
    // would not return a plain Signalled, since the mutex would be owned or abandoned.
    std::thread([&] { opened = CreateNamedMutex("test.Zorsavefft", true); }).join();
    ASSERT_TRUE(opened.AlreadyExisted());
    EXPECT_EQ(WaitForSingle(*created.object, 0).status, WaitStatus::Signalled)
        << "the opening thread must not own it";
    EXPECT_TRUE(created.object->Release());
}

TEST(NamedObjects, ConcurrentCreationsShareOneObject) {
    constexpr int kThreads = 6;
    // Each thread writes only its own slot, so the slots need no lock. They also keep the event
    // alive until the comparison: if a thread dropped the last handle early, a later one would
    // create the event anew and the count would exceed 1.
    std::shared_ptr<Event> seen[kThreads];
    int createdCount = 0;
    std::mutex countLock;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            auto named = CreateNamedEvent("test.concurrent", EventReset::Manual, false);
            seen[i] = named.object;
            // The counter, unlike the slots, is shared by all the threads. The creation itself
            // stays outside this lock, so the calls can really overlap.
            std::lock_guard guard(countLock);
            if (named.status == NamedStatus::Created) ++createdCount;
        });
    }
    for (auto& thread : threads)
        thread.join();
    // One of the six calls must have created the event; the other five opened it.
    EXPECT_EQ(createdCount, 1);
    for (const auto& object : seen)
        EXPECT_EQ(object, seen[0]);
}

} // namespace
} // namespace quorvel::platform
