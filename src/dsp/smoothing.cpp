/*
 * Averages curves and spectra over windows that widen with frequency, and finds the peak and mean
 * of the result. The public smoothers take the one shared lock, hand over to an Unlocked worker
 * that assumes it is held, and catch standard exceptions. Each worker reads its source, builds the
 * result in a local array and copies it out as a late step, so source and destination may overlap
 * and an exception thrown before the copy leaves the destination as it was. SlidingWindow decides
 * which points enter and leave, while the workers keep the sums through its callbacks.
 */
#include "dsp/smoothing.h"

#include "core/error_log.h"
#include "platform/number_format.h"
#include "platform/sync/mutex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <numbers>
#include <string>
#include <vector>

namespace quorvel {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Compared exactly with != in isValidTransferPoint, so only this very value marks a missing level;
// -199.9 would count as measured.
constexpr double kNoLevel = -200.0;
// The magnitude and transfer smoothers leave out the leading points below fmin, but only those
// above this frequency: a curve that starts lower is smoothed from its first point.
constexpr double kLowestSkippedFrequency = 5.0;

// Curves wait up to ten seconds for the lock, spectra only one.
constexpr platform::TimeoutMs kCurveLockTimeout = 10000;
constexpr platform::TimeoutMs kSpectrumLockTimeout = 1000;

// Holds SmoothingMutex for one call when it could be had in time.
class SmoothingLock {
public:
    // A wait that runs out still yields an object, so the caller must test held() before it
    // touches any data.
    explicit SmoothingLock(platform::TimeoutMs timeout)
        : held_(platform::WaitForSingle(SmoothingMutex(), timeout).Acquired()) {}
    // Releases only what was acquired; after a time-out the mutex belongs to another thread.
    ~SmoothingLock() {
        if (held_) SmoothingMutex().Release();
    }
    // A copy would release the same acquisition a second time.
    SmoothingLock(const SmoothingLock&) = delete;
    SmoothingLock& operator=(const SmoothingLock&) = delete;

    bool held() const { return held_; }

private:
    bool held_;
};

bool smooths(double a) {
    return a > 0.0; // 0 (and anything that is not a positive number) means no smoothing
}

// Number of leading points that belong to the curve: 0 < f < fs/2.
template <class Point>
std::size_t curveLength(std::span<const Point> points, double fs) {
    std::size_t n = 0;
    // A NaN frequency fails both comparisons and so ends the curve, as does a first point at 0 Hz,
    // which gives length 0. With fs = 48000 a point at exactly 24000 Hz is already outside.
    while (n < points.size() && points[n].freq > 0.0 && points[n].freq < fs / 2.0)
        ++n;
    return n;
}

// Sums of the points inside a window that slides up an ascending run of points. The bounds of
// successive windows never fall, so every point enters once and leaves once.
class SlidingWindow {
public:
    // Starts empty at `first`; points before it can never enter, which is how callers keep
    // unmeasured or skipped points out of the sums.
    explicit SlidingWindow(std::size_t first, std::size_t end)
        : lo_(first), hi_(first), end_(end) {}

    // Moves to the points lower <= f < upper; `enter` and `leave` are called with their indices.
    template <class FrequencyOf, class Enter, class Leave>
    void moveTo(SmoothingBounds bounds, FrequencyOf frequencyOf, Enter enter, Leave leave) {
        // The upper edge moves first, so a point below the new window enters and leaves in the
        // same call. With points at 10, 20 and 30 Hz and a first window [25, 35), all three enter
        // and then 10 and 20 leave.
        while (hi_ < end_ && frequencyOf(hi_) < bounds.upper)
            enter(hi_++);
        // Stopping at hi_ ensures that `leave` is called only for points that have entered; the
        // sums would otherwise lose values they never held.
        while (lo_ < hi_ && frequencyOf(lo_) < bounds.lower)
            leave(lo_++);
    }

private:
    std::size_t lo_;
    std::size_t hi_;
    std::size_t end_;
};

// Running sums of a level and of a phase taken as a unit phasor.
struct LevelPhaseSums {
    // Extended precision where the platform has it, because the rounding errors of adding and
    // subtracting pile up over the whole pass.
    long double level = 0.0L;
    long double cosine = 0.0L;
    long double sine = 0.0L;
    int count = 0;

