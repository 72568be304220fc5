/*
 * Takes a thread object through its whole life: created suspended or running, resumed, paused,
 * told to terminate, waited for and released. The work is given as a lambda that runs on the new
 * thread and reports back through atomics, events or the return value, while the test's thread
 * polls with Eventually or blocks in WaitFor with a limit. Data the lambdas capture by reference
 * is declared before the handle, because releasing the handle waits for the thread and so must
 * come first. The tests on late ends release the handle on a second thread, which leaves the test
 * free to watch the log meanwhile.
 */
#include "platform/log_capture.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/thread_role.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

using test::Clock;
using test::Eventually;
using test::kMustHappenMs;
using test::LambdaThread;
using test::MsSince;

TEST(Thread, CreatedSuspendedRunsOnlyAfterResume) {
    std::atomic<bool> ran = false;
    auto thread = CreateThread<LambdaThread>(ThreadStart::Suspended, [&](LambdaThread& self) {
        ran = true;
        self.SetReturnValue(42);
    });
    EXPECT_TRUE(thread->Suspended());
    // A wait does not start a suspended thread. The 40 ms also give a body that was started by
    // mistake the time to set ran.
    EXPECT_EQ(thread->WaitFor(40).status, ThreadWait::TimedOut);
    EXPECT_FALSE(ran);

    ASSERT_TRUE(thread->Resume());
    const ThreadWaitResult result = thread->WaitFor(kMustHappenMs);
    EXPECT_EQ(result.status, ThreadWait::Finished);
    EXPECT_EQ(result.exitCode, 42);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(thread->Finished());
    EXPECT_FALSE(thread->Suspended());
}

TEST(Thread, ExecuteRunsAsAWorkerAndMarksNestAndEnd) {
    EXPECT_FALSE(OnWorkerThread());
    // Starts at -1 so that a body that never ran differs from one that ran and saw no worker mark
    // (0).
    std::atomic<int> inside = -1;
    auto thread = CreateThread<LambdaThread>(
        ThreadStart::Running, [&](LambdaThread&) { inside = OnWorkerThread() ? 1 : 0; });
    ASSERT_EQ(thread->WaitFor(kMustHappenMs).status, ThreadWait::Finished);
    EXPECT_EQ(inside, 1);
    EXPECT_FALSE(OnWorkerThread());

    // A plain thread is a worker while a mark lives; an inner mark keeps the outer one's.
    bool seen[4] = {};
    // Joined at once, so all four writes are over before the checks read the plain bools.
    std::thread([&] {
        seen[0] = OnWorkerThread();
        {
            const WorkerThreadMark outer;
            {
                const WorkerThreadMark inner;
                seen[1] = OnWorkerThread();
            }
            // The inner mark is gone but the outer one lives, so the end of a mark must not simply
            // clear the state.
            seen[2] = OnWorkerThread();
        }
        seen[3] = OnWorkerThread();
    }).join();
    EXPECT_FALSE(seen[0]);
    EXPECT_TRUE(seen[1]);
    EXPECT_TRUE(seen[2]);
    EXPECT_FALSE(seen[3]);
}

TEST(Thread, CreatedRunningStartsAtOnce) {
    // Manual reset keeps the event set, so it does not matter whether the thread signals before or
    // after the wait below begins.
    Event started(EventReset::Manual, false);
    auto thread =
        CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread&) { started.Set(); });
    EXPECT_FALSE(thread->Suspended());
    EXPECT_EQ(WaitForSingle(started, kMustHappenMs).status, WaitStatus::Signalled);
    EXPECT_EQ(thread->WaitFor(kMustHappenMs).status, ThreadWait::Finished);
}

