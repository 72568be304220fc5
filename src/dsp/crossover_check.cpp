#include "dsp/crossover_check.h"

#include "core/error_log.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "dsp/group_delay.h"
#include "dsp/smoothing.h"
#include "platform/number_format.h"
#include "platform/sync/waitable_object.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorvel {
namespace {

constexpr platform::TimeoutMs kDrawLockWait = 1000;

std::vector<TTracePoint> smoothed(std::span<const TTracePoint> points, const TMessInfo& h) {
    std::vector<TTracePoint> out(points.size());
    int peak = 0;
    double value = 0.0, average = 0.0;
    SmoothTraceMagnitude(peak, value, average, points, out, h.SampleRate, std::max(0, h.Smoothing),
                         h.LowerFrequencyLimit);
    return out;
}

double reference(const TMessInfo& h) {
    return h.Calibrated != 0 ? 1.0 : h.ZeroRef;
}

// The straight line through two points, at f.
double line(double f1, double v1, double f2, double v2, double f) {
    return f2 == f1 ? v1 : v1 + (v2 - v1) * (f - f1) / (f2 - f1);
}

// The group delay (µs) of a curve at fx from its values at the two points around the crossing,
// plus the curve's delay; nothing on a lock time-out (logged with `timeoutText`).
std::optional<double> groupDelayAt(const CrossoverCurve& c, double f1, double f2, double fx,
                                   const char* timeoutText) {
    platform::Mutex* lock = TraceDrawMutex();
    if (lock && !platform::WaitForSingle(*lock, kDrawLockWait).Acquired()) {
        ReportError(timeoutText);
        return std::nullopt;
    }
    std::optional<double> result;
    try {
        const double fs = c.header.SampleRate;
        std::vector<TTracePoint> delay(c.points.size());
        if (GroupDelayTrace(c.points, delay, fs / 2.0)) {
            const std::vector<TTracePoint> s = smoothed(delay, c.header);
            const auto at = [&](double f) {
                for (const TTracePoint& p : s)
                    if (p.freq >= f) return p.phase * 1e6;
                return 0.0;
            };
            result = line(f1, at(f1), f2, at(f2), fx) + 1e6 * c.header.EvalDelay / fs;
        }
    } catch (...) {
        ReportError("X-Check failed");
    }
    if (lock) lock->Release();
    return result;
}

} // namespace

CrossoverResult CheckCrossover(const CrossoverCurve& curve1, const CrossoverCurve& curve2,
                               double startFrequency) {
    CrossoverResult r;
    r.label1 = LanguageText(600);
    try {
        const std::vector<TTracePoint> a = smoothed(curve1.points, curve1.header);
        const std::vector<TTracePoint> b = smoothed(curve2.points, curve2.header);
        const double r1 = reference(curve1.header), r2 = reference(curve2.header);
        const double half = curve1.header.SampleRate / 2.0;
        const double start = std::max(
            {curve1.header.LowerFrequencyLimit, curve2.header.LowerFrequencyLimit, startFrequency});
        const std::size_t n = std::min(a.size(), b.size());
        const auto below = [&](std::size_t i) { return a[i].freq > 0.0 && a[i].freq < half; };
        std::size_t i = 0;
        while (i < n && below(i) && a[i].freq < start)
            ++i;
        // The first points of both with a level.
        while (i < n && below(i) && !(a[i].mag > 0.0 && b[i].mag > 0.0))
            ++i;
        if (i >= n || !below(i)) return r;
        TTracePoint p1 = a[i], p2 = b[i];
        const auto level = [](const TTracePoint& p, double ref) { return p.mag / ref; };
        if (!(r1 != 0.0 && r2 != 0.0)) return r;
        const bool above = level(p2, r2) < level(p1, r1); // curve 1 starts above
        std::optional<std::size_t> flip;
        for (++i; i < n && below(i); ++i) {
            const bool v1 = a[i].mag > 0.0, v2 = b[i].mag > 0.0;
            if (!v1 && !v2) continue;
            const double l1 = level(v1 ? a[i] : p1, r1), l2 = level(v2 ? b[i] : p2, r2);
            if ((l1 > l2) != above) {
                flip = i;
                break;
            }
            if (v1) p1 = a[i];
            if (v2) p2 = b[i];
        }
        if (!flip) return r;
        // The next points: the flipping ones, or the following ones with a level.
        const auto next = [&](const std::vector<TTracePoint>& c) -> std::optional<TTracePoint> {
            for (std::size_t k = *flip; k < n && c[k].freq > 0.0 && c[k].freq < half; ++k)
                if (c[k].mag > 0.0) return c[k];
            return std::nullopt;
        };
        const auto q1 = next(a), q2 = next(b);
        if (!q1 || !q2) return r;
        const double k1 = (level(*q1, r1) - level(p1, r1)) / (q1->freq - p1.freq);
        const double k2 = (level(*q2, r2) - level(p2, r2)) / (q2->freq - p2.freq);
        if (!std::isfinite(k1) || !std::isfinite(k2) || k1 == k2) return r;
        const double c1 = level(p1, r1) - k1 * p1.freq, c2 = level(p2, r2) - k2 * p2.freq;
        const double fx = (c2 - c1) / (k1 - k2);
        if (!(fx > 0.0)) return r;
        const double phi1 = line(p1.freq, p1.phase, q1->freq, q1->phase, fx);
        const double phi2 = line(p2.freq, p2.phase, q2->freq, q2->phase, fx);
        r.crossed = true;
        r.frequency = fx;
        r.phaseDifference = phi2 - phi1;
        const double fs1 = curve1.header.SampleRate, fs2 = curve2.header.SampleRate;
        r.timeDifferenceMs = 500.0 * r.phaseDifference / (std::numbers::pi * fx) +
                             (fs2 > 0 ? 1000.0 * curve2.header.EvalDelay / fs2 : 0.0) -
                             (fs1 > 0 ? 1000.0 * curve1.header.EvalDelay / fs1 : 0.0);
        r.label1 = LanguageText(822) + ": " + FormatFrequencyShort(fx);
        r.label2 = LanguageText(823) + ": " +
                   platform::FormatFixed(r.phaseDifference * 180.0 / std::numbers::pi, 15, 2) +
                   "°, " + platform::FormatFixed(r.timeDifferenceMs, 15, 2) + LanguageText(792);
        r.groupDelay1Us = groupDelayAt(curve1, p1.freq, q1->freq, fx, "TO AutoCross 234");
        r.groupDelay2Us = groupDelayAt(curve2, p2.freq, q2->freq, fx, "TO AutoCross 260");
        if (r.groupDelay1Us)
            r.label3 = curve1.name + FormatMicroseconds(platform::Round(*r.groupDelay1Us));
        if (r.groupDelay2Us)
            r.label4 = curve2.name + FormatMicroseconds(platform::Round(*r.groupDelay2Us));
        if (r.groupDelay1Us && r.groupDelay2Us)
            r.label5 = LanguageText(824) + ":" +
                       FormatMicroseconds(platform::Round(*r.groupDelay2Us - *r.groupDelay1Us));
    } catch (...) {
        ReportError("X-Check failed");
        r = CrossoverResult{};
        r.label1 = LanguageText(600);
    }
    return r;
}

} // namespace quorvel
