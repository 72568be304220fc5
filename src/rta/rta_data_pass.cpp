/*
 * Turns copies of the live tables into what the window draws: magnitudes and phases per line,
 * pixel runs, band levels, ohms and dot positions. The inputs arrive as spans, plain values or
 * callbacks and the results go back by value or through an output argument, so no function here
 * takes a lock of the analyser. Missing values travel as marker numbers, which each step must test
 * before it calculates with them. The one state kept between calls is the cache of band reference
 * powers, behind its own mutex.
 */
#include "rta/rta_data_pass.h"

#include "dsp/fft_wrappers.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>

namespace quorvel {
namespace {

// Both markers lie outside real data: a linear magnitude is not negative and a wrapped phase stays
// within -pi..pi. They are compared exactly, so they must be passed on unchanged.
constexpr double kNoMagnitude = -200.0;
constexpr double kNoPhase = -9999.0;

// Whole turns are removed until the angle lies in -pi..pi, both ends included: 3.5 becomes 3.5 -
// 6.283 = -2.783.
double WrapPhase(double p) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    while (p > std::numbers::pi)
        p -= kTwoPi;
    while (p < -std::numbers::pi)
        p += kTwoPi;
    return p;
}

} // namespace

void BuildTransferDisplay(std::span<const TLiveTransferLine, kLiveLines> lines,
                          std::int32_t averagingMode, double fs, const LineCorrection* correction,
                          TransferDisplay& out) {
    const bool complex = averagingMode == 1;
    out.hasPhase = complex;
    // The line is divided by the microphone's magnitude relative to the reference: m = 2 with
    // reference 1 and c.mag 0.5 gives 4. The phase marker is left alone, because subtracting from
    // it and wrapping would turn it into a plausible angle.
    const auto corrected = [&](int i, double& m, double& phase) {
        if (!correction || static_cast<std::size_t>(i) >= correction->points.size()) return;
        const TPolar& c = correction->points[static_cast<std::size_t>(i)];
        if (!(c.mag > 0.0)) return; // this point has no usable correction
        m = m * correction->referenceMagnitude / c.mag;
        if (phase != kNoPhase) phase = WrapPhase(phase - c.phase);
    };
    for (int i = 0; i < kLiveLines; ++i) {
        const TLiveTransferLine& l = lines[static_cast<std::size_t>(i)];
        TTransferPoint& p = out.points[static_cast<std::size_t>(i)];
        p.freq = l.freq;
        p.valid = l.ringFull;
        p.count = l.count;
        p.coherence = l.coherence;
        out.newest[static_cast<std::size_t>(i)] = {l.currentMag, l.currentPhase};
        if (complex) {
            // Lines from half the sample rate upwards get no value. The negated comparison also
            // catches a frequency that is not a number.
            if (!(l.freq < fs / 2.0)) {
                p.magDb = kNoMagnitude;
                p.phase = kNoPhase;
                continue;
            }
            p.coherence = std::min(p.coherence, 1.0);
            // A single average yields a coherence of 1 however noisy the signal is, so at least
            // two averages or a full ring are needed before the line counts as measured.
            const bool valid =
                l.value1 != kNoMagnitude && p.coherence >= 0.0 && (p.count >= 2 || p.valid != 0);
            if (!valid) {
                p.magDb = kNoMagnitude;
                p.phase = kNoPhase;
                p.coherence = kNoCoherence;
                continue;
            }
            const TComplex h{l.value1, l.value2};
            double m = ComplexAbs(h);
            double phase = ComplexPhase(h);
            corrected(i, m, phase);
            // A zero magnitude has no level, so the line loses its magnitude and coherence while
            // its phase is still handed over.
            if (!(m > 0.0)) {
                p.magDb = kNoMagnitude;
                p.coherence = kNoCoherence;
            } else {
                p.magDb = m;
            }
            p.phase = phase;
            // A full ring is reported as 64 averages, whatever the line's own counter says.
            if (p.valid) p.count = 64;
        } else {
            // In magnitude averaging value1 is already the magnitude and value2 is not read. One
            // average is enough here, as no coherence has to be judged.
            if (p.count < 1) {
                p.count = 0;
                p.magDb = kNoMagnitude;
            } else {
                double m = l.value1;
                double phase = kNoPhase;
                corrected(i, m, phase);
                p.magDb = m;
                p.count = std::max(p.count, 1);
            }
            p.phase = kNoPhase;
            // This value lies above 1, so CoherenceRuns treats the point as a gap and draws no
            // coherence in this mode.
            p.coherence = kMagnitudeOnlyCoherence;
        }
    }
    // The closing point is moved to the sample rate after the loop, so the half-rate test above
    // still saw the frequency from the table.
    out.points[kLiveLines - 1].freq = fs;
}

