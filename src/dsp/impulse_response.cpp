#include "dsp/impulse_response.h"

#include "core/complex.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "dsp/fft_wrappers.h"
#include "dsp/real_fft.h"
#include "platform/sync/critical_section.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

platform::CriticalSection& mirLock() {
    static platform::CriticalSection lock;
    return lock;
}

platform::CriticalSection& irLock() {
    static platform::CriticalSection lock;
    return lock;
}

void pauseBetweenSteps(std::chrono::milliseconds pause) {
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
}

bool isTransformSize(std::uint64_t n) {
    return n >= 2 && std::has_single_bit(n) && n <= (std::uint64_t{1} << 30);
}

std::size_t rotationOf(std::int64_t a, std::size_t n) {
    const auto m = static_cast<std::int64_t>(n);
    return static_cast<std::size_t>(((a % m) + m) % m);
}

// The division is regularised: X·conj(Y) / (|Y|² + e_k). A stimulus that leaves part of the
// spectrum empty (a sweep above its upper end and below its start) gives reference bins of mere
// leakage there, 35 to 70 dB below its strongest part; divided plainly, they amplify the
// measurement's noise by as much and spread it over the whole response as a floor. e_k grows as
// the reference's power around bin k (its average S_k over kAverageBins bins) falls: e_k = e²/S_k,
// with e kRegularisationMarginDb below the largest S_k. Where S_k is well above e the quotient is
// X/Y to within (e/S_k)²; where S_k is well below, it falls smoothly to 0, without the ringing a
// hard cut would put before the arrival. The margin leaves the top of a logarithmic sweep's band
// (about 28 dB below its strongest part) within 0.05 dB. Inside the band the caller names e_k is
// 0: a weighting may lower part of the band below the margin, and the bins there still carry the
// stimulus. Below the band's start e is at most kEdgeMarginDb below S at the start, so the
// quotient goes on below the start as it was above it and falls where the reference's leakage
// falls (the few tens of hertz there let little noise through). Above the band's end e is
// measured from the strongest part alone, never from the reference at the end: where a
// weighting lowered that end far below the margin (a speech weighting leaves a sweep's top 50 dB
// and more down, under the noise of a measurement at the generator's default level), a margin
// taken from it would let the leakage beyond the end divide the noise of kilohertz there up by as
// much, 30 dB above the response: room values without a meaning, and a curve lifted at the top of
// the band by the noise its time window takes in from beyond it. The stimulus measured nothing
// there, so the quotient falls. A plain sweep's band ends well within the margin, and its
// division past the end goes on as the reference's leakage carries it.
constexpr double kRegularisationMarginDb = 45.0;
constexpr double kEdgeMarginDb = 10.0;
constexpr std::size_t kAverageBins = 33;

// The terms e_k for the reference powers power[k] (all in the same scale) into terms (of
// power's size, which may be power itself); infinite where the reference has no energy around k.
// Bins first..last are the stimulus's band (first > last: none).
void regularisationTerms(std::span<const double> power, std::span<double> terms, std::size_t first,
                         std::size_t last) {
    const std::size_t count = power.size();
    std::vector<long double> sums(count + 1, 0.0L);
    for (std::size_t k = 0; k < count; ++k)
        sums[k + 1] = sums[k] + power[k];
    // Centred windows, narrowed at the ends of the spectrum.
    const std::size_t half = std::min(kAverageBins, count) / 2;
    double strongest = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t lo = k > half ? k - half : 0;
        const std::size_t hi = std::min(count, k + half + 1);
        terms[k] = static_cast<double>((sums[hi] - sums[lo]) / static_cast<long double>(hi - lo));
        strongest = std::max(strongest, terms[k]);
    }
    const double e = strongest * std::pow(10.0, -kRegularisationMarginDb / 10.0);
    const double edge = std::pow(10.0, -kEdgeMarginDb / 10.0);
    const bool banded = first <= last && last < count;
    const double below = banded ? std::min(e, terms[first] * edge) : e;
    for (std::size_t k = 0; k < count; ++k) {
        const double ek = banded && k < first ? below : e;
        double& t = terms[k];
        t = t > 0 ? ek * ek / t : std::numeric_limits<double>::infinity();
    }
}