TEST(Thread, TerminateSetsTheFlagThatExecuteWatches) {
    Event tick(EventReset::Auto, false);
    std::atomic<int> rounds = 0;
    auto thread = CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread& self) {
        while (!self.Terminated()) {
            // Nobody sets tick, so this is a 5 ms pause per round that bounds how late a Terminate
            // is noticed.
            WaitForSingle(tick, 5);
            ++rounds;
        }
        self.SetReturnValue(rounds);
    });
    // At least one round must be counted before Terminate, or the exit code checked at the end
    // could be 0.
    ASSERT_TRUE(Eventually([&] { return rounds > 0; }));
    EXPECT_FALSE(thread->Terminated());
    // Only raises the flag. The thread ends because its own loop reads it, and still gets to set
    // its return value.
    thread->Terminate();
    EXPECT_TRUE(thread->Terminated());
    const ThreadWaitResult result = thread->WaitFor(kMustHappenMs);
    EXPECT_EQ(result.status, ThreadWait::Finished);
    EXPECT_GT(result.exitCode, 0);
}

TEST(Thread, WaitForTimesOutWhileTheThreadRuns) {
    Event finish(EventReset::Manual, false);
    auto thread = CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread& self) {
        WaitForSingle(finish, 3 * kMustHappenMs);
        self.SetReturnValue(7);
    });
    // Taken before the wait, so the measured span covers all of it. Only the lower bound is
    // checked, since a busy machine may wake the waiter late.
    const auto start = Clock::now();
    const ThreadWaitResult early = thread->WaitFor(50);
    EXPECT_EQ(early.status, ThreadWait::TimedOut);
    EXPECT_GE(MsSince(start), 50.0);
    EXPECT_FALSE(thread->Finished());

    finish.Set();
    // A wait that timed out changes nothing for the thread, so a second one still gets its end and
    // its exit code.
    const ThreadWaitResult done = thread->WaitFor(kMustHappenMs);
    EXPECT_EQ(done.status, ThreadWait::Finished);
    EXPECT_EQ(done.exitCode, 7);
}

TEST(Thread, WaitingForItselfFails) {
    std::atomic<int> status = -1;
    auto thread = CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread& self) {
        // A thread waiting for its own end would never wake, so even an infinite wait has to come
        // back with Failed. If it blocked, the outer wait below would run into its limit.
        status = static_cast<int>(self.WaitFor(kInfinite).status);
    });
    ASSERT_EQ(thread->WaitFor(kMustHappenMs).status, ThreadWait::Finished);
    EXPECT_EQ(status, static_cast<int>(ThreadWait::Failed));
}

TEST(Thread, AnExceptionFromExecuteIsKept) {
    struct Case {
        std::function<void()> raise;
        const char* text;
    };
    // An exception derived from std::exception keeps its what() text. Any other thrown value, such
    // as the int 17, has no text to ask for and gets a fixed one.
    const Case cases[] = {
        {[] { throw std::runtime_error("capture failed"); }, "capture failed"},
        {[] { throw 17; }, "unknown exception"},
    };
    for (const Case& c : cases) {
        auto thread =
            CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread&) { c.raise(); });
        // An exception counts as an end like any other: the wait reports Finished, and only
        // FatalException tells the difference.
        EXPECT_EQ(thread->WaitFor(kMustHappenMs).status, ThreadWait::Finished);
        EXPECT_TRUE(thread->FatalException());
        EXPECT_EQ(thread->FatalExceptionText(), c.text);
    }
    auto clean = CreateThread<LambdaThread>(ThreadStart::Running, [](LambdaThread&) {});
    clean->WaitFor(kMustHappenMs);
    EXPECT_FALSE(clean->FatalException());
    EXPECT_EQ(clean->FatalExceptionText(), "");
}

TEST(Thread, TerminatedBeforeItsStartNeverRuns) {
    std::atomic<bool> ran = false;
    auto thread =
        CreateThread<LambdaThread>(ThreadStart::Suspended, [&](LambdaThread&) { ran = true; });
    thread->Terminate();
    // The limit is zero and nothing has resumed the thread, so Terminate alone must have made it
    // count as finished.
    EXPECT_EQ(thread->WaitFor(0).status, ThreadWait::Finished);
    thread->Resume();
    // The handle goes before ran is checked, so no thread is left that could still set it
    // afterwards.
    thread.reset();
    EXPECT_FALSE(ran);
}

