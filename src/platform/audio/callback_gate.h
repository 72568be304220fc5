#pragma once

// Counts the real-time callbacks under way, so that a stop can wait until none is inside before
// the stream's owner lets go of what the callback uses. Entering and leaving never block.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace quorvel::platform {

// The gate pairs with the pointer the callback reads after entering: the closer clears the
// pointer, then reads the count; the callback enters, then reads the pointer. Each side's store
// must be seen before its own load of the other's, which only sequentially consistent operations
// promise (acquire loads may read older values): so the pointer's store and load are
// sequentially consistent too, and the closer never frees what a callback still sees.
class CallbackGate {
public:
    void Enter() noexcept { inside_.fetch_add(1, std::memory_order_seq_cst); }
    void Leave() noexcept { inside_.fetch_sub(1, std::memory_order_seq_cst); }
    int Inside() const noexcept { return inside_.load(std::memory_order_seq_cst); }

    // Waits until no callback is inside, at most `limitMs`. False when one still is after that;
    // the time-out is logged, naming `what`.
    bool WaitUntilEmpty(std::uint32_t limitMs, std::string_view what) const;

private:
    std::atomic<int> inside_{0};
};

} // namespace quorvel::platform
