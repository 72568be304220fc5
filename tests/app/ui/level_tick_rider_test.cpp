#include "app/ui/level_tick_rider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvel {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kInterval = 100;

// Drives the rider like the main window: a 100 ms timer restarted by every tick, heartbeats at
// the given times (ms); returns the times of the ticks, each marked whether a heartbeat carried
// it (positive) or the timer (negative).
std::vector<std::int64_t> ticksFor(const std::vector<double>& heartbeatsMs, double untilMs) {
    LevelTickRider rider;
    std::vector<std::int64_t> ticks;
    double due = kInterval;
    std::size_t next = 0;
    for (;;) {
        const double beat = next < heartbeatsMs.size() ? heartbeatsMs[next] : 1e18;
        if (due <= beat) {
            if (due > untilMs) break;
            ticks.push_back(-static_cast<std::int64_t>(due));
            due += kInterval;
            continue;
        }
        if (beat > untilMs) break;
        ++next;
        const auto remaining = static_cast<std::int64_t>(due - beat);
        if (rider.Heartbeat(static_cast<std::int64_t>(beat * kMs), remaining, kInterval)) {
            ticks.push_back(static_cast<std::int64_t>(beat));
            due = beat + kInterval;
        }
    }
    return ticks;
}

std::int64_t at(std::int64_t tick) {
    return tick < 0 ? -tick : tick;
}

int timerTicks(const std::vector<std::int64_t>& ticks) {
    int n = 0;
    for (std::int64_t t : ticks)
        n += t < 0 ? 1 : 0;
    return n;
}

// Bursts of `perBurst` heartbeats 0.01 ms apart, starting at the given times.
std::vector<double> bursts(const std::vector<double>& starts, int perBurst) {
    std::vector<double> beats;
    for (double s : starts)
        for (int i = 0; i < perBurst; ++i)
            beats.push_back(s + 0.01 * i);
    return beats;
}

std::vector<double> every(double gap, double until, double first = 0.0) {
    std::vector<double> v;
    for (double t = first; t < until; t += gap)
        v.push_back(t);
    return v;
}

TEST(LevelTickRider, HeartbeatsInBurstsCarryTheTickAndTheTimerStaysQuiet) {
    struct Case {
        const char* name;
        std::vector<double> heartbeats;
    };
    std::vector<double> alternating;
    for (double t = 0; t < 2000; t += 130) {
        alternating.push_back(t);
        alternating.push_back(t + 40);
    }
    const Case cases[] = {
        {"one heartbeat every 42 ms", every(42, 2000)},
        {"bursts of three every 75 ms", bursts(every(75, 2000), 3)},
        {"bursts of two every 95 ms", bursts(every(95, 2000), 2)},
        {"bursts alternating 40 and 90 ms apart", bursts(alternating, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ticks = ticksFor(c.heartbeats, 2000);
        // Once two gaps are known the timer never has to wake the program.
        int late = 0;
        for (std::int64_t t : ticks)
            late += t < -300 ? 1 : 0;
        EXPECT_EQ(late, 0);
        // The meters still move at least at the timer's pace: no two ticks further apart than
        // the interval.
        std::int64_t last = 0;
        for (std::int64_t t : ticks) {
            EXPECT_LE(at(t) - last, kInterval);
            last = at(t);
        }
        EXPECT_GE(2000 - last, 0);
        EXPECT_LE(2000 - last, kInterval);
    }
}

TEST(LevelTickRider, NoTickFromHeartbeatsSparserThanTheTimer) {
    // Every 150 ms: the timer ticks alone, ten times in a second, never twice in a row.
    const auto ticks = ticksFor(every(150, 1000, 10), 1000);
    EXPECT_EQ(timerTicks(ticks), 10);
    EXPECT_EQ(ticks.size(), 10u);
    // No heartbeats at all: the timer ticks as before.
    EXPECT_EQ(timerTicks(ticksFor({}, 1000)), 10);
}

TEST(LevelTickRider, OneTickPerBurst) {
    // The heartbeats after the first of a burst find the tick just taken.
    const auto ticks = ticksFor(bursts(every(80, 1000), 4), 1000);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE(at(ticks[i]) - at(ticks[i - 1]), 40);
}

} // namespace
} // namespace quorvel
