#pragma once

// The live threads' capture read: tried again until it delivers, the thread sleeping in between
// until the samples the read lacked have been captured rather than for a fixed pause. A read
// that cannot tell what it lacks (no driver, a driver that refuses for now) pauses the back-off
// time instead, as every read did before.

#include "audio/capture_rings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace quorvel {

// The longest single wait: a stop that was not announced through CaptureRings::WakeWaiters is
// still seen within it.
inline constexpr std::int32_t kCaptureWaitSliceMs = 100;

// Calls `read` until it returns true (then true). Gives up with false when `cancelled()` turns
// true, or, with a budget of 0 ms or more, once the budget has passed since the call. The
// budget counts the waits only roughly: a read that delivers is never cut short.
template <class Read, class Cancelled>
bool ReadWhenReady(Read&& read, Cancelled&& cancelled, std::int32_t backoffMs,
                   std::int64_t budgetMs = -1) {
    using Steady = std::chrono::steady_clock;
    const Steady::time_point start = Steady::now();
    while (true) {
        // The ticket before the checks: a stop announced after it ends the wait below at once.
        const std::uint32_t ticket = CaptureRings::WaitTicket();
        if (cancelled()) return false;
        if (read()) return true;
        std::int64_t slice = kCaptureWaitSliceMs;
        if (budgetMs >= 0) {
            const std::int64_t spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start)
                    .count();
            if (spent >= budgetMs) return false;
            slice = std::min(slice, budgetMs - spent);
        }
        const auto waited =
            CaptureRings::WaitForMissingFrames(ticket, static_cast<std::int32_t>(slice));
        if (waited == CaptureRings::WaitResult::NothingToWait)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::clamp<std::int64_t>(backoffMs, 0, slice)));
    }
}

} // namespace quorvel
