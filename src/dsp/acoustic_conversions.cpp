/*
 * Converts between descriptions of a frequency band, turns delays and frequencies into lengths,
 * and reads phase and group delay off a measured transfer function. The octave and edge
 * conversions rest on band edges that lie geometrically around the centre. The length functions
 * read the unit setting at each call, so their results follow a change of it at once. The two
 * phase functions walk the lines in order, pass over those with too little coherence and rely on
 * rising frequencies.
 */
#include "dsp/acoustic_conversions.h"

#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/program_constants.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kNoGroupDelay = 999.0;
constexpr std::int32_t kMaxThresholdCount = 16;

bool metricUnits() {
    return GlobalSettings().Reg.ISO;
}

double inUnits(double metres) {
    return metricUnits() ? metres : MetresToFeet(metres);
}

// |log2(f2/f1)| of the edges with f2 - f1 = d and f1·f2 = fc².
double octavesOfWidth(double fc, double d) {
    // (f1 + f2)² = d² + 4·fc², so e is the sum of the edges and e - d and e + d are twice each
    // edge. For fc = 1000 and d = 1500, e is 2500 and the ratio 1000 / 4000 gives 2 octaves.
    const double e = std::sqrt(d * d + 4.0 * fc * fc);
    return std::abs(std::log2((e - d) / (e + d)));
}

// The test of n comes first, since a line without averages would index entry -1. Callers cap n at
// kMaxThresholdCount.
bool passes(const TTransferPoint& line, std::int32_t n, const CoherenceThresholds& thresholds) {
    return n >= 1 && line.coherence > thresholds[static_cast<std::size_t>(n - 1)];
}

} // namespace

// One octave gives 1.414 / 1 = 1.414, two give 2 / 3 = 0.667. QToBandwidth is the inverse: Q =
// 0.667 leads back to 2 octaves around any centre.
double BandwidthToQ(double octaves) {
    if (octaves <= 0.0) return -1.0;
    return std::exp2(octaves / 2.0) / (std::exp2(octaves) - 1.0);
}

double QToBandwidth(double fc, double q) {
    if (q <= 0.0 || fc <= 0.0) return -1.0;
    return octavesOfWidth(fc, fc / q);
}

double BandwidthHzToOctaves(double fc, double bw) {
    if (bw <= 0.0 || fc <= 0.0) return -1.0;
    return octavesOfWidth(fc, bw);
}

double QToRelativeBandwidth(double q) {
    return q <= 0.0 ? 1.0 : 1.0 / q;
}

double RelativeBandwidthToQ(double relative) {
    return relative <= 0.0 ? 1.0 : 1.0 / relative;
}

double BandwidthHzToQ(double fc, double bw) {
    return bw <= 0.0 ? -1.0 : fc / bw;
}

double QToBandwidthHz(double fc, double q) {
    return q <= 0.0 ? 1.0 : fc / q;
}

// The edges may come in either order.
void EdgesToCentreAndBandwidth(double f1, double f2, double& fc, double& bw) {
    if (f1 <= 0.0 || f2 <= 0.0) {
        bw = -1.0;
        return;
    }
    fc = std::sqrt(f1 * f2);
    bw = std::abs(f2 - f1);
}

// For f1 = 500 and fc = 1000, f2 is 2000 and bw 1500. The given edge may also be the upper one; f2
// is then the lower.
void EdgeAndCentreToBandwidth(double f1, double fc, double& f2, double& bw) {
    if (f1 <= 0.0) {
        bw = -1.0;
        return;
    }
    f2 = fc * fc / f1;
    bw = f2 <= 0.0 ? -1.0 : std::abs(f2 - f1);
}

// At a speed of 343 m/s, 10 ms gives 3.43 m.
double DelayMsToDistance(double ms) {
    return inUnits(ms / 1000.0 * GetSpeedOfSound());
}

std::string FormatDelayAsDistance(double ms) {
    return platform::FormatNumber(DelayMsToDistance(ms), 6, 2) + (metricUnits() ? "m" : "ft");
}

double WavelengthOfFrequency(double f) {
    if (f <= 0.0) return inUnits(-1.0);
    // At 20 °C the speed is 331.3 + 12 = 343.3 m/s, so 343.3 Hz has a wavelength of 1 m.
    return inUnits((331.3 + 0.6 * GetTemperature()) / f);
}

