// The freeze watchdog in the test process: a main loop that stops answering is reported with
// text 156 after FreezeSeconds of failed pings, from the main thread's registers; an answering
// window never is; the watchdog goes on watching and stops when FreezeWatch goes off.

#include "crash/crash_activation.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/freeze_watchdog.h"
#include "platform/messages/window_messages.h"
#include "platform/sync/synchronize.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

using namespace quorvel::crash;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct FreezeReport {
    std::string className;
    std::string message;
    pid_t thread = 0;
    std::uintptr_t address = 0;
    std::uintptr_t contextRip = 0;
    int pingsBefore = 0;
    Clock::time_point when;
};

class FreezeWatchdog : public ::testing::Test {
protected:
    void activate(int freezeSeconds) {
        TZidezoModuleOptions options;
        options.FreezeWatch = true;
        options.FreezeSeconds = freezeSeconds;
        options.DialogKind = 0;
        stream_ = options.SaveToStream();
        HandlingSteps steps;
        steps.buildReport = [this](TZidezoExceptionRecord& r) {
            std::lock_guard guard(lock_);
            reports_.push_back({r.ErrorObject->className, r.ErrorObject->message, r.ErrorThreadId,
                                r.ErrorAddress, r.SystemContext ? r.SystemContext->rip : 0, pings_,
                                Clock::now()});
            changed_.notify_all();
            return std::string();
        };
        SetHandlingSteps(steps);
        ActivationConfig config;
        config.optionsStream = stream_;
        config.installSignalHandlers = false;
        config.captureExceptions = false;
        ASSERT_TRUE(ActivateCrashLibrary(config));
        ASSERT_TRUE(FreezeWatchdogRunning());
    }
    void TearDown() override {
        DeactivateCrashLibrary();
        EXPECT_FALSE(FreezeWatchdogRunning());
        SetHandlingSteps({});
        SetMainWindowLookup({});
        SetWindowPing({});
    }
    // Waits (without pumping: the main loop stands still) until `count` reports have come.
    bool waitForReports(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return reports_.size() >= count; });
    }
    bool waitForPings(int count, std::chrono::seconds limit) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return pings_ >= count; });
    }
    void countPing() {
        std::lock_guard guard(lock_);
        ++pings_;
        changed_.notify_all();
    }

    std::vector<std::uint8_t> stream_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<FreezeReport> reports_;
    int pings_ = 0;
};

TEST_F(FreezeWatchdog, FrozenMainLoopIsReportedWithText156AfterFreezeSeconds) {
    quorvel::platform::SetUiThread();
    Clock::time_point lastAnswer = Clock::now();
    const quorvel::platform::WindowHandle window =
        quorvel::platform::RegisterWindow([&](quorvel::platform::MessageId msg, auto, auto) {
            if (msg == quorvel::platform::WM_NULL) {
                lastAnswer = Clock::now();
                countPing();
            }
            return quorvel::platform::MessageResult(0);
        });
    SetMainWindowLookup([window] { return window; });
    activate(1);
    // The main loop runs until the watchdog's ping has been answered twice...
    while (true) {
        quorvel::platform::ProcessMessages(10ms);
        std::lock_guard guard(lock_);
        if (pings_ >= 2) break;
    }
    const Clock::time_point frozen = lastAnswer;
    // ...then stands still: this wait does not pump.
    ASSERT_TRUE(waitForReports(1, 60s));
    const FreezeReport report = reports_[0];
    EXPECT_EQ(report.className, "EFrozenApplication");
    EXPECT_EQ(report.message, "The application seems to be frozen.");
    EXPECT_EQ(report.thread, gettid()); // the main thread, not the watchdog
    EXPECT_NE(report.address, 0u);
    EXPECT_EQ(report.address, report.contextRip);
    EXPECT_GE(report.when - frozen, 1s); // 20 failed pings of 50 ms at least
    quorvel::platform::UnregisterWindow(window);
}

TEST_F(FreezeWatchdog, CountsFailedPingsAndReportsEveryFreeze) {
    SetMainWindowLookup([] { return quorvel::platform::WindowHandle(7); });
    SetWindowPing([this](quorvel::platform::WindowHandle) {
        countPing();
        return false;
    });
    activate(1);
    ASSERT_TRUE(waitForReports(2, 60s));
    std::lock_guard guard(lock_);
    // Each report follows FreezeSeconds × 1000 / 50 failed pings; the count starts again.
    EXPECT_GE(reports_[0].pingsBefore, 20);
    EXPECT_GE(reports_[1].pingsBefore - reports_[0].pingsBefore, 20);
    EXPECT_EQ(reports_[1].message, "The application seems to be frozen.");
}

TEST_F(FreezeWatchdog, AnsweringWindowIsNeverReported) {
    SetMainWindowLookup([] { return quorvel::platform::WindowHandle(7); });
    SetWindowPing([this](quorvel::platform::WindowHandle) {
        countPing();
        return true;
    });
    const int before = FreezeReportCount();
    activate(1);
    ASSERT_TRUE(waitForPings(8, 60s)); // well past 20 pings' worth of time
    EXPECT_EQ(FreezeReportCount(), before);
    std::lock_guard guard(lock_);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(FreezeWatchdog, NoWindowCountsNothing) {
    int lookups = 0;
    SetMainWindowLookup([&] {
        countPing();
        ++lookups;
        return quorvel::platform::kNoWindow;
    });
    SetWindowPing([](quorvel::platform::WindowHandle) { return false; });
    activate(1);
    ASSERT_TRUE(waitForPings(40, 60s)); // 40 looks of 50 ms: twice the limit
    std::lock_guard guard(lock_);
    EXPECT_TRUE(reports_.empty());
}

TEST_F(FreezeWatchdog, SwitchingFreezeWatchStartsAndStopsIt) {
    SetMainWindowLookup([] { return quorvel::platform::kNoWindow; });
    activate(60);
    TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
    options.SetFreezeCheck(false);
    EXPECT_FALSE(FreezeWatchdogRunning());
    options.SetFreezeCheck(true);
    EXPECT_TRUE(FreezeWatchdogRunning());
    options.SetActive(false);
    EXPECT_FALSE(FreezeWatchdogRunning());
    options.SetActive(true);
    EXPECT_TRUE(FreezeWatchdogRunning());
    options.SetActive(true); // unchanged: nothing starts or stops
    EXPECT_TRUE(FreezeWatchdogRunning());
    // Options of another module never touch the watchdog.
    TZidezoModuleOptionsEx other;
    other.SetFreezeCheck(false);
    EXPECT_TRUE(FreezeWatchdogRunning());
}

} // namespace
