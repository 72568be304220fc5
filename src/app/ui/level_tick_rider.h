#pragma once

// When a driver heartbeat should carry the level meters' tick. The level timer ticks every
// interval; a heartbeat wakes the program anyway, so a tick due before the next heartbeat is
// expected is taken at the heartbeat instead of waking the program once more a little later (a
// tick reads the samples of the time since the previous one, so the levels shown are the same).
//
// Heartbeats come in bursts: a sound card that hands over several buffers in one wake-up, or a
// window queue that delivers them together, gives heartbeats a few microseconds apart. The gap
// that says when the next heartbeat comes is the one between bursts, not between the heartbeats
// of one burst; and as bursts can alternate between short and long gaps, the longer of the last
// two gaps is the one to expect. Heartbeats sparser than the tick never carry it (the timer
// then ticks alone, and a tick at each heartbeat would come on top of its own).

#include <algorithm>
#include <cstdint>

namespace quorvel {

class LevelTickRider {
public:
    // Heartbeats closer than this belong to one burst.
    static constexpr std::int64_t kBurstNs = 3'000'000;

    // A heartbeat at `nowNs`; `remainingMs`: time until the timer's tick is due (negative when
    // the timer does not run); `intervalMs`: the timer's interval. True: tick now.
    bool Heartbeat(std::int64_t nowNs, std::int64_t remainingMs, std::int64_t intervalMs) {
        if (lastNs_ >= 0 && nowNs - lastNs_ < kBurstNs) {
            lastNs_ = nowNs;
        } else {
            if (burstNs_ >= 0) {
                previousGapMs_ = gapMs_;
                gapMs_ = (nowNs - burstNs_) / 1'000'000;
            }
            burstNs_ = nowNs;
            lastNs_ = nowNs;
        }
        if (remainingMs < 0 || gapMs_ < 0 || gapMs_ >= intervalMs) return false;
        return remainingMs <= std::max(gapMs_, previousGapMs_);
    }

private:
    std::int64_t lastNs_ = -1;  // the last heartbeat
    std::int64_t burstNs_ = -1; // the first heartbeat of the last burst
    std::int64_t gapMs_ = -1;   // between the last two bursts
    std::int64_t previousGapMs_ = -1;
};

} // namespace quorvel
