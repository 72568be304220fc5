#pragma once

// Counts the real-time callbacks under way, so that a stop can wait until none is inside before
// the stream's owner lets go of what the callback uses. Entering and leaving never block.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quorvel::platform {

class CallbackGate {
public:
    void Enter() noexcept { inside_.fetch_add(1, std::memory_order_acq_rel); }
    void Leave() noexcept { inside_.fetch_sub(1, std::memory_order_acq_rel); }
    int Inside() const noexcept { return inside_.load(std::memory_order_acquire); }

    // Waits until no callback is inside, at most `limitMs`. False when one still is after that;
    // the time-out is logged, naming `what`.
    bool WaitUntilEmpty(std::uint32_t limitMs, std::string_view what) const;

private:
    std::atomic<int> inside_{0};
};

} // namespace quorvel::platform
