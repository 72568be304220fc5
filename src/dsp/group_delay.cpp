/*
 * Turns phase into group delay by dividing wrapped phase differences by the matching step in
 * angular frequency. The evenly spaced spectrum gets its own sliding central difference, while the
 * two curve forms first look for runs of usable points and hand each run to runGroupDelay. Both
 * ways allow the result to overwrite its input, so each phase is read before its slot is written.
 * CurveOwnDelay derives from a header the delay that GroupDelayTrace can take out of the phase
 * beforehand.
 */
#include "dsp/group_delay.h"

#include "core/error_log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * kPi;

// x, x + 2π or x - 2π, whichever lies closest to r.
double phaseNear(double x, double r) {
    // Only one turn either way is tried, which is enough for two phases that both lie within -π to
    // π. With x = -3.0 and r = 3.0 the candidate 3.28 wins, 0.28 from r. On a tie x itself stays.
    double best = x;
    for (double candidate : {x + kTwoPi, x - kTwoPi})
        if (std::abs(candidate - r) < std::abs(best - r)) best = candidate;
    return best;
}

// x, x - 2π or x + 2π, whichever lies closest to 0.
double phaseWrap(double x) {
    return phaseNear(x, 0.0);
}

// Group delays of a run of points (phases and frequencies through the accessors), written
// through `store` after the phases they need were read, so that the run may be replaced in
// place.
template <class Phase, class Freq, class Store>
void runGroupDelay(std::size_t first, std::size_t count, Phase phase, Freq freq, Store store) {
    // At least two points are required, since the first difference already reads first + 1. With
    // exactly two, the forward and backward differences are the same value.
    if (count == 2) {
        const double g =
            phaseWrap(phase(first) - phase(first + 1)) / (kTwoPi * (freq(first + 1) - freq(first)));
        store(first, g);
        store(first + 1, g);
        return;
    }
    const std::size_t last = first + count - 1;
    double previous = phase(first);
    store(first,
          phaseWrap(previous - phase(first + 1)) / (kTwoPi * (freq(first + 1) - freq(first))));
    for (std::size_t i = first + 1; i < last; ++i) {
        // Kept for the next point, whose difference needs this phase after store may have replaced
        // it.
        const double current = phase(i);
        // The wrapped difference is at most half a turn, so a span of 100 Hz can only express
        // delays up to 5 ms in magnitude.
        store(i, phaseWrap(previous - phase(i + 1)) / (kTwoPi * (freq(i + 1) - freq(i - 1))));
        previous = current;
    }
    store(last, phaseWrap(previous - phase(last)) / (kTwoPi * (freq(last) - freq(last - 1))));
}

} // namespace

bool GroupDelayLinear(std::span<const TPolar> source, std::span<TPolar> destination, double fs,
                      double fStart, double fEnd, std::int32_t n) {
    if (!(fs > 0) || n <= 0) {
        ReportError("GD Normal");
        return false;
    }
    const double binWidth = fs / n;
    const auto size = static_cast<std::int64_t>(std::min(source.size(), destination.size()));
    // With fs = 48000, n = 4800, fStart = 100 and fEnd = 20000 the bins are 10 Hz wide, kStart is
    // 10 and kEnd 2000. Bins 0 to 8 get -200, bins 9 and 10 the value of centre 10, and the last
    // centre is 1998, repeated in bin 1999.
    const auto kStart = static_cast<std::int64_t>(std::nearbyint(fStart / binWidth));
    const auto kEnd = std::min(static_cast<std::int64_t>(std::nearbyint(fEnd / binWidth)), size);
    // A centre needs a bin on each side, so bin 0 cannot be one.
    const std::int64_t c0 = std::max<std::int64_t>(kStart, 1);

    for (std::int64_t k = 0; k <= std::min(kStart - 2, size - 1); ++k)
        destination[std::size_t(k)].mag = -200.0;
    if (c0 + 1 >= size) return true;

    const auto value = [&](std::int64_t c) {
        const auto i = static_cast<std::size_t>(c);
        const double before = source[i - 1].phase;
        return TPolar{source[i].mag,
                      (before - phaseNear(source[i + 1].phase, before)) / (2 * kTwoPi * binWidth)};
    };
    // The values are formed before the bins are written, as source and destination may be one.
    TPolar last = value(c0);
    std::int64_t written = c0;
    destination[std::size_t(c0 - 1)] = last;
    for (std::int64_t b = c0 + 1; b <= kEnd - 2; ++b) {
        // Writing lags one centre behind: value(b) still reads bin b - 1, which is overwritten
        // only on the next line.
        const TPolar next = value(b);
        destination[std::size_t(written)] = last;
        last = next;
        written = b;
    }
    destination[std::size_t(written)] = last;
    if (written + 1 < size) destination[std::size_t(written + 1)] = last;
    return true;
}

