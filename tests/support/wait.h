#pragma once

// Waiting for something another thread or the event loop brings about: the test asks again and
// again until it holds, or gives up after a time-out far beyond what a busy machine needs.

#include <chrono>
#include <functional>
#include <thread>

namespace quorvel::test {

inline constexpr std::chrono::milliseconds kWaitLimit{20000};

// Asks `done` until it holds or `limit` has passed; `between` runs between two questions (a
// millisecond's sleep when none is given). Whether `done` came to hold.
inline bool PollUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kWaitLimit,
                      const std::function<void()>& between = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (between)
            between();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace quorvel::test