std::string FormatWavelength(double f) {
    const double lambda = WavelengthOfFrequency(f);
    // Tests the sign rather than -1, because the invalid value has been converted too when feet
    // are set; the negated form also catches NaN.
    if (!(lambda > 0.0)) return "Error";
    if (!metricUnits()) return platform::FormatNumber(lambda, 6, 3) + "ft";
    if (lambda >= 1.0) return platform::FormatNumber(lambda, 5, 2) + "m";
    if (lambda < 0.1) return platform::FormatNumber(lambda * 1000.0, 5, 1) + "mm";
    return platform::FormatNumber(lambda * 100.0, 5, 1) + "cm";
}

double UnwrappedPhaseAt(std::span<const TTransferPoint> lines,
                        const CoherenceThresholds& thresholds, double f) {
    if (lines.empty()) return 0.0;
    // The first line sets the starting phase whatever its coherence; the threshold only decides
    // which later steps are added.
    double result = lines[0].phase;
    double prev = result;
    const std::size_t last = lines.size() - 1;
    for (std::size_t i = 0; i < last && lines[i].freq <= f; ++i) {
        const TTransferPoint& line = lines[i];
        const std::int32_t n =
            line.valid ? kMaxThresholdCount : std::min(line.count, kMaxThresholdCount);
        if (!passes(line, n, thresholds)) continue;
        // The branch of the phase nearest the previous one.
        double choice = line.phase;
        // From 3.0 to -3.0 the candidate -3.0 + 2π = 3.283 is nearer, so the step added is 0.283
        // and not -6.
        if (std::abs(prev - choice) >= std::abs(prev - (line.phase + kTwoPi)))
            choice = line.phase + kTwoPi;
        if (std::abs(prev - (line.phase - kTwoPi)) < std::abs(prev - choice))
            choice = line.phase - kTwoPi;
        result += choice - prev;
        // Keeps the phase as measured, not the chosen branch: the turns are already in result, and
        // one turn either way is then enough for the next line. A skipped line leaves prev alone,
        // so the next step spans the gap.
        prev = line.phase;
    }
    return result;
}

double GroupDelayAt(std::span<const TTransferPoint> lines, const CoherenceThresholds& thresholds,
                    std::int32_t halfWidth, double f) {
    if (lines.size() < 2) return kNoGroupDelay;
    const std::int64_t last = static_cast<std::int64_t>(lines.size()) - 1;
    std::int64_t i = 0;
    while (i < last && lines[static_cast<std::size_t>(i)].freq < f)
        ++i;
    if (i >= last) return kNoGroupDelay;
    // Pairs run from line k to k + 1 with hi excluded: for i = 10 and halfWidth = 2 they are 8-9,
    // 9-10, 10-11 and 11-12. A halfWidth of 0 leaves no pair and gives kNoGroupDelay.
    const std::int64_t lo = std::max<std::int64_t>(i - halfWidth, 0);
    const std::int64_t hi = std::min<std::int64_t>(i + halfWidth, last);
    double sum = 0.0;
    int count = 0;
    for (std::int64_t k = lo; k < hi; ++k) {
        const TTransferPoint& a = lines[static_cast<std::size_t>(k)];
        const TTransferPoint& b = lines[static_cast<std::size_t>(k + 1)];
        if (!passes(a, std::min(a.count, kMaxThresholdCount), thresholds) ||
            !passes(b, std::min(b.count, kMaxThresholdCount), thresholds))
            continue;
        // Lines of one frequency would divide by zero: such a pair says nothing.
        const double df = b.freq - a.freq;
        if (!(df > 0.0)) continue;
        // Takes the shorter way round the circle: a step of 5.9 becomes 5.9 - 2π = -0.383.
        double dphi = b.phase - a.phase;
        if (std::abs(dphi + kTwoPi) < std::abs(dphi))
            dphi += kTwoPi;
        else if (std::abs(dphi - kTwoPi) < std::abs(dphi))
            dphi -= kTwoPi;
        sum += dphi / df;
        ++count;
    }
    // A mean slope of 0.0628 radians per Hz gives 0.01 s. The sign is that of the slope: phase
    // rising with frequency gives a positive result.
    return count == 0 ? kNoGroupDelay : sum / (count * kTwoPi);
}

} // namespace quorvel
