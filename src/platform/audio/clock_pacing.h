#pragma once

// How the virtual card's real-time clock spaces its wake-ups. While the stream plays something
// every period gets a wake-up of its own, as a card's interrupt would give it. Once the output has
// been silent for kQuietAfterSeconds nobody can hear when a period runs, so the clock lets the
// periods of kQuietWakeSeconds fall due and runs them in one wake-up: the stream's samples stay
// exactly the same, but an idle program's clock wakes a few dozen times a second instead of at
// every period. The first audible period ends the quiet, and from the next wait on every period
// has its wake-up again. A client that says how many frames it holds buffers for
// (AudioCallback::FramesAhead) gets longer batches, but never more periods than it can take:
// frames without a buffer would be lost, where a card waking every period loses none. A client
// that does not say keeps the short batches.

#include <algorithm>

namespace quorvel::platform {

class ClockPacing {
public:
    static constexpr double kQuietAfterSeconds = 0.25;
    static constexpr double kQuietWakeSeconds = 0.04;
    static constexpr double kBoundedQuietWakeSeconds = 0.1;
    static constexpr long long kUnbounded = 1LL << 40;

    explicit ClockPacing(double periodSeconds) : periodSeconds_(periodSeconds) {}

    // A period ran; `audible`: its output held anything but zeros.
    void Ran(bool audible) { silentPeriods_ = audible ? 0 : silentPeriods_ + 1; }

    // A new pace (a rate change); the silent periods so far count at it.
    void SetPeriodSeconds(double periodSeconds) { periodSeconds_ = periodSeconds; }

    bool Quiet() const {
        return static_cast<double>(silentPeriods_) * periodSeconds_ >= kQuietAfterSeconds - 1e-9;
    }

    // The periods the clock lets fall due before it wakes again: 1 while the output plays. While
    // it is quiet, as many as fit into kQuietWakeSeconds for a client that does not say how far
    // ahead it holds buffers (`periodsAhead` kUnbounded), else as many as fit into
    // kBoundedQuietWakeSeconds but no more than `periodsAhead`; at least 1.
    int PeriodsPerWake(long long periodsAhead = kUnbounded) const {
        if (!Quiet() || periodSeconds_ <= 0.0) return 1;
        const bool bounded = periodsAhead < kUnbounded;
        const double wake = bounded ? kBoundedQuietWakeSeconds : kQuietWakeSeconds;
        const auto quiet = static_cast<long long>(wake / periodSeconds_);
        return static_cast<int>(std::max(1LL, std::min(quiet, periodsAhead)));
    }

private:
    double periodSeconds_;
    long long silentPeriods_ = 0;
};

} // namespace quorvel::platform
