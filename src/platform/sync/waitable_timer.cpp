#include "platform/sync/waitable_timer.h"

namespace quorvel::platform {

namespace {

// About 30 years: far enough for any due time, and safe from overflow in the clock's nanoseconds.
constexpr std::int64_t kLongestMs = 1'000'000'000'000;

std::chrono::milliseconds clampedMs(std::int64_t ms) {
    return std::chrono::milliseconds(ms < 0 ? 0 : ms > kLongestMs ? kLongestMs : ms);
}

} // namespace

WaitableTimer::WaitableTimer(TimerReset reset) : WaitableObject(ObjectKind::Timer), reset_(reset) {}

bool WaitableTimer::Set(std::int64_t dueMs, std::int64_t periodMs) {
    if (periodMs < 0) return false;
    const auto now = detail::Clock::now();
    const StateLock lock(*this);
    armed_ = true;
    signalled_ = false;
    due_ = now + clampedMs(dueMs);
    period_ = clampedMs(periodMs);
    // Waiters sleep until the old due time; let them look at the new one.
    WakeWaiters();
    return true;
}

bool WaitableTimer::Cancel() {
    const auto now = detail::Clock::now();
    const StateLock lock(*this);
    update(now);
    const bool wasArmed = armed_;
    armed_ = false;
    return wasArmed;
}

void WaitableTimer::update(detail::Clock::time_point now) {
    if (!armed_ || now < due_) return;
    signalled_ = true;
    if (period_.count() <= 0) {
        armed_ = false;
        return;
    }
    // Expiries missed while nobody looked fold into the one signal, as they would for a waiter
    // that was busy: the timer keeps its phase and does not fire in a burst afterwards.
    const auto missed = (now - due_) / period_;
    due_ += period_ * (missed + 1);
}

bool WaitableTimer::IsSignalledFor(const detail::ThreadRecord*, detail::Clock::time_point now) {
    update(now);
    return signalled_;
}

bool WaitableTimer::Take(detail::ThreadRecord*) {
    if (reset_ == TimerReset::Auto) signalled_ = false;
    return false;
}

std::optional<detail::Clock::time_point> WaitableTimer::NextDueTime() const {
    if (!armed_) return std::nullopt;
    return due_;
}

} // namespace quorvel::platform
