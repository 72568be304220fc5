#pragma once

// Small helpers of the kernel-object tests.

#include "platform/sync/thread.h"
#include "support/wait.h"

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace quorvel::test {

// Generous limit for things that must happen, so that a loaded machine does not fail a test.
inline constexpr platform::TimeoutMs kMustHappenMs = 5000;

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls `condition` until it holds or `limitMs` have passed (test side only).
inline bool Eventually(const std::function<bool()>& condition, int limitMs = kMustHappenMs) {
    return test::PollUntil(condition, std::chrono::milliseconds(limitMs));
}

// A Thread that runs a function (made through CreateThread, whose handle ends it before it goes).
class LambdaThread : public platform::Thread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}

    using Thread::CheckPaused;
    using Thread::SetReturnValue;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(LambdaThread&)> body_;
};

} // namespace quorvel::test
