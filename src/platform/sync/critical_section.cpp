/*
 * Builds a recursive lock from one atomic word and a futex: a free lock is taken by a single
 * compare-exchange, and the stored owner id lets its holder re-enter by counting alone.
 */
#include "platform/sync/critical_section.h"

#include "platform/sync/futex.h"

namespace quorvel::platform {

void CriticalSection::Enter() {
    const auto me = std::this_thread::get_id();
    if (owner_.load() == me) {
        ++count_;
        return;
    }
    std::uint32_t seen = 0;
    if (!state_.compare_exchange_strong(seen, 1)) {
        // Mark the lock as having sleepers before sleeping, so that Leave wakes one.
        if (seen != 2) seen = state_.exchange(2);
        while (seen != 0) {
            detail::FutexWait(state_, 2, std::nullopt);
            // Takes the lock as 2, not 1, since other threads may still be asleep; at worst Leave
            // makes one needless wake.
            seen = state_.exchange(2);
        }
    }
    owner_.store(me);
    count_ = 1;
}

bool CriticalSection::TryEnter() {
    const auto me = std::this_thread::get_id();
    if (owner_.load() == me) {
        ++count_;
        return true;
    }
    std::uint32_t expected = 0;
    if (!state_.compare_exchange_strong(expected, 1)) return false;
    owner_.store(me);
    count_ = 1;
    return true;
}

bool CriticalSection::Leave() {
    if (owner_.load() != std::this_thread::get_id() || count_ == 0) return false;
    if (--count_ != 0) return true;
    // Cleared before the word is freed; done afterwards, it could wipe out the next owner's id.
    owner_.store(std::thread::id{});
    if (state_.exchange(0) == 2) detail::FutexWake(state_, 1);
    return true;
}

} // namespace quorvel::platform
