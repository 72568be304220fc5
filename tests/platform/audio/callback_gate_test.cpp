/*
 * Exercises a gate that counts callbacks in and out, and a wait that returns true once the count
 * is zero, or false with one log line when its limit in milliseconds runs out first.
 */
#include "platform/audio/callback_gate.h"

#include "platform/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel::platform {
namespace {

TEST(CallbackGateTest, AnEmptyGateIsPassedAtOnceWithoutALogLine) {
    test::LogCapture log;
    CallbackGate gate;
    gate.Enter();
    gate.Leave();
    EXPECT_EQ(gate.Inside(), 0);
    EXPECT_TRUE(gate.WaitUntilEmpty(0, "Audio stop"));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(CallbackGateTest, ACallbackThatDoesNotReturnIsGivenUpOnAndLogged) {
    test::LogCapture log;
    CallbackGate gate;
    gate.Enter();
    EXPECT_FALSE(gate.WaitUntilEmpty(20, "Audio stop"));
    EXPECT_EQ(log.Count("TO Audio stop: the audio callback has not returned after 20 ms"), 1);
    gate.Leave();
}

TEST(CallbackGateTest, TheWaitEndsWhenTheLastCallbackLeaves) {
    test::LogCapture log;
    CallbackGate gate;
    gate.Enter();
    gate.Enter();
    std::atomic<bool> waiting = false;
    std::thread callbacks([&] {
        while (!waiting)
            std::this_thread::yield();
        gate.Leave();
        gate.Leave();
    });
    // The flag only brings the two Leave calls close to the wait. They may still finish before it
    // begins, and the result must be the same: true, with nothing logged.
    waiting = true;
    EXPECT_TRUE(gate.WaitUntilEmpty(60000, "Audio stop"));
    callbacks.join();
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
} // namespace quorvel::platform