    void add(double value, double phase) {
        level += value;
        // Phases are in radians. Each point adds a vector of length 1, so its level does not
        // weight its phase.
        cosine += std::cos(phase);
        sine += std::sin(phase);
        ++count;
    }
    // Must get the same value and phase that add() got for the point, or a remainder stays in the
    // sums for the rest of the pass.
    void remove(double value, double phase) {
        level -= value;
        cosine -= std::cos(phase);
        sine -= std::sin(phase);
        --count;
    }
    // Needs count > 0, which the callers check first.
    double meanLevel() const { return static_cast<double>(level / count); }
    // The sums need no division by count: a common positive factor does not change the angle. The
    // result lies within -pi..pi.
    double meanPhase() const {
        return std::atan2(static_cast<double>(sine), static_cast<double>(cosine));
    }
};

// The largest value of a set of points (the first of equal values) and the mean of all of them;
// a point may also compete for the peak alone.
class PeakAndMean {
public:
    void take(int index, double value) {
        takePeak(index, value);
        sum_ += value;
        ++count_;
    }
    void takePeak(int index, double value) {
        // The index test lets the first value in even when it is negative, as levels in dB often
        // are; the strict comparison keeps the earlier of equal values.
        if (peakIndex_ < 0 || value > peakValue_) {
            peakValue_ = value;
            peakIndex_ = index;
        }
    }
    void report(int& peakIndex, double& peakValue, double& average, double noAverage) const {
        peakIndex = peakIndex_;
        peakValue = peakIndex_ >= 0 ? peakValue_ : 0.0;
        average = count_ > 0 ? static_cast<double>(sum_ / count_) : noAverage;
    }

private:
    int peakIndex_ = -1;
    double peakValue_ = 0.0;
    long double sum_ = 0.0L;
    int count_ = 0;
};

// Brings a phase into (-pi, pi]: 1.5 pi becomes -0.5 pi, and the end -pi, which std::remainder can
// return, becomes +pi.
double wrapPhase(double phase) {
    const double wrapped = std::remainder(phase, kTwoPi);
    return wrapped <= -kPi ? wrapped + kTwoPi : wrapped;
}

// `phase` shifted by whole turns to lie within pi of `previous`.
double unwrapTowards(double phase, double previous) {
    const double difference = previous - phase;
    // A NaN or infinite neighbour must not spread: the phase is returned unchanged and the
    // unwrapping can go on from it.
    if (!std::isfinite(difference)) return phase;
    phase += kTwoPi * std::round(difference / kTwoPi);
    // Rounding close to half a turn can leave the result just beyond pi; these two steps bring it
    // back.
    if (previous - phase > kPi) phase += kTwoPi;
    if (previous - phase < -kPi) phase -= kTwoPi;
    return phase;
}

bool isValidTransferPoint(const TTransferPoint& point, CoherenceThresholdTable thresholds) {
    const bool complete = point.valid != 0;
    // Also protects the table index: a count of 0 without the valid flag would give entry -1.
    if (point.count < 1 && !complete) return false;
    // A set valid flag selects the last entry whatever the count is. Without it, count 3 uses
    // entry 2 and count 40 uses entry 15.
    const int m = complete ? kCoherenceThresholdCount
                           : std::min(static_cast<int>(point.count), kCoherenceThresholdCount);
    return point.coherence > thresholds[static_cast<std::size_t>(m - 1)] && point.magDb != kNoLevel;
}

std::string number(double value) {
    return platform::FloatToStr(value);
}

void smoothTraceUnlocked(int& peakIndex, double& peakValue, double& average,
                         std::span<const TTracePoint> source, std::span<TTracePoint> destination,
                         double fs, double a, double fmin, double validFrom, double validTo) {
    const std::size_t length = curveLength(source, fs);
    // One entry more than the curve, for the closing point.
    std::vector<TTracePoint> work(length + 1);
    PeakAndMean peak;
    // The points below validFrom and above validTo hold no measurement: no window takes them in,
    // and they stay as they are.
    std::size_t first = 0;
    while (first < length && source[first].freq < validFrom)
        ++first;
    std::size_t end = length;
    if (validTo > 0.0) {
        // Counting from `first` keeps end >= first even when validTo lies below validFrom; the
        // window range is then empty and the curve is copied.
        end = first;
        while (end < length && source[end].freq <= validTo)
            ++end;
    }
    SlidingWindow window(first, end);
    LevelPhaseSums sums;
    for (std::size_t i = 0; i < length; ++i) {
        const TTracePoint& point = source[i];
        TTracePoint& out = work[i];
        // Starts as a copy, so points outside the limits, and those that are not smoothed, pass
        // through unchanged.
        out = point;
        if (smooths(a) && i >= first && i < end) {
            window.moveTo(
                SmoothingWindow(point.freq, a, fs), [&](std::size_t j) { return source[j].freq; },
                [&](std::size_t j) { sums.add(source[j].mag, source[j].phase); },
                [&](std::size_t j) { sums.remove(source[j].mag, source[j].phase); });
            // For an `a` so small that k rounds to 1, the window [f, f) is empty and the point
            // keeps its own values.
            if (sums.count > 0) {
                out.mag = sums.meanLevel();
                out.phase = sums.meanPhase();
            }
        }
        // Uses the output level, whether smoothed or copied, and the index is the same in source
        // and destination.
        if (point.freq > fmin) peak.take(static_cast<int>(i), out.mag);
    }
    work[length] = {fs, 0.0, 0.0};
    // A shorter destination gets the start of the curve; entries of a longer one beyond the
    // closing point are not touched.
    std::copy_n(work.begin(), std::min(work.size(), destination.size()), destination.begin());
    peak.report(peakIndex, peakValue, average, -1000.0);
}

void smoothTraceMagnitudeUnlocked(int& peakIndex, double& peakValue, double& average,
                                  std::span<const TTracePoint> source,
                                  std::span<TTracePoint> destination, double fs, double a,
                                  double fmin) {
    const std::size_t length = curveLength(source, fs);
    PeakAndMean peak;
    if (!smooths(a)) {
        std::vector<TTracePoint> work(source.begin(), source.begin() + length);
        work.push_back({fs, 0.0, 0.0});
        for (std::size_t i = 0; i < length; ++i) {
            if (work[i].mag > 0.0 && work[i].freq > fmin)
                peak.take(static_cast<int>(i), work[i].mag);
        }
        std::copy_n(work.begin(), std::min(work.size(), destination.size()), destination.begin());
        peak.report(peakIndex, peakValue, average, 1.0);
        return;
    }

    std::size_t first = 0;
    // The very first point decides whether anything is skipped: with fmin = 20 a curve starting at
    // 6 Hz begins at 20 Hz, while one starting at 2 Hz stops this loop at once and keeps all its
    // points.
    while (first < length && source[first].freq > kLowestSkippedFrequency &&
           source[first].freq < fmin)
        ++first;

    // As large as the destination and zeroed, so the final copy also clears what lies behind the
    // curve.
    std::vector<TTracePoint> work(destination.size());
    SlidingWindow window(first, length);
    LevelPhaseSums sums;
    for (std::size_t i = first; i < length; ++i) {
        const TTracePoint& point = source[i];
        window.moveTo(
            SmoothingWindow(point.freq, a, fs), [&](std::size_t j) { return source[j].freq; },
            [&](std::size_t j) {
                // The test must match the one in the leave callback, or the sums and the count
                // would drift apart.
                if (source[j].mag > 0.0) sums.add(source[j].mag, source[j].phase);
            },
            [&](std::size_t j) {
                if (source[j].mag > 0.0) sums.remove(source[j].mag, source[j].phase);
            });
        TTracePoint out{point.freq, kNoLevel, point.phase};
        const std::size_t at = i - first;
        // Every output point competes for the peak; only the filled windows make the mean.
        if (sums.count > 0) {
            out.mag = sums.meanLevel();
            out.phase = sums.meanPhase();
            peak.take(static_cast<int>(at), out.mag);
        } else {
            // Means of positive magnitudes beat -200, so such a point remains the peak only when
            // no window held a usable point.
            peak.takePeak(static_cast<int>(at), out.mag);
        }
        if (at < work.size()) work[at] = out;
    }
    const std::size_t closing = length - first;
    if (closing < work.size())
        work[closing] = length < source.size() ? source[length] : TTracePoint{fs, 0.0, 0.0};
    std::copy(work.begin(), work.end(), destination.begin());
    peak.report(peakIndex, peakValue, average, 1.0);
}

void smoothTransferUnlocked(int& peakIndex, double& peakValue, double& average,
                            CoherenceThresholdTable thresholds, double fmin, double a, double fs,
                            std::span<TTransferPoint> destination,
                            std::span<const TTransferPoint> source) {
    const std::size_t n = std::min(source.size(), destination.size());
    PeakAndMean peak;
    if (!smooths(a)) {
        std::vector<TTransferPoint> work(source.begin(), source.begin() + n);
        for (std::size_t i = 0; i < n; ++i) {
            if (work[i].count > 0 && work[i].freq > fmin)
                peak.take(static_cast<int>(i), work[i].magDb);
        }
        std::copy(work.begin(), work.end(), destination.begin());
        peak.report(peakIndex, peakValue, average, 1.0);
        return;
    }

    const std::size_t length = curveLength(source, fs);
    // Decided once per point, so that unwrapping, entering and leaving all work with the same
    // answer.
    std::vector<char> valid(length);
    for (std::size_t j = 0; j < length; ++j)
        valid[j] = isValidTransferPoint(source[j], thresholds);

    // Unwrapped phases of the valid points. Across a gap of invalid points narrower than the
    // window, the phase stays continuous with the points before the gap; after a wider gap no
    // window reaches back over it, so the phase starts afresh.
    std::vector<double> phase(length, 0.0);
    // The first valid point is unwrapped towards the phase of point 0, even when point 0 itself is
    // invalid.
    double previous = length > 0 ? source[0].phase : 0.0;
    bool inGap = false;
    double gapStart = 0.0;
    for (std::size_t j = 0; j < length; ++j) {
        if (!valid[j]) {
            if (!inGap) gapStart = source[j].freq;
            inGap = true;
            continue;
        }
        // The gap is measured from its first invalid point. With a = 24, k is 2: for a gap
        // starting at 1000 Hz, a next valid point at 2000 Hz or higher starts afresh, while one at
        // 1900 Hz is still unwrapped towards the phase before the gap.
        const bool afterWideGap = inGap && source[j].freq >= SmoothingWindow(gapStart, a, fs).upper;
        phase[j] = afterWideGap ? source[j].phase : unwrapTowards(source[j].phase, previous);
        previous = phase[j];
        inGap = false;
    }

    std::size_t first = 0;
    while (first < length && source[first].freq > kLowestSkippedFrequency &&
           source[first].freq < fmin)
        ++first;

    std::vector<TTransferPoint> work(n);
    SlidingWindow window(first, length);
    long double sumDb = 0.0L;
    long double sumPhase = 0.0L;
    int count = 0;
    for (std::size_t i = first; i < length; ++i) {
        window.moveTo(
            SmoothingWindow(source[i].freq, a, fs), [&](std::size_t j) { return source[j].freq; },
            [&](std::size_t j) {
                if (!valid[j]) return;
                sumDb += source[j].magDb;
                sumPhase += phase[j];
                ++count;
            },
            [&](std::size_t j) {
                if (!valid[j]) return;
                sumDb -= source[j].magDb;
                sumPhase -= phase[j];
                --count;
            });
        const std::size_t at = i - first;
        // The output is full, so later windows are not needed.
        if (at >= n) break;
        // Coherence and the valid flag come from the point itself; only level and phase are
        // averaged, and the count is changed only for an empty window.
        TTransferPoint out = source[i];
        if (count == 0) {
            out.count = 0;
        } else {
            out.magDb = static_cast<double>(sumDb / count);
            // Unwrapped phases can run many turns away from zero, so the mean is wrapped back.
            // Phases 3.0 and -3.0 enter as 3.0 and 3.283 and average to about 3.14, where a plain
            // mean would give 0.
            out.phase = wrapPhase(static_cast<double>(sumPhase / count));
        }
        work[at] = out;
    }
    if (n > 0) work[n - 1].freq = fs;
    for (std::size_t at = 0; at < n; ++at) {
        // Tested again on the output: a point under its own threshold carries a smoothed level but
        // cannot be the peak, and the zeroed tail fails through its count of 0.
        if (isValidTransferPoint(work[at], thresholds))
            peak.take(static_cast<int>(at), work[at].magDb);
    }
    std::copy(work.begin(), work.end(), destination.begin());
    peak.report(peakIndex, peakValue, average, 1.0);
}

int smoothLinearSpectrumUnlocked(std::span<const TComplex> source, std::span<TComplex> destination,
                                 int n, int minBin, double a, int maxBin) {
    // Starts as a copy, so a bin whose window is empty keeps its value. The caller has already
    // limited n to both arrays.
    std::vector<TComplex> work(source.begin(), source.begin() + n);
    int peakBin = -1; // zero-based
    double peakValue = 0.0;
    const auto consider = [&](int bin, double value) {
        // For a zero-based bin this means bin >= minBin: with minBin = 3, bin 3 is the first that
        // can win.
        if (bin + 1 > minBin && (peakBin < 0 || value > peakValue)) {
            peakBin = bin;
            peakValue = value;
        }
    };
    if (!smooths(a)) {
        for (int bin = 0; bin < n; ++bin)
            consider(bin, std::fabs(work[bin].re));
    } else {
        long double sumFirst = 0.0L;
        long double sumSecond = 0.0L;
        int lo = 0; // zero-based window [lo, hi)
        int hi = 0;
        // The bins below minBin and above maxBin (zero-based) hold no measurement: the windows
        // of the bins between stop at them and average the bins they hold; the windows of the
        // bins above maxBin stay above it.
        const int valid = std::clamp(minBin, 0, n);
        // `end` is exclusive: maxBin = 9 gives 10, and a negative maxBin sets no limit.
        const int end = maxBin < 0 ? n : std::clamp(maxBin + 1, 0, n);
        for (int i = 1; i <= n; ++i) {
            const SmoothingBinBounds bounds = SmoothingBinWindow(i, n, a);
            const bool above = i - 1 >= end;
            // Turns one-based bounds into zero-based ones. For i = 10, n = 100 and a = 24 the
            // window 5 <= j < 20 becomes [4, 19), which is 15 bins.
            const int upper = above ? bounds.upper - 1 : std::min(bounds.upper - 1, end);
            // Bins below minBin keep their full lower edge; they cannot become the peak.
            int lower = i - 1 >= valid ? std::max(bounds.lower - 1, valid) : bounds.lower - 1;
            if (above) lower = std::max(lower, end);
            // Without the restart the subtraction below would run past hi and remove bins that
            // were never added.
            if (lower >= hi) {
                // A window that starts where the last one ended (the first above maxBin) shares
                // no bin with it.
                sumFirst = sumSecond = 0.0L;
                lo = hi = lower;
            }
            for (; hi < upper; ++hi) {
                sumFirst += source[hi].re;
                sumSecond += source[hi].im;
            }
            for (; lo < lower; ++lo) {
                sumFirst -= source[lo].re;
                sumSecond -= source[lo].im;
            }
            const int count = hi - lo;
            // Clipping at minBin can leave no bin, for instance when minBin is the last bin of the
            // spectrum.
            if (count > 0)
                work[i - 1] = {static_cast<double>(sumFirst / count),
                               static_cast<double>(sumSecond / count)};
            consider(i - 1, work[i - 1].re);
        }
    }
    std::copy(work.begin(), work.end(), destination.begin());
    return peakBin;
}

} // namespace

