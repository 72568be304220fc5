/*
 * Checks where log lines go with nested captures, from several threads and with no hook set.
 */
#include "platform/log.h"

#include "platform/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

TEST(PlatformLog, LinesGoToTheHookInForceAndBackAfterwards) {
    const LogHook before = CurrentLogHook();
    {
        test::LogCapture outer;
        LogLine("first");
        {
            test::LogCapture inner;
            LogLine("second");
            EXPECT_EQ(inner.Lines(), std::vector<std::string>{"second"});
        }
        LogLine("third");
        // "second" was filed under inner alone, though both objects install the same function;
        // outer takes over again once inner has ended.
        EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"first", "third"}));
    }
    EXPECT_EQ(CurrentLogHook(), before);
}

TEST(PlatformLog, AnyThreadMayLog) {
    test::LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i)
                LogLine("from a worker");
        });
    for (std::thread& t : threads)
        t.join();
    // The joins come first, so all 4 * 100 = 400 lines are in.
    EXPECT_EQ(log.Count("from a worker"), 400);
}

TEST(PlatformLog, WithoutAHookLinesGoToStandardError) {
    const LogHook before = CurrentLogHook();
    SetLogHook(nullptr);
    testing::internal::CaptureStderr();
    LogLine("to stderr");
    const std::string err = testing::internal::GetCapturedStderr();
    // The old hook goes back before the check, so later tests log as before whatever the result.
    SetLogHook(before);
    EXPECT_EQ(err, "to stderr\n");
}

} // namespace
} // namespace quorvel::platform
