#include "dsp/room_decay.h"

#include "core/error_log.h"
#include "platform/number_format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>

namespace quorvel {

namespace {

constexpr int kMaxNoiseRounds = 10;
constexpr double kSilentNoiseLevel = -80.0;
// The start of the decay: the first squared sample at 20 dB below the largest.
constexpr double kOnsetFraction = 0.01;
// The noise-crossing search: first intervals of 10 ms; then five intervals per 10 dB of decay;
// the noise taken from 10 dB of decay beyond the crossing point on, over at least the last tenth
// of the response; the late decay fitted from 20 dB down to 5 dB above the noise.
constexpr double kFirstInterval = 0.01;
constexpr double kIntervalsPer10dB = 5.0;
constexpr double kNoiseStartBelowCrossing = 10.0;
constexpr double kLateFitTop = 20.0;
constexpr double kLateFitBottom = 5.0;
constexpr double kFirstFitBottom = 10.0;
// The level of an interval without energy, far below any noise.
constexpr double kSilentDb = -3000.0;
// The ISO margin between the noise and the lower end of a decay fit.
constexpr double kFitNoiseMargin = 10.0;

int roundToInt(double value) {
    return static_cast<int>(platform::Round(value));
}

double toDb(double power) {
    return power > 0.0 ? 10.0 * std::log10(power) : kSilentDb;
}

// Sums of the energies from each sample to the end (one more entry, 0, for the end itself):
// every interval mean then costs two look-ups, and the small values of the tail are summed
// among themselves.
using EnergySums = std::vector<double>;

void sumsToTheEnd(std::span<const double> e, EnergySums& sums) {
    sums.resize(e.size() + 1);
    sums[e.size()] = 0.0;
    for (std::size_t k = e.size(); k-- > 0;)
        sums[k] = sums[k + 1] + e[k];
}

double meanOf(const EnergySums& sums, int from, int to) {
    return to > from ? (sums[from] - sums[to]) / (to - from) : 0.0;
}

// A straight line level = intercept + slope * sample, in dB and dB per sample.
struct DecayLine {
    double intercept = 0.0;
    double slope = 0.0;
    double SampleAt(double level) const { return (level - intercept) / slope; }
    double LevelAt(double sample) const { return intercept + slope * sample; }
};

// Mean energies of consecutive intervals of `width` samples from `start` on, as levels in dB at
// the intervals' centres; the least-squares line through those whose centre lies in [from, to]
// and, when `aboveDb` is given, that lie above it up to the first that does not. The line goes
// through the levels of the means less `noise` (the decay alone). Empty when fewer than two
// intervals take part or the line does not fall.
std::optional<DecayLine> fitIntervals(const EnergySums& e, int start, int width, double from,
                                      double to, double aboveDb, double noise = 0.0) {
    const int n = static_cast<int>(e.size()) - 1;
    long double sx = 0.0L, sy = 0.0L, sxx = 0.0L, sxy = 0.0L;
    int count = 0;
    for (int first = start; first + width <= n; first += width) {
        const double centre = first + (width - 1) / 2.0;
        if (centre < from) continue;
        if (centre > to) break;
        const double mean = meanOf(e, first, first + width);
        if (!(toDb(mean) > aboveDb)) break;
        const double level = toDb(mean - noise);
        sx += centre;
        sy += level;
        sxx += static_cast<long double>(centre) * centre;
        sxy += static_cast<long double>(centre) * level;
        ++count;
    }
    if (count < 2) return std::nullopt;
    const long double denominator = sxx - sx * sx / count;
    if (!(denominator > 0.0L)) return std::nullopt;
    const long double slope = (sxy - sx * sy / count) / denominator;
    if (!(slope < 0.0L)) return std::nullopt;
    return DecayLine{static_cast<double>((sy - slope * sx) / count), static_cast<double>(slope)};
}

// The centre of the first interval of `width` samples whose mean energy lies at or below
// `levelDb`, leaving out the interval that begins at `start`: that one holds the arrival of the
// sound, whose direct part stands far above the decay that follows. n when there is none.
double firstIntervalAtOrBelow(const EnergySums& e, int start, int width, double levelDb) {
    const int n = static_cast<int>(e.size()) - 1;
    for (int first = start + width; first + width <= n; first += width)
        if (!(toDb(meanOf(e, first, first + width)) > levelDb)) return first + (width - 1) / 2.0;
    return n;
}

// Where the decay of the energies `e` (relative to the peak) meets the background noise, after
// Lundeby, Vigran, Bietz and Vorländer (1995).
struct NoiseCrossing {
    double noise = 0.0;   // mean noise energy per sample
    int truncation = 0;   // the last sample to integrate
    DecayLine late;       // the late decay, for the energy beyond the truncation point
    bool hasLate = false; // false: nothing to add beyond the truncation point
};

NoiseCrossing findNoiseCrossing(const EnergySums& e, int start, int fs, int minimumWindow) {
    const int n = static_cast<int>(e.size()) - 1;
    NoiseCrossing result;
    result.truncation = n - 1;
    result.noise = meanOf(e, n - minimumWindow, n);
    if (!(result.noise > 0.0)) return result; // a silent end: no noise to cut off

    const int firstWidth = std::max(1, roundToInt(kFirstInterval * fs));
    std::optional<DecayLine> line =
        fitIntervals(e, start, firstWidth, start, n, toDb(result.noise) + kFirstFitBottom);
    if (!line) return result; // no decay above the noise
    double crossing = line->SampleAt(toDb(result.noise));

    const int latestNoiseStart = n - minimumWindow;
    for (int round = 0; round < kMaxNoiseRounds; ++round) {
        const double per10dB = 10.0 / -line->slope;
        const int width =
            std::clamp(roundToInt(per10dB / kIntervalsPer10dB), 1, std::max(1, (n - start) / 8));
        const double noiseStart =
            std::clamp(crossing + kNoiseStartBelowCrossing / -line->slope,
                       static_cast<double>(start + 1), static_cast<double>(latestNoiseStart));
        const double noise = meanOf(e, static_cast<int>(noiseStart), n);
        if (!(noise > 0.0)) break;
        result.noise = noise;
        const double noiseDb = toDb(noise);
        // The late decay is read from the intervals themselves: from the first that lies no
        // more than 20 dB above the noise, on while they stay more than 5 dB above it, each with
        // the noise taken off. A range placed by the previous line takes in the direct sound when
        // that line is steep from it, and the crossing then lands far too early.
        std::optional<DecayLine> late = fitIntervals(
            e, start, width, firstIntervalAtOrBelow(e, start, width, noiseDb + kLateFitTop), n,
            noiseDb + kLateFitBottom, noise);
        if (!late) break; // no stretch of decay above the noise: the decay found so far stands
        const double next = late->SampleAt(noiseDb);
        if (!(next > start)) break;
        line = late;
        const bool settled = std::fabs(next - crossing) < 1.0;
        crossing = next;
        if (settled) break;
    }
    result.late = *line;
    result.hasLate = true;
    if (crossing < n - 1)
        result.truncation = std::max(start, static_cast<int>(std::floor(crossing)));
    return result;
}

} // namespace

void HilbertEnvelope(std::span<const double> source, std::span<double> destination) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(source.size());
    const std::ptrdiff_t count = std::min(n, static_cast<std::ptrdiff_t>(destination.size()));
    const auto x = [&](std::ptrdiff_t j) { return j >= 0 && j < n ? source[j] : 0.0; };
    for (std::ptrdiff_t k = 0; k < count; ++k) {
        const double a = 0.0003269 * (x(k + 7) - x(k - 7)) - 0.0125058 * (x(k + 5) - x(k - 5)) +
                         0.074052 * (x(k + 3) - x(k - 3)) - 0.1631111 * (x(k + 1) - x(k - 1));
        const double b = 0.1793756 * x(k) - 0.122072 * (x(k + 2) + x(k - 2)) +
                         0.0353204 * (x(k + 4) + x(k - 4)) - 0.0029195 * (x(k + 6) + x(k - 6));
        destination[k] = std::hypot(a, b);
    }
}