std::vector<PixelRun> CoherenceRuns(std::span<const TTransferPoint> points, double fLow,
                                    double fHigh, const CurveAxis& axis, double pixels) {
    std::vector<PixelRun> runs;
    if (!(fLow > 0.0)) return runs;
    const std::int32_t bottom = static_cast<std::int32_t>(platform::Round(pixels));
    PixelRun run;
    for (const TTransferPoint& p : points) {
        // Points outside the range are skipped without ending a run; only a coherence outside 0..1
        // breaks the trace.
        if (!(p.freq > fLow && p.freq < fHigh)) continue;
        if (p.coherence < 0.0 || p.coherence > 1.0) {
            if (!run.empty()) runs.push_back(std::move(run));
            run.clear();
            continue;
        }
        // With 200 pixels a coherence of 0.75 gives y = 50, and 1.0 gives 0, which is raised to 1.
        // The inner min keeps the clamp's lower bound from exceeding the upper one when the pane
        // has no height.
        std::int32_t y = static_cast<std::int32_t>(platform::Round((1.0 - p.coherence) * pixels));
        y = std::clamp(y, std::min(1, bottom), bottom);
        run.emplace_back(axis.X(p.freq), y);
    }
    if (!run.empty()) runs.push_back(std::move(run));
    return runs;
}

double BandReferenceValue(WindowType shape) {
    static std::mutex lock;
    static std::map<WindowType, double> cache;
    // The lock is held through the calculation, so a second caller waits and then finds the cached
    // value instead of computing it again.
    std::lock_guard guard(lock);
    if (auto it = cache.find(shape); it != cache.end()) return it->second;
    constexpr int kOffsets = 8;
    constexpr double kBin = 1000.0;
    std::vector<double> x(kLiveBlock), m(kLiveBlock / 2);
    double total = 0.0;
    int taken = 0;
    for (int o = 0; o < kOffsets; ++o) {
        // The eight sines lie at 1000.0625, 1000.1875 and so on up to 1000.9375 lines, evenly
        // spread between two neighbours, so the mean does not favour either a sine on a line or
        // one between lines.
        const double f = (kBin + (o + 0.5) / kOffsets) / kLiveBlock;
        for (int n = 0; n < kLiveBlock; ++n)
            x[static_cast<std::size_t>(n)] = std::sin(2.0 * std::numbers::pi * f * n);
        ApplyWindow(x, shape, false, 1, kLiveBlock);
        // The NaN fill reveals a transform that wrote nothing: m[1] is then still NaN and this
        // offset is left out of the mean.
        std::fill(m.begin(), m.end(), std::numeric_limits<double>::quiet_NaN());
        FftMagnitude(x, m, static_cast<std::uint16_t>(kLiveBlock));
        if (std::isnan(m[1])) continue;
        double sum = 0.0;
        for (std::size_t i = 1; i < m.size(); ++i)
            sum += m[i] * m[i];
        total += sum;
        ++taken;
    }
    if (taken == 0) return 1.0; // not cached: the transform did not run
    const double value = total / taken;
    cache[shape] = value;
    return value;
}

