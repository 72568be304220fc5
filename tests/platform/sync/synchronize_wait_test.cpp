#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/synchronize.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <thread>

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

} // namespace
} // namespace quorvel::platform