void TRaum::Build(std::span<const double> samples, bool useEnvelope, int fs) {
    valid_ = false;
    start_ = 0;
    fs_ = fs;
    noiseLevel_ = 0.0;
    lastLevelIndex_ = -1;
    truncation_ = -1;
    tailFraction_ = 0.0;
    tailDelay_ = 0.0;
    if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
        length_ = 0;
        return;
    }
    length_ = static_cast<int>(samples.size());
    const int n = length_;
    try {
        curve_.resize(static_cast<std::size_t>(n));
        const int minimumWindow = roundToInt(0.1 * n);
        if (minimumWindow < 1 || fs < 1) return;

        std::vector<double> envelope;
        std::span<const double> s = samples;
        if (useEnvelope) {
            envelope.resize(samples.size());
            HilbertEnvelope(samples, envelope);
            s = envelope;
        }

        double peak = 0.0;
        for (int k = 0; k < n; ++k)
            peak = std::max(peak, std::fabs(s[k]));
        if (!(peak > 0.0) || !std::isfinite(peak)) return;

        // Energies relative to the peak: scaling the response by a power of two changes nothing.
        std::vector<double>& e = energy_;
        e.resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            const double r = s[k] / peak;
            e[k] = r * r;
        }
        start_ = static_cast<int>(
            std::find_if(e.begin(), e.end(), [](double v) { return v >= kOnsetFraction; }) -
            e.begin());

        sumsToTheEnd(e, sums_);
        const NoiseCrossing crossing = findNoiseCrossing(sums_, start_, fs, minimumWindow);
        const double noise = crossing.noise;
        truncation_ = crossing.truncation;
        // The energy the late decay still carries beyond the truncation point, as a geometric
        // series of its per-sample ratio.
        double tail = 0.0;
        if (crossing.hasLate && truncation_ < n - 1) {
            const double ratio = std::pow(10.0, crossing.late.slope / 10.0);
            tail = std::pow(10.0, crossing.late.LevelAt(truncation_ + 1) / 10.0) / (1.0 - ratio);
            tailDelay_ = ratio / (1.0 - ratio);
        }

        // Backward integration of the energy above the noise down to the start. The noise makes
        // the net sum wobble near the truncation point; the curve keeps the largest value seen
        // from the end, so it never rises with time.
        long double acc = tail;
        double highest = tail;
        for (int k = truncation_; k >= start_; --k) {
            acc += e[k] - noise;
            highest = std::max(highest, static_cast<double>(acc));
            curve_[k] = highest;
        }
        const double total = highest;
        for (int k = start_ - 1; k >= 0; --k)
            curve_[k] = total;
        for (int k = truncation_ + 1; k < n; ++k)
            curve_[k] = 0.0;

        noiseLevel_ = noise > 0.0 ? 10.0 * std::log10(noise) : kSilentNoiseLevel;
        if (!(total > 0.0) || !std::isfinite(total)) return;
        tailFraction_ = tail / total;
        fraction_.resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            double& c = curve_[k];
            if (c > 0.0) {
                fraction_[k] = c / total;
                c = 10.0 * std::log10(fraction_[k]);
                lastLevelIndex_ = k;
            } else {
                fraction_[k] = 0.0;
                c = kNoEnergyLevel;
            }
        }
        valid_ = true;
    } catch (const std::exception&) {
        ReportError("Creating Schroeder");
        valid_ = false;
    }
}