std::vector<BandLevel> ComputeBandLevels(const BandLevelArgs& a,
                                         const std::function<double(int, int)>& value,
                                         const std::function<double(int, int)>& weight) {
    std::vector<BandLevel> out(static_cast<std::size_t>(std::max(a.bandCount, 1)));
    if (a.counter < 1 || a.bandCount < 2 || !(a.reference > 0.0)) return out;
    // Only filled slots are averaged: with 16 averages a counter of 5 gives n = 5, while a counter
    // of 20 or a full ring gives 16.
    const int n =
        std::min((a.counter > a.averages || a.full) ? a.averages : a.counter, kMaxBandSlots);
    for (int k = 1; k < a.bandCount; ++k) {
        double mean = 0.0, peak = 0.0;
        if (n >= 2) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j) {
                // Slots are read backwards from the newest. With a counter of 3 they are 2, 1, 0
                // and then -1, which wraps to 63.
                int slot = a.counter - 1 - j;
                if (slot < 0) slot += kMaxBandSlots;
                const double v = value(slot, k);
                sum += v;
                peak = j == 0 ? v : std::max(peak, v);
            }
            mean = sum / n;
        } else {
            mean = peak = value(a.counter - 1, k);
        }
        BandLevel& b = out[static_cast<std::size_t>(k)];
        b.mean = mean;
        // The logarithm needs a positive mean. A mean of 100 times the reference reads 20 dB
        // before offset and weights; a band without energy gets noValue with neither added.
        if (mean > 0.0) {
            double w = weight(k, 0); // correction
            if (a.weighting == 2) w += weight(k, 2);
            if (a.weighting == 1) w += weight(k, 1);
            // Band values are powers.
            b.level = 10.0 * std::log10(mean / a.reference) + a.offsetDb + w;
            b.peakLevel =
                peak > 0.0 ? 10.0 * std::log10(peak / a.reference) + a.offsetDb + w : b.level;
        } else {
            b.level = b.peakLevel = a.noValue;
        }
    }
    return out;
}

std::pair<double, double> LineImpedance(std::span<const TComplex> a, std::span<const TComplex> b,
                                        double resistance) {
    double re = 0.0, im = 0.0;
    int count = 0;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t j = 0; j < n; ++j) {
        const TComplex d = ComplexSub(a[j], b[j]);
        // Equal inputs mean no voltage across the resistor and would divide by zero, so the slot
        // is dropped and not counted. For a = 2, b = 1 and R = 10 the difference is 1 and Z is 10
        // ohms.
        if (!(d.re * d.re + d.im * d.im > 0.0)) continue;
        const TComplex z = ComplexMul(ComplexDiv(b[j], d), TComplex{resistance, 0.0});
        re += z.re;
        im += z.im;
        ++count;
    }
    if (count == 0) return {-200.0, -9999.0};
    const TComplex z{re / count, im / count};
    return {ComplexAbs(z), ComplexPhase(z)};
}

std::optional<std::int32_t> PhaseDotY(double phase, std::int32_t displayMode, double top,
                                      double height, std::int32_t rotation, bool inverted) {
    // The limit separates the -9999 marker from real phases without requiring an exact match.
    if (!(phase > -100.0)) return std::nullopt;
    constexpr double pi = std::numbers::pi;
    double p = phase + rotation * pi / 4.0 + (displayMode == 2 ? pi : 0.0);
    while (p > pi)
        p -= 2.0 * pi;
    while (p < -pi)
        p += 2.0 * pi;
    // A full turn spans the pane. With top 10 and height 200 a phase of pi/2 gives an offset of
    // 50, so y is 60, or 160 when inverted.
    const double offset = p * height / (2.0 * pi);
    return static_cast<std::int32_t>(
        platform::Round(top + height / 2.0 + (inverted ? offset : -offset)));
}

} // namespace quorvel