SmoothingBounds SmoothingWindow(double f, double a, double fs) {
    SmoothingBounds bounds;
    // The exact value 7 selects the ERB window, so a width of 7/12 octave cannot be had here.
    if (a == kSmoothingErb) {
        // Half an equivalent rectangular bandwidth; the window is one ERB wide with its
        // geometric centre at f.
        const double e = 12.35 * (4.37 * f / 1000.0 + 1.0);
        // lower * upper equals f * f. At 1000 Hz e is about 66.3, which gives a window from about
        // 935.9 to 1068.5 Hz.
        bounds.lower = std::sqrt(e * e + f * f) - e;
        bounds.upper = bounds.lower + 2.0 * e;
    } else {
        // For a = 8, k is about 1.26, so the window around 1000 Hz runs from about 794 to 1260 Hz.
        const double k = std::exp2(a / 24.0);
        bounds.lower = f / k;
        bounds.upper = f * k;
    }
    bounds.upper = std::min(bounds.upper, fs / 2.0);
    return bounds;
}

SmoothingBinBounds SmoothingBinWindow(int i, int n, double a) {
    // There is no ERB case for bins: a = 7 is taken as 7/12 octave, with k about 1.22.
    const double k = std::exp2(a / 24.0);
    SmoothingBinBounds bounds;
    // Limited as a 64-bit value before the narrowing to int. max(n, 1) keeps the limits of
    // std::clamp in order when n is 0.
    bounds.lower =
        static_cast<int>(std::clamp<std::int64_t>(platform::Round(i / k), 1, std::max(n, 1)));
    bounds.upper = static_cast<int>(std::min<std::int64_t>(platform::Round(i * k), n - 1));
    // Low bins need this: for i = 1 and k = 1.26 both edges round to 1, and the window becomes bin
    // 1 alone.
    if (bounds.upper <= bounds.lower) bounds.upper = bounds.lower + 1;
    return bounds;
}

