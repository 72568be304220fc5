// Waits over several objects racing with the threads that signal them: every signal wakes its
// waiter (a lost wake-up shows as a wait that runs into its generous time-out), a wait-all takes
// all of its objects or none (a partial take deadlocks two wait-alls that name the same mutexes
// in opposite orders), and ownership stays exclusive.

#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/waitable_timer.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

using test::kMustHappenMs;

TEST(WaitRace, WaitAnyMissesNoSignalOfRacingSetters) {
    constexpr int kSetters = 6;
    constexpr int kRounds = 2000;
    std::vector<std::unique_ptr<Event>> signals, acks;
    std::vector<WaitableObject*> objects;
    for (int i = 0; i < kSetters; ++i) {
        signals.push_back(std::make_unique<Event>(EventReset::Auto, false));
        acks.push_back(std::make_unique<Event>(EventReset::Auto, false));
        objects.push_back(signals.back().get());
    }
    std::atomic<int> setterTimeOuts{0};
    std::vector<std::thread> setters;
    for (int i = 0; i < kSetters; ++i) {
        setters.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                signals[static_cast<std::size_t>(i)]->Set();
                // The next signal only after the waiter took this one: none can fold into another.
                if (!WaitForSingle(*acks[static_cast<std::size_t>(i)], kMustHappenMs).Acquired()) {
                    ++setterTimeOuts;
                    return;
                }
            }
        });
    }
    std::array<int, kSetters> taken{};
    int timeOuts = 0;
    for (int n = 0; n < kSetters * kRounds && timeOuts == 0; ++n) {
        const WaitResult r = WaitAny(objects, kMustHappenMs);
        if (r.status != WaitStatus::Signalled) {
            ++timeOuts;
            break;
        }
        ++taken[static_cast<std::size_t>(r.index)];
        acks[static_cast<std::size_t>(r.index)]->Set();
    }
    if (timeOuts != 0) {
        for (auto& ack : acks)
            ack->Set(); // let the setters end
    }
    for (auto& t : setters)
        t.join();
    EXPECT_EQ(timeOuts, 0);
    EXPECT_EQ(setterTimeOuts.load(), 0);
    for (int i = 0; i < kSetters; ++i)
        EXPECT_EQ(taken[static_cast<std::size_t>(i)], kRounds) << i;
}

