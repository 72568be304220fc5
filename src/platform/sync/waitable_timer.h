#pragma once

// A waitable timer: Set arms it with a due time relative to now (ms) and an optional period; it
// becomes signalled at the due time and, when periodic, again every period. A synchronisation
// (auto-reset) timer releases one waiter per expiry; a manual-reset timer stays signalled until
// it is set again. Set replaces whatever was pending: a re-armed timer is not signalled until its
// new due time. Cancel stops a pending expiry and leaves a signal that has already come.
//
// No thread runs for timers: the due time is checked when the timer is looked at, and a thread
// waiting on a timer sleeps exactly until its due time.

#include "platform/sync/waitable_object.h"

#include <cstdint>

namespace quorvel::platform {

enum class TimerReset { Manual, Auto };

class WaitableTimer final : public WaitableObject {
public:
    explicit WaitableTimer(TimerReset reset = TimerReset::Auto);

    // Arms the timer: signalled after `dueMs` (0 or less: at once), then every `periodMs` when it
    // is above 0. Clears a signal that is pending. False (nothing changed) for a negative period.
    bool Set(std::int64_t dueMs, std::int64_t periodMs = 0);
    // Stops the timer; true when an expiry was still pending.
    bool Cancel();
    TimerReset ResetKind() const { return reset_; }

protected:
    bool IsSignalledFor(const detail::ThreadRecord* thread, detail::Clock::time_point now) override;
    bool Take(detail::ThreadRecord* thread) override;
    std::optional<detail::Clock::time_point> NextDueTime() const override;

private:
    void update(detail::Clock::time_point now);

    const TimerReset reset_;
    bool armed_ = false;
    bool signalled_ = false;
    detail::Clock::time_point due_{};
    std::chrono::milliseconds period_{0};
};

} // namespace quorvel::platform