platform::Mutex& SmoothingMutex() {
    // A function-local static is initialised once even when several threads call first, and does
    // not depend on the order of other static objects.
    static platform::Mutex mutex;
    return mutex;
}

void SmoothTrace(int& peakIndex, double& peakValue, double& average,
                 std::span<const TTracePoint> source, std::span<TTracePoint> destination, double fs,
                 double a, double fmin, double validFrom, double validTo) {
    SmoothingLock lock(kCurveLockTimeout);
    if (!lock.held()) {
        ReportError("TO Glaettung 143");
        return;
    }
    try {
        smoothTraceUnlocked(peakIndex, peakValue, average, source, destination, fs, a, fmin,
                            validFrom, validTo);
    } catch (const std::exception&) {
        ReportError("Smoothing: " + number(a));
        // `average` is not set here and keeps the value it has at this point.
        peakValue = 1.0;
        peakIndex = -1;
    }
}

void SmoothTraceMagnitude(int& peakIndex, double& peakValue, double& average,
                          std::span<const TTracePoint> source, std::span<TTracePoint> destination,
                          double fs, double a, double fmin) {
    SmoothingLock lock(kCurveLockTimeout);
    if (!lock.held()) {
        ReportError("TO Glättung 286");
        peakValue = 0.0;
        peakIndex = -1;
        return;
    }
    try {
        smoothTraceMagnitudeUnlocked(peakIndex, peakValue, average, source, destination, fs, a,
                                     fmin);
    } catch (const std::exception&) {
        // The worker reports its results as its last step, so after an exception the peak and
        // average still hold what the caller passed in.
        ReportError("Smooth M4, SR: " + number(fs) + ", 024: " + number(a) +
                    ", LowFQ: " + platform::FloatToStrF(fmin, platform::FloatFormat::Fixed, 18, 5));
    }
}