bool TRaum::CopyCurve(std::span<double> destination) const {
    if (!valid_ || destination.size() < curve_.size()) return false;
    std::copy(curve_.begin(), curve_.end(), destination.begin());
    return true;
}

bool TRaum::FitDecay(std::span<const double> curve, int highIndex, double& slope, double& intercept,
                     double lowerLevel, double upperLevel) const {
    if (!valid_) return false;
    const int n = static_cast<int>(std::min<std::size_t>(curve.size(), curve_.size()));
    int j = start_;
    while (j < highIndex && j < n && curve[j] >= upperLevel)
        ++j;
    const int first = j;
    while (j < n && curve[j] >= lowerLevel)
        ++j;
    const int count = j - first;
    slope = 5.0;
    intercept = 5.0;
    if (j > highIndex || count < 2) return false;

    // Centred sums: the textbook sums of j and j^2 cancel badly for long responses.
    const long double meanJ = first + (count - 1) / 2.0L;
    long double meanY = 0.0L;
    for (int k = first; k < j; ++k)
        meanY += curve[k];
    meanY /= count;
    long double sxx = 0.0L;
    long double sxy = 0.0L;
    for (int k = first; k < j; ++k) {
        const long double dx = k - meanJ;
        sxx += dx * dx;
        sxy += dx * (curve[k] - meanY);
    }
    const long double m = sxy / sxx;
    if (m == 0.0L) return false;
    slope = static_cast<double>(m);
    intercept = static_cast<double>(meanY - m * meanJ);
    return true;
}