// Counts rounds, each at a pause point; a round waits a millisecond on an event (no spinning).
ThreadPtr<LambdaThread> makeCounter(std::atomic<int>& rounds) {
    return CreateThread<LambdaThread>(ThreadStart::Running, [&rounds](LambdaThread& self) {
        Event never(EventReset::Manual, false);
        // Blocks here while paused and returns false once terminated, so this one call serves both
        // as the pause point and as the loop's end.
        while (self.CheckPaused()) {
            ++rounds;
            WaitForSingle(never, 1);
        }
    });
}

// True once the counter has stood still for a while.
bool standsStill(std::atomic<int>& rounds) {
    // A pause takes hold only at the next pause point, so a round may still be counted after Pause
    // returns. Each try compares two readings 20 ms apart, in which a running counter with its 1
    // ms rounds would move on, and Eventually repeats until they agree.
    return Eventually([&] {
        const int before = rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return rounds == before;
    });
}

TEST(Thread, PauseStopsAtTheNextPausePointUntilResume) {
    std::atomic<int> rounds = 0;
    auto thread = makeCounter(rounds);
    ASSERT_TRUE(Eventually([&] { return rounds > 2; }));

    thread->Pause();
    // Pauses are counted: two calls here need two calls of Resume below.
    thread->Pause();
    // True as soon as Pause has been called, even if the thread is still finishing its round. That
    // is why the count is read only after standsStill.
    EXPECT_TRUE(thread->Suspended());
    ASSERT_TRUE(standsStill(rounds));
    const int paused = rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(rounds, paused);

    thread->Resume();
    EXPECT_TRUE(thread->Suspended()) << "paused twice, resumed once";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(rounds, paused);

    thread->Resume();
    EXPECT_FALSE(thread->Suspended());
    // Two more rounds than at the pause show that the loop is running again, not just finishing
    // one step.
    EXPECT_TRUE(Eventually([&] { return rounds > paused + 2; }));
}

TEST(Thread, TerminateReleasesAPausedThread) {
    std::atomic<int> rounds = 0;
    auto thread = makeCounter(rounds);
    ASSERT_TRUE(Eventually([&] { return rounds > 0; }));
    thread->Pause();
    ASSERT_TRUE(standsStill(rounds));
    // No Resume follows, so Terminate itself must wake the thread out of its pause point.
    thread->Terminate();
    EXPECT_EQ(thread->WaitFor(kMustHappenMs).status, ThreadWait::Finished);
}

TEST(Thread, ReleasingTheHandleEndsARunningThreadFirst) {
    std::atomic<bool> running = false, ended = false;
    auto thread = CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread& self) {
        Event never(EventReset::Manual, false);
        running = true;
        while (self.CheckPaused())
            WaitForSingle(never, 1);
        // Reached only when the loop ends by itself, which shows that the thread was waited for
        // and not cut off.
        ended = true;
    });
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    thread->Pause(); // even a paused thread
    thread.reset();
    EXPECT_TRUE(ended);
}

// Destruction cannot give up on a thread that does not end, but it says so, and says so again
// when the thread has ended.
TEST(Thread, ALateEndIsLoggedWhileTheHandleWaits) {
    Event release(EventReset::Manual, false);
    std::atomic<bool> running = false;
    auto thread = CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread&) {
        running = true;
        WaitForSingle(release, kInfinite); // deaf to Terminate
    });
    // The handle reports a late end after 20 ms of waiting, which keeps the test short.
    thread->SetEndLogDelay(20);
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    test::LogCapture log;
    // The release blocks until the thread ends, so it runs on its own thread while the test reads
    // the log and then sets the event.
    std::thread owner([&] { thread.reset(); });
    EXPECT_TRUE(Eventually([&] { return log.Count("TO Thread end") == 1; }));
    EXPECT_EQ(log.Count("Thread ended"), 0) << "still waiting";
    release.Set();
    owner.join();
    // Still one: the time-out is reported once, not again for each further delay.
    EXPECT_EQ(log.Count("TO Thread end"), 1);
    EXPECT_EQ(log.Count("Thread ended"), 1);
}