void SmoothTransfer(int& peakIndex, double& peakValue, double& average,
                    CoherenceThresholdTable thresholds, double fmin, double a, double fs,
                    std::span<TTransferPoint> destination, std::span<const TTransferPoint> source) {
    SmoothingLock lock(kCurveLockTimeout);
    if (!lock.held()) {
        ReportError("TO Glättung 286");
        peakValue = 0.0;
        peakIndex = -1;
        return;
    }
    try {
        smoothTransferUnlocked(peakIndex, peakValue, average, thresholds, fmin, a, fs, destination,
                               source);
    } catch (const std::exception&) {
        ReportError("Smooth Transfer, SR: " + number(fs) + ", 024: " + number(a) +
                    ", LowFQ: " + number(fmin));
    }
}

int SmoothLinearSpectrum(std::span<const TComplex> source, std::span<TComplex> destination, int n,
                         int minBin, double a, int maxBin) {
    SmoothingLock lock(kSpectrumLockTimeout);
    if (!lock.held()) {
        ReportError("TO Glaettung 390");
        return -1;
    }
    // Negative n becomes 0 before the cast, since -1 as std::size_t would be huge and slip through
    // to the array sizes.
    n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)),
                                               std::min(source.size(), destination.size())));
    try {
        return smoothLinearSpectrumUnlocked(source, destination, n, minBin, a, maxBin);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace quorvel