double TRaum::decayTime(double maxNoiseLevel, double upperLevel, double lowerLevel, double factor,
                        DecayReason* reason) const {
    DecayReason why;
    const auto fail = [&](DecayFault fault, double available, double needed) {
        why = {fault, available, needed};
        if (reason) *reason = why;
        return kRoomNoValue;
    };
    if (!valid_) return fail(DecayFault::NoResponse, 0.0, 0.0);
    // The range between the peak and the noise the fit needs.
    const double neededRange = std::max(-maxNoiseLevel, kFitNoiseMargin - lowerLevel);
    if (!(noiseLevel_ < maxNoiseLevel) || !(noiseLevel_ <= lowerLevel - kFitNoiseMargin))
        return fail(DecayFault::NoiseTooHigh, -noiseLevel_, neededRange);
    double slope = 0.0;
    double intercept = 0.0;
    if (!FitDecay(curve_, lastLevelIndex_, slope, intercept, lowerLevel, upperLevel)) {
        const double reached = lastLevelIndex_ >= 0 ? -curve_[lastLevelIndex_] : 0.0;
        return fail(DecayFault::DecayNotReached, reached, -lowerLevel);
    }
    const auto x = [&](double level) { return (level - intercept) / slope; };
    const double samples = factor * (x(lowerLevel) - x(upperLevel));
    if (!(samples > 0.0)) return fail(DecayFault::DecayNotReached, 0.0, -lowerLevel);
    if (!(samples < 1.5 * length_))
        return fail(DecayFault::TooLong, 1.5 * length_ / fs_, samples / fs_);
    if (reason) *reason = why;
    return samples / fs_;
}

double TRaum::EDT() const {
    return decayTime(-20.0, 0.0, -10.0, 6.0);
}

double TRaum::T20() const {
    return decayTime(-30.0, -5.0, -25.0, 3.0);
}

double TRaum::T30() const {
    return decayTime(-40.0, -5.0, -35.0, 2.0);
}

DecayReason TRaum::EDTReason() const {
    DecayReason r;
    decayTime(-20.0, 0.0, -10.0, 6.0, &r);
    return r;
}

DecayReason TRaum::T20Reason() const {
    DecayReason r;
    decayTime(-30.0, -5.0, -25.0, 3.0, &r);
    return r;
}

DecayReason TRaum::T30Reason() const {
    DecayReason r;
    decayTime(-40.0, -5.0, -35.0, 2.0, &r);
    return r;
}

DecayReason TRaum::DefinitionReason(double seconds) const {
    if (!valid_) return {DecayFault::NoResponse, 0.0, 0.0};
    const int index = start_ + roundToInt(seconds * fs_);
    if (index < 0 || index >= length_)
        return {DecayFault::BeyondResponse, static_cast<double>(length_ - 1 - start_) / fs_,
                seconds};
    return {};
}

DecayReason TRaum::ClarityReason(double seconds) const {
    const DecayReason r = DefinitionReason(seconds);
    if (r.fault != DecayFault::None) return r;
    const double d = definition(start_ + roundToInt(seconds * fs_));
    // D = 1: everything arrives early; D = 0 (noise that outweighs the early sound leaves none
    // of the energy above it before the time): nothing does.
    if (!(d > 0.0)) return {DecayFault::NoneEarly, 0.0, seconds};
    if (!(d < 1.0)) return {DecayFault::AllEarly, 0.0, seconds};
    return {};
}

DecayReason TRaum::CentreTimeReason() const {
    if (!valid_ || !(CentreTime() > kRoomNoValue)) return {DecayFault::NoResponse, 0.0, 0.0};
    return {};
}

double TRaum::energyAt(int index) const {
    return fraction_[static_cast<std::size_t>(index)];
}

double TRaum::definition(int index) const {
    if (!valid_ || index < 0 || index >= length_) return kRoomNoValue;
    return 1.0 - energyAt(index);
}

double TRaum::D50() const {
    return definition(roundToInt(0.05 * fs_ + start_));
}

double TRaum::D80() const {
    return definition(start_ + roundToInt(0.08 * fs_));
}

namespace {
double clarity(double d) {
    if (!(d > 0.0 && d < 1.0)) return kRoomNoValue;
    return 10.0 * std::log10(d / (1.0 - d));
}
} // namespace

double TRaum::C50() const {
    return clarity(D50());
}

double TRaum::C80() const {
    return clarity(D80());
}

double TRaum::CentreTime() const {
    if (!valid_ || start_ < 0 || start_ >= length_) return kRoomNoValue;
    long double energy = 0.0L;
    long double moment = 0.0L;
    double before = energyAt(start_);
    for (int k = start_ + 1; k < length_; ++k) {
        const double here = energyAt(k);
        const long double d = before - here; // the energy of sample k - 1
        energy += d;
        moment += d * (k - start_) / fs_;
        before = here;
    }
    if (!(energy > 0.0L)) return kRoomNoValue;
    // The added energy beyond the truncation point went in above as one lump at the first
    // sample beyond it; its own samples lie on average tailDelay_ later.
    moment += static_cast<long double>(tailFraction_) * tailDelay_ / fs_;
    return static_cast<double>(moment / energy);
}

} // namespace quorvel
