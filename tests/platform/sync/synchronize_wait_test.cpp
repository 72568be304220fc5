#include "platform/log_capture.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/synchronize.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace quorvel::platform {
namespace {

using test::kMustHappenMs;
using test::LambdaThread;

// The test's own thread plays the UI thread. A worker blocked in Synchronize would deadlock a UI
// thread that waits for it without serving synchronised calls; these waits must serve them.
class UiThreadWait : public testing::Test {
protected:
    void SetUp() override { SetUiThread(); }

    const std::thread::id ui_ = std::this_thread::get_id();
};

TEST_F(UiThreadWait, WaitForServesSynchronisedCalls) {
    std::thread::id ranOn;
    auto worker = CreateThread<LambdaThread>(ThreadStart::Running, [&](LambdaThread& self) {
        Synchronize([&] { ranOn = std::this_thread::get_id(); });
        self.SetReturnValue(1);
    });
    const ThreadWaitResult result = worker->WaitFor(3 * kMustHappenMs);
    EXPECT_EQ(result.status, ThreadWait::Finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(ranOn, ui_);
}

TEST_F(UiThreadWait, KernelObjectWaitsServeSynchronisedCalls) {
    Mutex party;
    Event done(EventReset::Auto, false);
    Event holding(EventReset::Manual, false);
    int calls = 0;
    std::thread worker([&] {
        WaitForSingle(party, kMustHappenMs);
        holding.Set();
        Synchronize([&] { ++calls; });
        party.Release();
        Synchronize([&] { ++calls; });
        done.Set();
    });
    ASSERT_TRUE(WaitForSingle(holding, kMustHappenMs).Acquired());
    EXPECT_EQ(WaitForSingle(party, 3 * kMustHappenMs).status, WaitStatus::Signalled);
    EXPECT_TRUE(party.Release());
    EXPECT_EQ(WaitAny({&done}, 3 * kMustHappenMs).status, WaitStatus::Signalled);
    worker.join();
    EXPECT_EQ(calls, 2);
}

// A UI thread that never looks: the worker gives up, the call is withdrawn unrun (it refers to the
// worker's data) and the time-out is logged.
TEST_F(UiThreadWait, ACallTheUiThreadDoesNotTakeUpIsWithdrawnAndLogged) {
    test::LogCapture log;
    std::atomic<int> runs = 0;
    std::atomic<bool> result = true;
    std::thread worker([&] { result = Synchronize([&] { ++runs; }, 30); });
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(CheckSynchronize()) << "nothing left to run";
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(log.Count("TO Synchronize"), 1);
}

// Once the UI thread has begun the call (a dialog, say), the worker waits for its end however
// long it takes.
TEST_F(UiThreadWait, ACallTheUiThreadHasBegunIsAlwaysWaitedFor) {
    test::LogCapture log;
    std::atomic<bool> queued = false;
    Event begun(EventReset::Manual, false);
    // The worker's wake-up returns only once the UI thread runs the call, so the worker's short
    // wait starts while the call is under way.
    // The hook it replaces (the window messages' own) is put back: later tests wake through it.
    std::function<void()> previous = SetSynchronizeWakeup([&] {
        queued = true;
        WaitForSingle(begun, 3 * kMustHappenMs);
    });
    std::atomic<bool> finished = false;
    std::atomic<bool> result = false;
    std::thread worker([&] {
        result = Synchronize(
            [&] {
                begun.Set();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                finished = true;
            },
            5);
    });
    // Polled without serving calls, so that the call is taken up right here.
    EXPECT_TRUE(test::Eventually([&] { return queued.load(); }));
    EXPECT_TRUE(CheckSynchronize());
    worker.join();
    SetSynchronizeWakeup(std::move(previous));
    EXPECT_TRUE(result);
    EXPECT_TRUE(finished);
    EXPECT_EQ(log.Count("TO Synchronize"), 0);
}

} // namespace
} // namespace quorvel::platform