// The bins k (of a transform of n) whose frequency k·rate/n lies inside the band; first > last
// for an empty band.
std::pair<std::size_t, std::size_t> bandBins(const MirBand& band, std::uint32_t n) {
    if (!(band.sampleRate > 0) || !(band.lowHz >= 0) || !(band.highHz >= band.lowHz) ||
        !std::isfinite(band.highHz))
        return {1, 0};
    const double binHz = band.sampleRate / static_cast<double>(n);
    const double first = std::ceil(band.lowHz / binHz);
    const double last = std::floor(band.highHz / binHz);
    if (first > last || first >= static_cast<double>(n / 2)) return {1, 0};
    return {static_cast<std::size_t>(first),
            static_cast<std::size_t>(std::min(last, static_cast<double>(n / 2 - 1)))};
}

enum class Quotient { Value, EmptyDivisor, OutOfRange };

// (xr + j·xi)·(yr - j·yi) / (yr² + yi² + e) into (qr, qi), which stay 0 unless a finite value
// results; an infinite e (no energy around the bin) gives 0.
Quotient divide(double xr, double xi, double yr, double yi, double e, double& qr, double& qi) {
    qr = qi = 0;
    if (std::isinf(e)) return Quotient::EmptyDivisor;
    const double d = yr * yr + yi * yi + e;
    if (!(d > 0)) return Quotient::EmptyDivisor;
    const double r = (xr * yr + xi * yi) / d;
    const double i = (xi * yr - xr * yi) / d;
    if (!std::isfinite(r) || !std::isfinite(i)) return Quotient::OutOfRange;
    qr = r;
    qi = i;
    return Quotient::Value;
}

// FftToComplex writes nothing when it fails; a not-a-number left in bin 0 tells.
bool halfSpectrum(std::span<const double> signal, std::span<TComplex> bins, std::int32_t n) {
    bins[0].re = std::numeric_limits<double>::quiet_NaN();
    FftToComplex(signal, bins, n, n);
    return !std::isnan(bins[0].re);
}

} // namespace

bool CalculateMir(std::span<const double> response, std::span<const double> reference,
                  std::span<double> output, std::uint32_t n, std::uint32_t a, MirDivision division,
                  MirBand band, std::vector<double>* referencePower) {
    const platform::CriticalSectionGuard guard(mirLock());
    if (!isTransformSize(n) || response.size() < n || reference.size() < n || output.size() < n) {
        ReportError("MirCalc, Errorpos: 0");
        return false;
    }
    std::vector<TComplex> x, y;
    std::vector<double> rotated, terms;
    const bool regularised = division == MirDivision::Regularised;
    try {
        x.resize(n / 2);
        y.resize(n / 2);
        rotated.resize(n);
        if (regularised) terms.resize(n / 2);
    } catch (const std::bad_alloc&) {
        ReportError("MirCalc Memory Error ");
        return false;
    }
    int position = 0;
    try {
        const std::size_t shift = rotationOf(a, n);
        std::rotate_copy(reference.begin(), reference.begin() + shift, reference.begin() + n,
                         rotated.begin());
        const auto size = static_cast<std::int32_t>(n);
        position = 1;
        if (!halfSpectrum(response, x, size)) throw std::runtime_error("transform");
        position = 2;
        if (!halfSpectrum(rotated, y, size)) throw std::runtime_error("transform");
        position = 5;
        if (regularised) {
            // Bin 0 comes unscaled, n/2 times the scale of the others.
            const double dcScale = 2.0 / static_cast<double>(n);
            for (std::size_t k = 0; k < n / 2; ++k) {
                const double s = k == 0 ? dcScale : 1.0;
                terms[k] = (y[k].re * y[k].re + y[k].im * y[k].im) * s * s;
            }
            if (referencePower) referencePower->assign(terms.begin(), terms.end());
            const auto [first, last] = bandBins(band, n);
            regularisationTerms(terms, terms, first, last);
            terms[0] /= dcScale * dcScale;
            // Inside the stimulus's band the reference carries it, however far a weighting
            // lowered it: the quotient there is the plain one.
            for (std::size_t k = first; k <= last && k < n / 2; ++k)
                terms[k] = 0.0;
        }
        for (std::size_t k = 0; k < n / 2; ++k) {
            TComplex q;
            divide(x[k].re, x[k].im, y[k].re, y[k].im, regularised ? terms[k] : 0.0, q.re, q.im);
            x[k] = q;
        }
        // The scale factors of the two spectra cancel in the quotient.
        position = 4;
        ComplexToSignal(x, rotated, size);
        position = 5;
        std::copy(rotated.begin(), rotated.end(), output.begin());
        position = 6;
        return true;
    } catch (...) {
        ReportError("MirCalc, Errorpos: " + std::to_string(position));
        return false;
    }
}

