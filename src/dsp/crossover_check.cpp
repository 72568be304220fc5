#include "dsp/crossover_check.h"

#include "core/error_log.h"
#include "core/program_constants.h"
#include "dsp/group_delay.h"
#include "dsp/smoothing.h"
#include "platform/number_format.h"
#include "platform/sync/mutex.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorvel {

namespace {

constexpr std::size_t kPoints = 310;

struct Curve {
    std::vector<TTracePoint> points;
    double r = 1.0;          // the level that reads as 1
    double fs = 0.0;         // sample rate
    double delaySamples = 0; // the header's delay (none: 0)
    double lower = 0.0;
};

Curve prepare(std::span<const TTracePoint> source, const TMessInfo& h) {
    Curve c;
    c.fs = h.SampleRate;
    c.lower = h.LowerFrequencyLimit;
    // A calibrated curve reads as it is; a reference of 0 is no reference.
    c.r = h.Calibrated != 0 || h.ZeroRef == 0.0 ? 1.0 : h.ZeroRef;
    c.delaySamples = h.EvalDelay == kNoDelay ? 0.0 : h.EvalDelay;
    c.points.assign(std::max(kPoints, source.size()), TTracePoint{});
    int peak = 0;
    double peakValue = 0, average = 0;
    SmoothTraceMagnitude(peak, peakValue, average, source, c.points, c.fs,
                         SmoothingIdToFraction(h.Smoothing), c.lower);
    return c;
}

bool valid(const Curve& c, std::size_t i) {
    return i < c.points.size() && c.points[i].freq > 0 && c.points[i].freq < c.fs / 2 &&
           c.points[i].mag > 0;
}
bool inside(const Curve& c, std::size_t i) {
    return i < c.points.size() && c.points[i].freq > 0 && c.points[i].freq < c.fs / 2;
}
double level(const Curve& c, std::size_t i) {
    return c.points[i].mag / c.r;
}
// Value of the straight line through (f0, v0) and (f1, v1) at f.
double along(double f0, double v0, double f1, double v1, double f) {
    return f1 == f0 ? v0 : v0 + (v1 - v0) * (f - f0) / (f1 - f0);
}
// The next index after i with a valid point.
std::optional<std::size_t> nextValid(const Curve& c, std::size_t i) {
    for (std::size_t k = i + 1; inside(c, k); ++k)
        if (valid(c, k)) return k;
    return std::nullopt;
}

// The group delay (s) of the straight phase line between two points of a curve.
double pairGroupDelay(const TTracePoint& a, const TTracePoint& b) {
    double step = a.phase - b.phase;
    for (double candidate : {step - 2 * std::numbers::pi, step + 2 * std::numbers::pi})
        if (std::abs(candidate) < std::abs(step)) step = candidate;
    return step / (2 * std::numbers::pi * (b.freq - a.freq));
}

// The group delay of a curve (µs) at f between its valid points p and q around the crossing:
// the line through the smoothed group delays at p and q. A live curve has points without a
// value between its valid ones; where p or q has no group delay of its own (a valid point
// alone between them), the delay is the one of the phase line from p to q. Empty when the
// group delay could not be formed.
std::optional<double> groupDelayAt(const Curve& c, std::size_t p, std::size_t q, double f,
                                   double fmin, double a, const char* timeoutTag) {
    platform::Mutex* lock = TraceDrawMutex();
    if (lock && !platform::WaitForSingle(*lock, 1000).Acquired()) {
        ReportError(timeoutTag);
        return std::nullopt;
    }
    // The points that get no group delay stay in the curve, without a value, so that the curve
    // goes on past them.
    std::vector<TTracePoint> gd(c.points.size()), smoothed(c.points.size());
    for (std::size_t i = 0; i < gd.size(); ++i)
        gd[i] = {c.points[i].freq, -1.0, kNoGroupDelay};
    const bool ok = GroupDelayTrace(c.points, gd, c.fs / 2);
    int peak = 0;
    double peakValue = 0, average = 0;
    if (ok) SmoothTraceMagnitude(peak, peakValue, average, gd, smoothed, c.fs, a, fmin);
    if (lock) lock->Release();
    if (!ok) return std::nullopt;
    const auto has = [&](std::size_t i) {
        return i < smoothed.size() && smoothed[i].mag > 0 && smoothed[i].phase != kNoGroupDelay &&
               smoothed[i].freq == c.points[i].freq;
    };
    if (!has(p) || !has(q)) return pairGroupDelay(c.points[p], c.points[q]) * 1e6;
    const auto us = [&](std::size_t i) { return smoothed[i].phase * 1e6; };
    return along(c.points[p].freq, us(p), c.points[q].freq, us(q), f);
}

} // namespace