// Kept outside the object because Execute still reads them while the object is being destroyed.
std::atomic<bool> gStubbornRunning = false;
std::atomic<bool> gStubbornRelease = false;

// Uses nothing of its own, so that it may outlive its derived part in the base destructor.
class Stubborn : public Thread {
protected:
    void Execute() override {
        gStubbornRunning = true;
        while (!gStubbornRelease)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST(Thread, ALateEndIsLoggedByTheBaseDestructorToo) {
    // Made without CreateThread, so releasing it goes straight to the destructor and the wait
    // takes place in the base class part.
    auto thread = std::make_unique<Stubborn>();
    thread->SetEndLogDelay(20);
    thread->Resume();
    ASSERT_TRUE(Eventually([] { return gStubbornRunning.load(); }));
    test::LogCapture log;
    std::thread owner([&] { thread.reset(); });
    EXPECT_TRUE(Eventually([&] { return log.Count("TO Thread end") == 1; }));
    gStubbornRelease = true;
    owner.join();
    EXPECT_EQ(log.Count("Thread ended"), 1);
}

TEST(Thread, AThreadThatEndsWhenToldLogsNothing) {
    // Captures from before the thread exists, so a message from its start would also fail the
    // test.
    test::LogCapture log;
    auto thread = CreateThread<LambdaThread>(ThreadStart::Running, [](LambdaThread& self) {
        while (self.CheckPaused())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    thread.reset();
    EXPECT_TRUE(log.Lines().empty());
}

TEST(Thread, PriorityOutsideTheLevelsMeansNormal) {
    auto thread = CreateThread<LambdaThread>(ThreadStart::Suspended, [](LambdaThread&) {});
    EXPECT_EQ(thread->Priority(), kPriorityNormal);
    // Pairs of the level set and the level read back. 0 to 5 are kept, while 9, -1 and 6 lie
    // outside and give 2, not the nearest level.
    const std::pair<int, int> cases[] = {{0, 0}, {5, 5}, {3, 3}, {9, 2}, {-1, 2}, {6, 2}};
    for (const auto& [level, expected] : cases) {
        thread->SetPriority(level);
        EXPECT_EQ(thread->Priority(), expected) << level;
    }
}

int niceOfThisThread() {
    // Linux keeps a nice value for each thread, and PRIO_PROCESS with a thread id reads that
    // thread's own.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(Thread, LowPrioritiesLowerTheThreadItselfRelativeToTheProcess) {
    const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const int ownNice = niceOfThisThread();
    Event go(EventReset::Manual, false);
    // Nice values run from -20 to 19, so -100 can only mean that the thread has not written yet.
    std::atomic<int> atStart = -100, afterChange = -100;
    auto thread = CreateThread<LambdaThread>(ThreadStart::Suspended, [&](LambdaThread&) {
        atStart = niceOfThisThread();
        WaitForSingle(go, kMustHappenMs);
        afterChange = niceOfThisThread();
    });
    thread->SetPriority(kPriorityBelowNormal); // applied when it starts
    thread->Resume();
    // The first reading must be in before the priority changes again, or atStart could show the
    // later level.
    ASSERT_TRUE(Eventually([&] { return atStart != -100; }));
    thread->SetPriority(kPriorityLowest); // applied while it runs
    go.Set();
    ASSERT_EQ(thread->WaitFor(kMustHappenMs).status, ThreadWait::Finished);
    // Lowering a priority is always allowed, so these are exact.
    EXPECT_EQ(atStart, std::min(processNice + 5, 19));
    // With a process at nice 0 the two readings are 5 and 10. At 12 they are 17 and 19, because 22
    // is cut to the highest nice value.
    EXPECT_EQ(afterChange, std::min(processNice + 10, 19));
    EXPECT_EQ(niceOfThisThread(), ownNice) << "the creating thread keeps its priority";
}

} // namespace
} // namespace quorvel::platform