bool CalculateMirFast(std::span<double> response, std::span<const double> reference,
                      std::span<double> output, std::int64_t a, std::chrono::milliseconds pause,
                      std::int32_t lowestBin) {
    const platform::CriticalSectionGuard guard(mirLock());
    try {
        const std::size_t n = response.size();
        if (!isTransformSize(n) || reference.size() < n || output.size() < n)
            throw std::invalid_argument("arrays");
        std::vector<double> rotated(n);
        const std::size_t shift = rotationOf(a, n);
        std::rotate_copy(reference.begin(), reference.begin() + shift, reference.begin() + n,
                         rotated.begin());
        try {
            RealFftPair(response, rotated);
            pauseBetweenSteps(pause);
        } catch (...) {
            return false;
        }
        const std::span<double> out = output.first(n);
        std::fill(out.begin(), out.end(), 0.0);
        bool failed = false;
        for (std::size_t k = 1; k < n / 2; ++k) {
            if (static_cast<std::int64_t>(k) <= lowestBin) continue;
            if (divide(response[k], response[n - k], rotated[k], rotated[n - k], 0.0, out[k],
                       out[n - k]) == Quotient::OutOfRange)
                failed = true;
        }
        if (failed) return false;
        try {
            pauseBetweenSteps(pause);
            InverseRealFftArray(out);
            pauseBetweenSteps(pause);
        } catch (...) {
            return false;
        }
        return true;
    } catch (...) {
        ReportError("MirCalc Fast");
        return false;
    }
}

std::int32_t CalculateImpulseResponse(std::span<const double> reference,
                                      std::span<const double> response, std::span<double> output,
                                      std::int32_t n, std::int32_t rotation, std::int32_t offset,
                                      double minLevel, double maxLevel, WindowType windowType,
                                      std::chrono::milliseconds pause, double highPass,
                                      double sampleRate) {
    std::int32_t lowestBin = 0;
    if (highPass > 0 && sampleRate > 0)
        lowestBin = static_cast<std::int32_t>(std::nearbyint(n * highPass / sampleRate));

    const platform::CriticalSectionGuard guard(irLock());
    std::int32_t status = kIRSuccess;
    try {
        if (n < 2 || offset < 0 || response.size() < std::size_t(offset) + std::size_t(n) ||
            reference.size() < std::size_t(n) || output.size() < std::size_t(n)) {
            ReportError("IR Calculator");
            return kIRDivisionFailed;
        }
        const auto count = static_cast<std::size_t>(n);
        const std::span<const double> measured = response.subspan(std::size_t(offset), count);
        double p1 = 0, p2 = 0;
        for (std::size_t k = 0; k < count; ++k) {
            p1 = std::max(p1, std::abs(measured[k]));
            p2 = std::max(p2, std::abs(reference[k]));
        }
        if (std::min(p1, p2) < minLevel) status = kIRLevelTooLow;
        if (std::max(p1, p2) > maxLevel) status = kIRLevelTooHigh;
        if (status != kIRSuccess) return status;

        try {
            std::vector<double> a(count), b(count);
            if (!WindowSignalPair(measured, reference, a, b, windowType, false, n, 0, n))
                return kIRWindowFailed;
            pauseBetweenSteps(pause);
            status =
                CalculateMirFast(a, b, output, rotation, std::chrono::milliseconds{0}, lowestBin)
                    ? kIRSuccess
                    : kIRDivisionFailed;
        } catch (...) {
            // The output was not written: the caller must not take it for a response.
            ReportError("Mir 2 144");
            status = kIRDivisionFailed;
        }
    } catch (...) {
        ReportError("IR Calculator");
        status = kIRDivisionFailed;
    }
    return status;
}

std::string IRSourceName(std::uint32_t source) {
    std::string text;
    switch (source) {
    case 0:
        text = LanguageText(893);
        break;
    case 1:
        text = LanguageText(894) + " 1";
        break;
    case 2:
        text = LanguageText(894) + " 2";
        break;
    case 3:
        text = LanguageText(364);
        break;
    case 4:
        text = LanguageText(363);
        break;
    default:
        text = LanguageText(293);
        break;
    }
    return platform::Utf8Left(text, 255);
}

} // namespace quorvel
