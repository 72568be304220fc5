#include "dsp/room_decay.h"

#include "core/error_log.h"
#include "platform/number_format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <exception>

namespace quorvel {

namespace {

constexpr int kMaxNoiseRounds = 10;
constexpr int kRmsBlock = 5;
// The response counts as sunk into the noise where its short RMS falls below the level
// 0.6 * (noise level re the peak); the noise window then starts 2.5 times as far from the
// start as that point.
constexpr double kThresholdExponent = 0.6;
constexpr double kNoiseWindowStretch = 2.5;
constexpr double kSilentNoiseLevel = -80.0;

int roundToInt(double value) {
    return static_cast<int>(platform::Round(value));
}

// Mean square of the last m samples.
double noisePower(std::span<const double> s, int m) {
    long double sum = 0.0L;
    for (std::size_t k = s.size() - static_cast<std::size_t>(m); k < s.size(); ++k)
        sum += static_cast<long double>(s[k]) * s[k];
    return static_cast<double>(sum / m);
}

// Where, walking back from the end in blocks of five samples, the short RMS first reaches
// `threshold` (or passes the start). The first block is always taken.
int sinkIndex(std::span<const double> s, int start, double threshold) {
    int i = static_cast<int>(s.size());
    double rms = 0.0;
    do {
        const int from = std::max(i - kRmsBlock, 0);
        long double sum = 0.0L;
        for (int k = from; k < i; ++k)
            sum += static_cast<long double>(s[k]) * s[k];
        rms = std::sqrt(static_cast<double>(sum / kRmsBlock));
        i -= kRmsBlock;
    } while (i > start && rms < threshold);
    return i;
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
    curve_.clear();
    if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
        length_ = 0;
        return;
    }
    length_ = static_cast<int>(samples.size());
    const int n = length_;
    try {
        curve_.assign(static_cast<std::size_t>(n), 0.0);
        const int minimumWindow = roundToInt(0.1 * n);
        if (minimumWindow < 1 || fs < 1) return;

        std::vector<double> envelope;
        std::span<const double> s = samples;
        if (useEnvelope) {
            envelope.resize(samples.size());
            HilbertEnvelope(samples, envelope);
            s = envelope;
        }

        // The peak: the largest magnitude, the later sample of equal ones.
        double peak = 0.0;
        for (int k = n - 1; k >= 0; --k) {
            if (std::fabs(s[k]) > peak) {
                peak = std::fabs(s[k]);
                start_ = k;
            }
        }
        if (!(peak > 0.0)) return;

        // The noise window: the last m samples, found again until it stays the same.
        int m = minimumWindow;
        for (int round = 0; round < kMaxNoiseRounds; ++round) {
            const double power = noisePower(s, m);
            const double threshold = peak * std::pow(std::sqrt(power) / peak, kThresholdExponent);
            const int i = sinkIndex(s, start_, threshold);
            const int next = std::clamp(roundToInt(n - kNoiseWindowStretch * (i - start_) - start_),
                                        minimumWindow, n);
            if (next == m) break;
            m = next;
        }
        const double power = noisePower(s, m);

        // Backward integration down to the start. Samples under the noise power carry no
        // decay; the noise power of one sample stands in for the energy beyond the window.
        long double acc = power;
        for (int k = n - m - 1; k >= start_; --k) {
            const double e = s[k] * s[k];
            if (e > power) acc += e;
            curve_[k] = static_cast<double>(acc);
        }
        for (int k = start_ - 1; k >= 0; --k)
            curve_[k] = static_cast<double>(acc);

        noiseLevel_ = power > 0.0 ? 10.0 * std::log10(power / (peak * peak)) : kSilentNoiseLevel;
        const double total = static_cast<double>(acc);
        if (!(total > 0.0)) return;
        for (int k = 0; k < n; ++k) {
            double& c = curve_[k];
            c = c <= power ? kNoEnergyLevel : 10.0 * std::log10(c / total);
            if (c != kNoEnergyLevel) lastLevelIndex_ = k;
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

double TRaum::decayTime(double maxNoiseLevel, double upperLevel, double lowerLevel,
                        double factor) const {
    if (!valid_ || !(noiseLevel_ < maxNoiseLevel)) return kRoomNoValue;
    double slope = 0.0;
    double intercept = 0.0;
    if (!FitDecay(curve_, lastLevelIndex_, slope, intercept, lowerLevel, upperLevel))
        return kRoomNoValue;
    const auto x = [&](double level) { return (level - intercept) / slope; };
    const double samples = factor * (x(lowerLevel) - x(upperLevel));
    if (!(samples > 0.0) || !(samples < 1.5 * length_)) return kRoomNoValue;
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

double TRaum::energyAt(int index) const {
    const double level = curve_[static_cast<std::size_t>(index)];
    return level == kNoEnergyLevel ? 0.0 : std::pow(10.0, level / 10.0);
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
    return static_cast<double>(moment / energy);
}

} // namespace quorvel
