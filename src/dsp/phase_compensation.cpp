/*
 * Removes a delay from phase curves and divides measured signals by a stored complex spectrum. In
 * TPComp, SetMode chooses a fixed delay or a reference frequency; Apply first fits the delay in
 * the second case, then turns each phase by 2π·f·τ, while ApplyToShown works from the points that
 * pass the coherence test and leaves the object unchanged. In TComplexCorr, Build or LoadFromFile
 * must supply the spectrum before SaveToFile or Apply can succeed. Its public methods take lock_
 * and do not call one another.
 */
#include "dsp/phase_compensation.h"

#include "core/byte_io.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "dsp/complex_correction_file.h"
#include "dsp/fft_wrappers.h"
#include "dsp/real_fft.h"
#include "platform/paths.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <system_error>

namespace quorvel {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Clamps before the cast, because converting an out-of-range double to an integer is undefined.
// The negated comparison also sends a not-a-number to the lower limit.
std::int32_t roundToInt32(double x) {
    const double r = std::nearbyint(x);
    if (!(r > std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (!(r < std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

// The step d, d + 2π or d - 2π of smallest magnitude.
double smallestStep(double d) {
    // A step of 5.5 becomes 5.5 - 2π = -0.78. One turn is enough for the difference of two phases
    // that both lie within ±π.
    double best = d;
    for (double candidate : {d + kTwoPi, d - kTwoPi})
        if (std::abs(candidate) < std::abs(best)) best = candidate;
    return best;
}

// The unscaled half spectrum of signal[0..n-1]; false when the transform did not run (the
// wrapper writes nothing then, which the not-a-number left in bin 0 tells).
bool unscaledSpectrum(std::span<const double> signal, std::vector<TComplex>& bins, std::int32_t n) {
    bins.assign(static_cast<std::size_t>(n / 2), TComplex{});
    bins[0].re = std::numeric_limits<double>::quiet_NaN();
    FftToComplexUnscaled(signal, bins, n);
    return !std::isnan(bins[0].re);
}

bool isCorrectionLength(std::int32_t n) {
    // The lower bound is tested first, so a negative n does not reach the unsigned cast.
    return n >= 256 && std::has_single_bit(static_cast<std::uint32_t>(n));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TPComp

void TPComp::SetMode(std::int32_t mode, double x) {
    // In fixed mode x is a delay in microseconds, in fitted mode the reference frequency in Hz.
    // The value belonging to the other mode is kept.
    mode_ = mode;
    if (mode == kPCompFixed) tau_ = roundToInt32(x);
    if (mode == kPCompFitted) reference_ = x;
}

void TPComp::Apply(std::span<TTracePoint> points, std::int32_t fs, double fmin) {
    // The fitted delay is stored in tau_ and stays there after the call.
    if (mode_ == kPCompFitted) FitDelay(points, fs, fmin);
    if (mode_ != kPCompFixed && mode_ != kPCompFitted) return;
    const double tau = tau_ * 1e-6;
    for (TTracePoint& p : points) {
        // The first point outside this range ends the loop, so the points must ascend in
        // frequency. A leading point at or below 5 Hz would leave the whole curve unchanged; the
        // TTransferPoint overload filters such points out beforehand.
        if (!(p.freq > 5.0 && p.freq < fs / 2.0)) break;
        // With τ = 250 µs a point at 1000 Hz is turned by a quarter turn, π/2. The remainder
        // brings the result back to ±π.
        p.phase = std::remainder(p.phase + kTwoPi * p.freq * tau, kTwoPi);
    }
}

void TPComp::Apply(std::span<TTransferPoint> points, std::int32_t fs, double fmin) {
    if (mode_ != kPCompFixed && mode_ != kPCompFitted) return;
    std::vector<TTracePoint> curve;
    std::vector<std::size_t> at;
    curve.reserve(points.size());
    at.reserve(points.size());
    // Phases in radians within ±π cannot reach -100, so such points are left out and keep their
    // value. The indices in `at` lead the results back to their places.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].phase > -100.0 && points[i].freq > 5.0) {
            curve.push_back({points[i].freq, points[i].magDb, points[i].phase});
            at.push_back(i);
        }
    Apply(curve, fs, fmin);
    for (std::size_t k = 0; k < curve.size(); ++k)
        points[at[k]].phase = curve[k].phase;
}

std::int32_t TPComp::ApplyToShown(std::span<TTransferPoint> points, std::int32_t fs, double fmin,
                                  CoherenceThresholdTable thresholds) const {
    if (mode_ != kPCompFixed && mode_ != kPCompFitted) return 0;
    const double nyquist = fs / 2.0;
    std::vector<TTracePoint> shown;
    for (const TTransferPoint& p : points) {
        // A count above the table size, or a set valid flag, uses the last threshold. With count 0
        // and no flag n is 0, and the test n >= 1 below also protects the index n - 1.
        const int n =
            p.count > kCoherenceThresholdCount || p.valid != 0 ? kCoherenceThresholdCount : p.count;
        if (n >= 1 && p.coherence > thresholds[static_cast<std::size_t>(n - 1)] && p.magDb > 0.0 &&
            p.phase > -100.0 && p.freq > 5.0 && p.freq < nyquist)
            shown.push_back({p.freq, p.magDb, p.phase});
    }
    std::int32_t tau = tau_;
    if (mode_ == kPCompFitted) {
        // A separate object does the fit, so that tau_ and work_ of this one stay as they are.
        TPComp fit;
        fit.SetMode(kPCompFitted, reference_);
        fit.FitDelay(shown, fs, fmin);
        tau = fit.tau_;
        // Sum of the wrapped phase steps between neighbours after a trial shift. A pure delay of
        // 500 µs gives a step of -0.314 over 100 Hz, which a shift of 500 µs cancels.
        const auto roughness = [&](double seconds) {
            double sum = 0.0;
            for (std::size_t k = 1; k < shown.size(); ++k)
                sum += std::abs(
                    std::remainder(shown[k].phase - shown[k - 1].phase +
                                       kTwoPi * (shown[k].freq - shown[k - 1].freq) * seconds,
                                   kTwoPi));
            return sum;
        };
        // And no further from zero, where a curve whose delay is taken out lies.
        const auto spread = [&](double seconds) {
            double sum = 0.0;
            for (const TTracePoint& p : shown)
                sum += std::abs(std::remainder(p.phase + kTwoPi * p.freq * seconds, kTwoPi));
            return sum;
        };
        // A fitted delay that makes either sum larger than no shift at all is dropped, and the
        // curve stays as it was.
        if (roughness(tau * 1e-6) > roughness(0.0) || spread(tau * 1e-6) > spread(0.0)) tau = 0;
    }
    if (tau == 0) return 0;
    const double seconds = tau * 1e-6;
    // The shift reaches points that failed the coherence test too; only the fit was limited to the
    // others.
    for (TTransferPoint& p : points) {
        if (!(p.phase > -100.0 && p.freq > 5.0)) continue;
        if (!(p.freq < nyquist)) break;
        p.phase = std::remainder(p.phase + kTwoPi * p.freq * seconds, kTwoPi);
    }
    return tau;
}

TPComp& PComp() {
    // Built on the first call and shared by all callers. TPComp takes no lock, so calls that
    // change it must not overlap.
    static TPComp comp;
    return comp;
}

// Finds the delay that brings the phase at reference_ to zero, by unwrapping from fmin upwards and
// interpolating there. If no point below fs/2 exceeds reference_, or the first one used already
// does, tau_ keeps its earlier value.
void TPComp::FitDelay(std::span<const TTracePoint> points, std::int32_t fs, double fmin) {
    const double nyquist = fs / 2.0;
    std::size_t i = 0;
    while (i < points.size() && points[i].freq < fmin && points[i].freq < nyquist)
        ++i;
    work_.clear();
    double previousRaw = 0.0;
    for (; i < points.size() && points[i].freq < nyquist; ++i) {
        const TTracePoint& p = points[i];
        // The step is taken between the raw phases, because the unwrapped one may be several turns
        // away. Raw 3.0 followed by -3.0 is a step of -6.0 + 2π = 0.28 and gives 3.28.
        const double unwrapped =
            work_.empty() ? p.phase : work_.back().phase + smallestStep(p.phase - previousRaw);
        previousRaw = p.phase;
        work_.push_back({p.freq, p.mag, unwrapped});
        if (p.freq > reference_) {
            // The first point above the reference needs a point before it for the line.
            if (work_.size() >= 2) {
                const TTracePoint& a = work_[work_.size() - 2];
                const TTracePoint& b = work_.back();
                const double slope = (b.phase - a.phase) / (b.freq - a.freq);
                // With reference_ 1000 Hz and points (990 Hz, -1.55) and (1010 Hz, -1.59) the
                // slope is -0.002 and the phase at the reference -1.57, hence a delay of 250 µs.
                const double atReference = slope * reference_ + b.phase - slope * b.freq;
                tau_ = roundToInt32(-atReference / (kTwoPi * reference_) * 1e6);
            }
            break;
        }
    }
    work_.clear();
}

// ---------------------------------------------------------------------------------------------
// TComplexCorr

bool TComplexCorr::Build(std::span<const double> signal, std::int32_t n, std::int32_t sampleRate) {
    const platform::CriticalSectionGuard guard(lock_);
    if (!isCorrectionLength(n) || signal.size() < std::size_t(n)) return false;
    // The transform goes into a local vector, so a failure leaves the previous correction in
    // force.
    std::vector<TComplex> bins;
    if (!unscaledSpectrum(signal, bins, n)) return false;
    // A signal holding numbers that are not finite gives no correction.
    if (!std::all_of(bins.begin(), bins.end(),
                     [](TComplex b) { return std::isfinite(b.re) && std::isfinite(b.im); }))
        return false;
    correction_ = std::move(bins);
    n_ = n;
    // 0 stands for an unknown rate, which Apply and Fits accept with any other.
    sampleRate_ = std::max(sampleRate, 0);
    valid_ = true;
    // The spectrum no longer matches a file. With the old name kept, LoadFromFile would take that
    // file for loaded and skip reading it.
    fileName_.clear();
    return true;
}

bool TComplexCorr::SaveToFile(const std::string& fileName, const TMessInfo& header) {
    const platform::CriticalSectionGuard guard(lock_);
    if (!valid_) return false;
    TMessInfo info = header;
    info.FilePath.Set(fileName);
    info.Name.Set(LanguageText(734));
    // With an unknown rate the one in the passed header is written.
    if (sampleRate_ > 0) info.SampleRate = sampleRate_;
    std::error_code error;
    if (!platform::WriteFileAtomic(platform::NativePath(fileName),
                                   SerializeComplexCorrection(info, correction_), error)) {
        ReportError("CC Save, FN: " + fileName);
        return false;
    }
    // Set only after a successful write; loading this name later returns at once, as the file
    // holds the spectrum in memory.
    fileName_ = fileName;
    return true;
}

bool TComplexCorr::LoadFromFile(const std::string& fileName) {
    const platform::CriticalSectionGuard guard(lock_);
    try {
        const std::string path = platform::NativePath(fileName);
        if (!platform::FileExists(path)) return false;
        // The file is not read again under the same name, so changes made to it on disk in the
        // meantime go unnoticed. A file that has been deleted has already failed the test above.
        if (fileName == fileName_) return valid_;
        std::string bytes;
        std::error_code error;
        constexpr std::size_t kLimit =
            kMessInfoSize + std::size_t(kMaxComplexCorrectionCount) * kComplexCorrectionValueSize;
        const platform::FileReadResult read = platform::ReadFileBytes(path, bytes, error, kLimit);
        ComplexCorrectionFile file;
        // A failed read counts as damaged and is logged, whereas a file of another kind is refused
        // without a log entry.
        const ComplexCorrectionParse parsed = read == platform::FileReadResult::Ok
                                                  ? ParseComplexCorrection(AsBytes(bytes), file)
                                                  : ComplexCorrectionParse::Damaged;
        if (parsed == ComplexCorrectionParse::NotACorrection) return false;
        // A correction must fit the signals it is applied to (rotated by the pre-roll).
        if (parsed == ComplexCorrectionParse::Damaged ||
            !isCorrectionLength(2 * static_cast<std::int32_t>(file.values.size()))) {
            ReportError("CC Load, FN: " + fileName);
            return false;
        }
        // The members change only from here on, after all checks, so a refused file leaves the
        // earlier correction usable. The file holds half a spectrum, hence n_ is twice the number
        // of values.
        correction_ = std::move(file.values);
        n_ = 2 * static_cast<std::int32_t>(correction_.size());
        sampleRate_ = std::max(file.header.SampleRate, 0);
        valid_ = true;
        fileName_ = fileName;
        return true;
    } catch (...) {
        ReportError("CC Load, FN: " + fileName);
        return false;
    }
}

bool TComplexCorr::Apply(std::span<double> signal, std::int32_t sampleRate) {
    const platform::CriticalSectionGuard guard(lock_);
    if (!valid_ || !isCorrectionLength(n_)) return false;
    if (signal.size() != std::size_t(n_)) {
        ReportError("CC Apply, N: " + std::to_string(signal.size()) + " / " + std::to_string(n_));
        return false;
    }
    // The rates are compared only when both are known.
    if (sampleRate > 0 && sampleRate_ > 0 && sampleRate != sampleRate_) {
        ReportError("CC Apply, Rate: " + std::to_string(sampleRate) + " / " +
                    std::to_string(sampleRate_));
        return false;
    }
    try {
        const auto n = static_cast<std::size_t>(n_);
        std::vector<double> work(n);
        // Moves the last kComplexCorrectionPreRoll samples to the front, so that signal[0] enters
        // the transform at that position. The result is copied back without a further rotation.
        std::rotate_copy(signal.begin(), signal.end() - kComplexCorrectionPreRoll, signal.end(),
                         work.begin());
        std::vector<TComplex> bins;
        if (!unscaledSpectrum(work, bins, n_)) return false;
        for (std::size_t k = 0; k < bins.size(); ++k)
            bins[k] = ComplexDiv(bins[k], correction_[k]);
        ComplexToSignal(bins, work, n_);
        // A division by bins near zero can overflow: such a result is no corrected signal, and
        // the signal stays as it was.
        if (!std::all_of(work.begin(), work.end(), [](double v) { return std::isfinite(v); })) {
            ReportError("CC Apply, result not finite");
            return false;
        }
        // The only write to the caller's signal, so each earlier return leaves it untouched.
        std::copy(work.begin(), work.end(), signal.begin());
        return true;
    } catch (...) {
        return false;
    }
}

// Tells whether length and rate suit the correction. Another thread may replace it after this
// returns, so Apply checks again under its own lock.
bool TComplexCorr::Fits(std::int32_t n, std::int32_t sampleRate) const {
    const platform::CriticalSectionGuard guard(lock_);
    return valid_ && n == n_ && (sampleRate <= 0 || sampleRate_ <= 0 || sampleRate == sampleRate_);
}

bool TComplexCorr::IsValid() const {
    const platform::CriticalSectionGuard guard(lock_);
    return valid_;
}

std::int32_t TComplexCorr::Length() const {
    const platform::CriticalSectionGuard guard(lock_);
    return n_;
}

std::int32_t TComplexCorr::SampleRate() const {
    const platform::CriticalSectionGuard guard(lock_);
    return sampleRate_;
}

// Returns a copy made under the lock; it is empty after Build until the correction is saved or
// another one loaded.
std::string TComplexCorr::FileName() const {
    const platform::CriticalSectionGuard guard(lock_);
    return fileName_;
}

TComplexCorr& ComplexCorr() {
    static TComplexCorr correction;
    return correction;
}

} // namespace quorvel
