/*
 * Wraps the Linux futex call for words private to the process. Its result is dropped, so a wake, a
 * changed word, a signal and a time-out all look alike to the caller.
 */
#include "platform/sync/futex.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quorvel::platform::detail {

// The kernel reads the word as a plain 32-bit integer.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
               std::optional<std::chrono::steady_clock::time_point> deadline) {
    // The steady clock is CLOCK_MONOTONIC, the clock of a bitset wait's absolute time-out.
    timespec at{};
    timespec* atPtr = nullptr;
    if (deadline) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch())
                .count();
        // Such a deadline has already passed, and the kernel rejects a negative time.
        if (ns <= 0) return;
        // 2'500'000'000 ns becomes 2 s and 500'000'000 ns.
        at.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        at.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        atPtr = &at;
    }
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected,
            atPtr, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void FutexWake(std::atomic<std::uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE,
            count < 0 ? INT_MAX : count, nullptr, nullptr, 0);
}

} // namespace quorvel::platform::detail