TEST(WaitRace, WaitAllWakesWhenTheLastOfItsObjectsComesFromAnotherThread) {
    constexpr int kRounds = 3000;
    Event first(EventReset::Auto, false), second(EventReset::Auto, false);
    Event done(EventReset::Auto, false);
    std::atomic<bool> failed{false};
    std::thread setterA([&] {
        for (int r = 0; r < kRounds && !failed; ++r) {
            first.Set();
            if (!WaitForSingle(done, kMustHappenMs).Acquired()) failed = true;
        }
    });
    // The other half comes from a thread that does not wait for anything: it sets whenever the
    // wait-all has used up its last signal, so both orders of arrival occur.
    std::atomic<int> consumed{0};
    std::thread setterB([&] {
        int given = 0;
        while (given < kRounds && !failed) {
            if (consumed.load() == given) {
                second.Set();
                ++given;
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int r = 0; r < kRounds; ++r) {
        const WaitResult w = WaitAll({&first, &second}, kMustHappenMs);
        if (w.status != WaitStatus::Signalled) {
            failed = true;
            done.Set();
            break;
        }
        consumed.fetch_add(1);
        done.Set();
    }
    setterA.join();
    setterB.join();
    EXPECT_FALSE(failed.load());
    // Both signals of every round were taken, none is left over.
    EXPECT_EQ(WaitForSingle(first, 0).status, WaitStatus::TimedOut);
    EXPECT_EQ(WaitForSingle(second, 0).status, WaitStatus::TimedOut);
}

TEST(WaitRace, WaitAllTakesAllOrNoneAgainstOtherWaiters) {
    // Two wait-alls over the same mutexes in opposite orders and two single waits share them.
    // A wait-all that took one mutex and went to sleep for the other would leave the other
    // wait-all and a single wait stuck behind each other for good. (A wait-all may also have to
    // wait while single waits keep one of its mutexes busy, so its limit is generous, and the
    // single waits let others in between their turns.)
    constexpr TimeoutMs kStuck = 60000;
    constexpr int kRounds = 1500;
    Mutex m1, m2;
    std::atomic<int> holders1{0}, holders2{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> timeOuts{0};
    auto hold = [&](bool one, bool two) {
        if (one && holders1.fetch_add(1) != 0) overlap = true;
        if (two && holders2.fetch_add(1) != 0) overlap = true;
        std::this_thread::yield();
        if (one) holders1.fetch_sub(1);
        if (two) holders2.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            if (!WaitAll({&m1, &m2}, kStuck).Acquired()) {
                ++timeOuts;
                continue;
            }
            hold(true, true);
            m2.Release();
            m1.Release();
        }
    });
    threads.emplace_back([&] {
        for (int r = 0; r < kRounds; ++r) {
            if (!WaitAll({&m2, &m1}, kStuck).Acquired()) {
                ++timeOuts;
                continue;
            }
            hold(true, true);
            m1.Release();
            m2.Release();
        }
    });
    for (Mutex* m : {&m1, &m2}) {
        threads.emplace_back([&, m] {
            for (int r = 0; r < kRounds; ++r) {
                if (!WaitForSingle(*m, kStuck).Acquired()) {
                    ++timeOuts;
                    continue;
                }
                hold(m == &m1, m == &m2);
                m->Release();
                std::this_thread::yield();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(timeOuts.load(), 0);
    EXPECT_FALSE(overlap.load());
}

TEST(WaitRace, MutexHandedOnWithoutLostWakeUps) {
    // Threads queue for one mutex with WaitAny over it and a never-signalled event; each release
    // must wake the next one.
    constexpr int kThreads = 6;
    constexpr int kRounds = 1500;
    Mutex mutex;
    Event never(EventReset::Manual, false);
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<int> timeOuts{0};
    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                const WaitResult w = WaitAny({&never, &mutex}, kMustHappenMs);
                if (!w.Is(1)) {
                    ++timeOuts;
                    continue;
                }
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                inside.fetch_sub(1);
                mutex.Release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(timeOuts.load(), 0);
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
}

TEST(WaitRace, ZeroTimeOutWaitsAndSignalsFromManyThreadsKeepTheCount) {
    // The audio thread's kind of use: looks with a zero time-out and releases, while other
    // threads wait with time-outs for the same mutex and set an event it polls.
    constexpr int kRounds = 20000;
    Mutex mutex;
    Event tick(EventReset::Auto, false);
    std::atomic<bool> stop{false};
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    long long counter = 0;
    long long expected = 0;
    std::vector<std::thread> others;
    std::atomic<long long> othersCount{0};
    for (int t = 0; t < 3; ++t) {
        others.emplace_back([&] {
            while (!stop) {
                if (!WaitForSingle(mutex, kMustHappenMs).Acquired()) continue;
                if (inside.fetch_add(1) != 0) overlap = true;
                ++counter;
                inside.fetch_sub(1);
                mutex.Release();
                othersCount.fetch_add(1);
                tick.Set();
            }
        });
    }
    long long polled = 0;
    for (int r = 0; r < kRounds; ++r) {
        if (WaitForSingle(mutex, 0).Acquired()) {
            if (inside.fetch_add(1) != 0) overlap = true;
            ++counter;
            ++polled;
            inside.fetch_sub(1);
            mutex.Release();
        }
        WaitForSingle(tick, 0);
    }
    stop = true;
    for (auto& t : others)
        t.join();
    expected = polled + othersCount.load();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, expected);
}

TEST(WaitRace, CriticalSectionCountsEveryEntryUnderContention) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    CriticalSection section;
    long long counter = 0;
    std::atomic<int> tried{0}, entered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                if (t == 0) {
                    // The audio thread's way: never waits.
                    ++tried;
                    if (!section.TryEnter()) continue;
                    ++entered;
                } else {
                    section.Enter();
                    section.Enter(); // recursive
                    section.Leave();
                }
                ++counter;
                section.Leave();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, static_cast<long long>(kThreads - 1) * kRounds + entered.load());
    EXPECT_TRUE(section.TryEnter());
    EXPECT_TRUE(section.Leave());
}

TEST(WaitRace, TimersAndEventsTogetherWakeTheirWaiter) {
    // A periodic timer and an event set by another thread, both waited for at once, many times.
    WaitableTimer timer(TimerReset::Auto);
    Event event(EventReset::Auto, false);
    ASSERT_TRUE(timer.Set(1, 1));
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        while (!stop) {
            event.Set();
            std::this_thread::yield();
        }
    });
    int timerHits = 0, eventHits = 0, timeOuts = 0;
    for (int i = 0; i < 300; ++i) {
        const WaitResult r = WaitAny({&timer, &event}, kMustHappenMs);
        if (r.Is(0))
            ++timerHits;
        else if (r.Is(1))
            ++eventHits;
        else
            ++timeOuts;
    }
    stop = true;
    setter.join();
    timer.Cancel();
    EXPECT_EQ(timeOuts, 0);
    EXPECT_EQ(timerHits + eventHits, 300);
}

} // namespace
} // namespace quorvel::platform