std::optional<CrossoverResult> CheckCrossover(std::span<const TTracePoint> curve1,
                                              const TMessInfo& header1,
                                              std::span<const TTracePoint> curve2,
                                              const TMessInfo& header2, double lowest,
                                              CrossoverProblem* problem) {
    const auto fail = [&](CrossoverProblem why) -> std::optional<CrossoverResult> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    if (problem) *problem = CrossoverProblem::None;
    // The walk goes through both curves in step: they must lie on one grid.
    if (header1.SampleRate != header2.SampleRate || header1.SampleRate <= 0)
        return fail(CrossoverProblem::SampleRates);
    const Curve c1 = prepare(curve1, header1);
    const Curve c2 = prepare(curve2, header2);

    const double start = std::max({c1.lower, c2.lower, lowest});
    std::size_t i1 = 0, i2 = 0;
    while (i1 < c1.points.size() && c1.points[i1].freq > 0 && c1.points[i1].freq < start)
        ++i1;
    while (i2 < c2.points.size() && c2.points[i2].freq > 0 && c2.points[i2].freq < start)
        ++i2;

    // The first point of each with a level.
    std::optional<std::size_t> p1, p2;
    while (inside(c1, i1) && inside(c2, i2) && !(p1 && p2)) {
        if (!p1 && valid(c1, i1)) p1 = i1;
        if (!p2 && valid(c2, i2)) p2 = i2;
        ++i1;
        ++i2;
    }
    if (!p1 || !p2) return fail(CrossoverProblem::NoCrossing);
    const bool above1 = level(c2, *p2) < level(c1, *p1);

    // On until the order of the two levels flips.
    std::optional<std::size_t> q1, q2;
    for (; inside(c1, i1) && inside(c2, i2); ++i1, ++i2) {
        const bool v1 = valid(c1, i1), v2 = valid(c2, i2);
        if (!v1 && !v2) continue;
        const double l1 = v1 ? level(c1, i1) : level(c1, *p1);
        const double l2 = v2 ? level(c2, i2) : level(c2, *p2);
        if ((l2 < l1) != above1) {
            q1 = v1 ? std::optional(i1) : nextValid(c1, i1);
            q2 = v2 ? std::optional(i2) : nextValid(c2, i2);
            break;
        }
        if (v1) p1 = i1;
        if (v2) p2 = i2;
    }
    if (!q1 || !q2) return fail(CrossoverProblem::NoCrossing);

    // The two straight lines of level over frequency, and where they meet.
    const TTracePoint a1 = c1.points[*p1], b1 = c1.points[*q1];
    const TTracePoint a2 = c2.points[*p2], b2 = c2.points[*q2];
    const double s1 = (b1.mag - a1.mag) / c1.r / (b1.freq - a1.freq);
    const double s2 = (b2.mag - a2.mag) / c2.r / (b2.freq - a2.freq);
    if (!(std::isfinite(s1) && std::isfinite(s2)) || s1 == s2)
        return fail(CrossoverProblem::NoCrossing);
    // a1/r1 + s1 (f − f1) = a2/r2 + s2 (f − f2)
    const double fx = (a2.mag / c2.r - a1.mag / c1.r + s1 * a1.freq - s2 * a2.freq) / (s1 - s2);
    if (!(fx > 0) || !std::isfinite(fx)) return fail(CrossoverProblem::NoCrossing);

    CrossoverResult r;
    r.frequency = fx;
    const double phi1 = along(a1.freq, a1.phase, b1.freq, b1.phase, fx);
    const double phi2 = along(a2.freq, a2.phase, b2.freq, b2.phase, fx);
    r.phaseDifference = phi2 - phi1;
    r.timeDifferenceMs = 500.0 * r.phaseDifference / (std::numbers::pi * fx) +
                         1000.0 * c2.delaySamples / c2.fs - 1000.0 * c1.delaySamples / c1.fs;
    const auto tau1 = groupDelayAt(c1, *p1, *q1, fx, c1.lower,
                                   SmoothingIdToFraction(header1.Smoothing), "TO AutoCross 234");
    const auto tau2 = groupDelayAt(c2, *p2, *q2, fx, c2.lower,
                                   SmoothingIdToFraction(header2.Smoothing), "TO AutoCross 260");
    if (tau1) r.groupDelay1Us = *tau1 + 1e6 * c1.delaySamples / c1.fs;
    if (tau2) r.groupDelay2Us = *tau2 + 1e6 * c2.delaySamples / c2.fs;
    return r;
}

std::string CrossoverPhaseText(const CrossoverResult& r, const std::string& ms) {
    return platform::FormatFixed(r.phaseDifference * 180.0 / std::numbers::pi, 15, 2) + "°, " +
           platform::FormatFixed(r.timeDifferenceMs, 15, 2) + ms;
}

} // namespace quorvel