bool GroupDelayTrace(std::span<const TTracePoint> source, std::span<TTracePoint> destination,
                     double fmax, double ownDelay) {
    if (source.empty() || !(source[0].freq > 0)) return false;
    const std::size_t size = std::min(source.size(), destination.size());
    for (std::size_t i = 0; i < size && source[i].mag < 0 && source[i].freq < fmax; ++i)
        destination[i] = {source[i].freq, source[i].mag, kNoGroupDelay};

    const auto inside = [&](std::size_t i) { return source[i].freq > 0 && source[i].freq < fmax; };
    std::size_t i = 0;
    while (i < size && inside(i)) {
        std::size_t run = 0;
        while (i + run < size && inside(i + run) && source[i + run].mag > 0)
            ++run;
        if (run < 2) {
            ++i;
            continue;
        }
        // The curve's own delay comes out of the phase before the differences and back into
        // them after: what is left turns slowly enough for the widest steps of the grid.
        runGroupDelay(
            i, run,
            [&](std::size_t k) {
                // A delay turns the phase by -2πf·delay, so adding that angle back cancels it, and
                // the remainder brings the sum into -π to π for the single-turn wrap. Without
                // this, 2.5 ms over a 375 Hz step is 5.89 rad, wraps to -0.39 and would read as
                // -0.17 ms.
                return ownDelay == 0.0
                           ? source[k].phase
                           : std::remainder(source[k].phase + kTwoPi * source[k].freq * ownDelay,
                                            kTwoPi);
            },
            [&](std::size_t k) { return source[k].freq; },
            [&](std::size_t k, double g) {
                destination[k] = {source[k].freq, source[k].mag, g + ownDelay};
            });
        i += run;
    }
    if (i < size) {
        const TTracePoint end = source[i];
        destination[i] = end;
        // The scan stopped here, so a frequency below fmax can only be one that is not above 0.
        if (end.freq < fmax) destination[i].freq = 2 * fmax;
    }
    return true;
}

bool GroupDelayBands(std::span<TTransferPoint> points, std::int32_t highIndex,
                     std::span<const double, 16> thresholds, double fmax) {
    if (points.empty() || !(points[0].freq > 0)) return false;
    if (highIndex < 0) return true;
    const std::size_t size = points.size();
    const std::size_t bound = std::min(size, std::size_t(highIndex));
    // A count of 3 is tested against thresholds[2], a count of 40 against thresholds[15]; the
    // comparison is strict.
    const auto passes = [&](std::size_t k, std::int32_t count) {
        const std::int32_t m = std::min(count, std::int32_t{16});
        return m >= 1 && points[k].coherence > thresholds[std::size_t(m - 1)];
    };

    std::size_t i = 0;
    while (i < size && i <= std::size_t(highIndex) && points[i].freq < fmax) {
        std::size_t run = 0;
        if (i < bound && passes(i, points[i].valid != 0 ? 16 : points[i].count)) {
            run = 1;
            while (i + run < bound && passes(i + run, points[i + run].count))
                ++run;
        }
        if (run < 2) {
            // The point that ended a run is tested again here as a possible first point, where its
            // valid flag can admit it.
            ++i;
            continue;
        }
        runGroupDelay(
            i, run, [&](std::size_t k) { return points[k].phase; },
            [&](std::size_t k) { return points[k].freq; },
            [&](std::size_t k, double g) { points[k].phase = g; });
        // Skipping the whole run keeps the delays just stored in the phase fields from being read
        // as phases.
        i += run;
    }
    return true;
}

// Delay 1200 and EvalDelay 960 at 48000 samples per second give 5 ms. The 0.0 returned for an
// unusable header makes GroupDelayTrace use the phases as stored, whereas a non-finite delay would
// spoil every point.
double CurveOwnDelay(const TMessInfo& header) {
    if (header.SampleRate <= 0 || header.Delay == kNoDelay) return 0.0;
    const double delay =
        (static_cast<double>(header.Delay) - static_cast<double>(header.EvalDelay)) /
        header.SampleRate;
    return std::isfinite(delay) ? delay : 0.0;
}

} // namespace quorvel
