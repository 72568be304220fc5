/*
 * Stores one curve with its header and answers questions about it: grid points, reference level,
 * cursor readout, impedance peaks and display name. The SetCurve overloads check their data
 * against the header's type and share setCurve, which empties the trace when the data does not
 * fit; SetBandCurve and Assign fill it by paths of their own. info_.DataType decides which vectors
 * the readers look at, so header and payload have to change together under lock_. Cursor readouts
 * of point curves and band lists use the display copies, which loading only sizes, so these must
 * be filled first.
 */
#include "traces/mem_trace.h"

#include "core/error_log.h"
#include "core/header_flags.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

constexpr int kTextEmptyTrace = 1036;
constexpr int kTextTrace = 1018;
// Marks a point without a value. AddCorrection compares band magnitudes with exactly this number,
// so a marker must be stored unchanged.
constexpr double kNoMagnitude = -200.0;
constexpr double kNoPhase = -9999.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
// A spectrum of this size has bin b at fs * b / 32768, the spacing on which the folding bases its
// point frequencies.
constexpr std::size_t kFoldBins = 16384;
// Two grids' frequencies that agree to this fraction are the same point.
constexpr double kSameFrequency = 1e-6;

using platform::CriticalSectionGuard;

bool sameFrequency(double a, double b) {
    // The tolerance grows with the frequency: at 1000 Hz it is 0.001 Hz. The <= lets two zero
    // frequencies match.
    return std::abs(a - b) <= kSameFrequency * std::max(std::abs(a), std::abs(b));
}

// Number of points up to and including the first at or above fs/2, at most `limit`; -1 when
// the very first point is already there.
int cutAtHalfRate(std::span<const TTracePoint> points, double fs, std::size_t limit) {
    const std::size_t n = std::min(points.size(), limit);
    if (n == 0) return 0;
    // The negated comparison also catches a NaN frequency, which then counts as being at or above
    // the limit.
    if (!(points[0].freq < fs / 2)) return -1;
    // With fs = 48000 and points at 20000, 24000 and 25000 Hz the loop stops at index 1 and
    // returns 2, so the point at 24000 closes the curve.
    for (std::size_t i = 0; i < n; ++i)
        if (!(points[i].freq < fs / 2)) return static_cast<int>(i + 1);
    return static_cast<int>(n);
}

// The reference rule of a new curve: a missing reference level comes from the zero reference,
// and without that both become 1.
void fillReference(TMessInfo& info) {
    // A reference level that is already set wins, and ZeroRef is then left alone even if it is
    // zero.
    if (info.RefLevel != 0.0) return;
    if (info.ZeroRef > 0.0) {
        info.RefLevel = info.ZeroRef;
    } else {
        info.ZeroRef = 1.0;
        info.RefLevel = 1.0;
    }
}

// Group delay values pass through unchanged; in the other value modes the stored radians become
// degrees.
double phaseValue(double phase, int valueMode) {
    return IsGroupDelayMode(valueMode) ? phase : phase * kRadToDeg;
}

// Value, PlotValue and Coherence are not touched, so they keep what the readout held before.
void setNoReadout(CursorReadout& r) {
    r.Frequency = -1.0;
    r.PlotLevel = kNoMagnitude;
    r.Level = kNoMagnitude;
    r.Circle = 0;
}

// Applies the correction point of the same frequency, when there is a valid one, to a
// magnitude and phase. `c` walks the correction curve upwards.
void correctByFrequency(double freq, double& mag, double& phase,
                        std::span<const TTracePoint> correction, std::size_t& c) {
    // The index is kept by the caller between calls, so both curves must rise in frequency. The
    // second condition stops the walk at a point just below freq that still matches: for 1000 Hz,
    // a correction point at 999.9995 Hz is used, not stepped over.
    while (c < correction.size() && correction[c].freq < freq &&
           !sameFrequency(correction[c].freq, freq))
        ++c;
    if (c >= correction.size() || !sameFrequency(correction[c].freq, freq)) return;
    const TTracePoint& k = correction[c];
    // Zero, the -200 marker and NaN all fail this test and leave the point uncorrected.
    if (!(k.mag > 0)) return;
    // Magnitudes are linear, so the correction multiplies; phases add and are not wrapped back to
    // +-pi.
    mag *= k.mag;
    phase += k.phase;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and fields

TMemTrace::TMemTrace(int slotNumber) : slotNumber_(slotNumber) {
    lineWidth_ = 2;
    info_.Shown = 0;
    info_.FilePath.Clear();
    info_.DataType = kDataEmpty;
    // -1 tells a new object from an emptied one, where Clear sets 0.
    dataSize_ = -1;
    fileState_ = 0;
    SetSumMode(kSumAverage);
}

// Leaves the members at their defaults, among them line width 0 and sum mode off, for the derived
// class to set.
TMemTrace::TMemTrace(Bare, int slotNumber) : slotNumber_(slotNumber) {}

TMemTrace::~TMemTrace() {
    // Waits for a thread that is still working under the lock. The guard ends with the body,
    // before lock_ itself is destroyed.
    CriticalSectionGuard guard(lock_);
    freePayload();
    dataSize_ = 0;
}

int TMemTrace::GetState() const {
    if (info_.DataType < 0) return 0;
    return IsShown() ? 1 : 2;
}

void TMemTrace::SetSumMode(int mode) {
    // Setting the same mode again must not mark a saved trace as unsaved.
    if (mode == sumMode_) return;
    sumMode_ = mode;
    fileState_ = 0;
    // Hiding is one way: a later change to another sum mode does not show the trace again.
    if (mode == kSumOff) Hide();
}

void TMemTrace::SetInfoFlagBit2(bool hasPhase) {
    HeaderSetHasPhase(info_, hasPhase);
}

bool TMemTrace::GetInfoFlagBit2() const {
    return HeaderHasPhase(info_);
}

std::span<const TTracePoint> TMemTrace::GetData(bool wantCorrected) const {
    // Falls back to the plain points when no correction was applied. Either way the span views the
    // trace's own vector, so replacing the curve invalidates it.
    if (wantCorrected && !corrected_.empty()) return corrected_;
    return points_;
}

bool TMemTrace::IsSummable() const {
    const std::int32_t type = info_.DataType;
    // A spectrum counts only at the one size that GetGridCurve can fold.
    return type == kDataSmoothed || type == kDataBandList ||
           (type == kDataSpectrum && info_.Count == static_cast<std::int32_t>(kFoldBins));
}

// True for the two types that hold samples instead of frequency points.
bool TMemTrace::IsMagnitudeOnly() const {
    return info_.DataType == kDataTimeSignal || info_.DataType == kDataLiveImpulse;
}

int TMemTrace::GetBandCount() const {
    return info_.DataType == kDataBandList ? static_cast<int>(bands_.size()) : -1;
}

void TMemTrace::CopyBandsTo(std::span<TTransferPoint> out, int high) const {
    CriticalSectionGuard guard(lock_);
    if (high < 0 || bands_.empty()) return;
    // `high` is an inclusive index: high = 4 with ten records and room for three in `out` copies
    // three.
    const std::size_t count =
        std::min({static_cast<std::size_t>(high) + 1, bands_.size(), out.size()});
    std::copy_n(bands_.begin(), count, out.begin());
}

TTracePoint TMemTrace::GetBandPoint(int index) const {
    if (info_.DataType != kDataBandList || index < 0 ||
        static_cast<std::size_t>(index) >= bands_.size())
        return {-1.0, kNoMagnitude, kNoPhase};
    const TTransferPoint& p = bands_[static_cast<std::size_t>(index)];
    // Despite its name, magDb is used as a linear magnitude: GetCursorValues takes 20 * log10 of
    // it.
    return {p.freq, p.magDb, p.phase};
}

double TMemTrace::GetSelectedFrequency() const {
    // SetPeakIndex stores its index unchecked, so it is tested here against the curve now held.
    if (peakIndex_ < 0) return -1.0;
    const auto i = static_cast<std::size_t>(peakIndex_);
    if (info_.DataType == kDataBandList) return i < bands_.size() ? bands_[i].freq : -1.0;
    if (info_.DataType == kDataSmoothed) return i < points_.size() ? points_[i].freq : -1.0;
    return -1.0;
}

bool TMemTrace::bandValid(const TTransferPoint& point) const {
    // Validity is judged with the thresholds of the draw parameters, so SetDrawParams can affect
    // GetGridCurve and GetRefLevel as well as the drawing.
    return BandPointValid(point, params_.Thresholds, true);
}

// ---------------------------------------------------------------------------------------------
// Curves in and out

void TMemTrace::resetAnalyzer() {
    analyzerResult_ = {-1.0, -1.0, -1.0};
    analyzerText_.clear();
    // Disarming drops a pending analysis along with the old curve; its settings and range stay
    // stored.
    analyzerArmed_ = 0;
}

// Empties the curve vectors and their display copies but leaves header and dataSize_ alone, so
// each caller sets those itself.
void TMemTrace::freePayload() {
    samples_.clear();
    bins_.clear();
    points_.clear();
    corrected_.clear();
    displayPoints_.clear();
    displayBins_.clear();
    bands_.clear();
    displayBands_.clear();
    uncorrectedBands_.clear();
    sampleList_.clear();
}

// The caller holds the lock and has already stored the payload, since the impedance peaks are
// taken from points_.
void TMemTrace::finishCurveLocked(int dataType) {
    fillReference(info_);
    info_.Flags = 1; // weight 1, with phase
    fileState_ = 0;
    if (dataType == kDataImpedance) {
        impedance_ = std::make_unique<TImpAuswertung>();
        impedance_->SetPeaks(points_);
    }
}

// The shared opening of the SetCurve overloads. Under the lock the header is taken and the old
// payload and analysis are dropped; `fill` then stores the new payload and returns false when
// the data does not fit, which leaves the trace empty.
template <class Fill>
void TMemTrace::setCurve(const TMessInfo& header, Fill fill) {
    const TMessInfo copy = header; // callers may pass this trace's own header
    CriticalSectionGuard guard(lock_);
    try {
        peakIndex_ = -1;
        // The header goes in before `fill` runs, because the point overload then replaces
        // info_.Count with the number of points it kept.
        info_ = copy;
        resetAnalyzer();
        freePayload();
        dataSize_ = 0;
        if (!fill(copy)) {
            // Clear takes the same lock again, which works only because the lock is re-entrant.
            Clear();
            return;
        }
        finishCurveLocked(copy.DataType);
    } catch (...) {
        ReportError("Set curve Mem Trace");
    }
}

namespace {

// The number of samples or bins a header of a fitting data type asks for; 0 when the type does
// not fit, or (logged) when fewer items were given.
std::size_t payloadCount(const TMessInfo& header, bool typeFits, std::size_t given) {
    if (!typeFits || header.Count < 1) return 0;
    const auto n = static_cast<std::size_t>(header.Count);
    // More items than the header's count are accepted and the surplus is ignored; too few reject
    // the whole curve.
    if (given < n) {
        ReportError("Set curve Mem Trace");
        return 0;
    }
    return n;
}

} // namespace

void TMemTrace::SetCurve(const TMessInfo& header, std::span<const double> samples,
                         bool alreadyScaled) {
    setCurve(header, [&](const TMessInfo& h) {
        const bool signal = h.DataType == kDataTimeSignal || h.DataType == kDataLiveImpulse;
        const std::size_t n = payloadCount(h, signal, samples.size());
        if (n == 0) return false;
        samples_.assign(samples.begin(), samples.begin() + static_cast<long>(n));
        dataSize_ = static_cast<std::int32_t>(8 * n);
        // Only the drawn copy is scaled: with four samples, a sample of 2.0 stays 2.0 in samples_
        // and becomes 0.5 in sampleList_.
        const double scale = alreadyScaled ? 1.0 : 1.0 / static_cast<double>(n);
        sampleList_.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            sampleList_[i] = samples_[i] * scale;
        return true;
    });
}

void TMemTrace::SetCurve(const TMessInfo& header, std::span<const TSpectrumBin> bins) {
    setCurve(header, [&](const TMessInfo& h) {
        const std::size_t n = payloadCount(h, h.DataType == kDataSpectrum, bins.size());
        if (n == 0) return false;
        bins_.assign(bins.begin(), bins.begin() + static_cast<long>(n));
        // The display copy only gets its length here; its values are blank until the drawing fills
        // them.
        displayBins_.assign(n, {});
        dataSize_ = static_cast<std::int32_t>(16 * n);
        return true;
    });
}

void TMemTrace::SetCurve(const TMessInfo& header, std::span<const TTracePoint> points) {
    setCurve(header, [&](const TMessInfo& h) {
        const bool curve = h.DataType == kDataSmoothed || h.DataType == kDataImpedance;
        // An unfitting type gives 0 and a first point at or above fs/2 gives -1; both end in an
        // empty trace.
        const int count = curve ? cutAtHalfRate(points, h.SampleRate, kMaxCurvePoints) : 0;
        if (count < 1) return false;
        const auto n = static_cast<std::size_t>(count);
        info_.Count = count;
        points_.assign(points.begin(), points.begin() + static_cast<long>(n));
        displayPoints_.assign(n, {});
        dataSize_ = static_cast<std::int32_t>(kTracePointFileSize * n);
        return true;
    });
}

void TMemTrace::SetBandCurve(const TMessInfo& header, std::span<const TTransferPoint> records,
                             int high) {
    const TMessInfo copy = header;
    CriticalSectionGuard guard(lock_);
    try {
        if (high < 0) return;
        const std::size_t count = std::min(static_cast<std::size_t>(high) + 1, records.size());
        // This check comes before the header is taken, so a list that is too short leaves the old
        // curve whole.
        if (count <= 2) return;
        info_ = copy;
        resetAnalyzer();
        dataSize_ = static_cast<std::int32_t>(count);
        bands_.assign(records.begin(), records.begin() + static_cast<long>(count));
        TTransferPoint zero;
        zero.magDb = 0.0;
        displayBands_.assign(count, zero);
        uncorrectedBands_.clear();
        // The last record becomes an end mark at the sample rate, whatever frequency it came with.
        // AddCorrection stops there and GetCursorValues gives no readout for the last record.
        bands_.back().freq = info_.SampleRate;
        fillReference(info_);
        HeaderSetGewicht(info_, 1);
        fileState_ = 0;
    } catch (...) {
        ReportError("Set curve ");
    }
}

void TMemTrace::SetFromPoints(std::string_view name, std::span<const TTracePoint> points,
                              int high) {
    CriticalSectionGuard guard(lock_);
    const std::size_t given =
        high < 0 ? 0 : std::min(static_cast<std::size_t>(high) + 1, points.size());
    std::vector<TTracePoint> buffer(points.begin(), points.begin() + static_cast<long>(given));
    // A curve ending at 20000 Hz gets a closing point of zero magnitude at 48000 Hz. One that
    // already reaches 24000 Hz, half the fixed sample rate, needs none.
    if (!buffer.empty() && buffer.back().freq < 24000.0) buffer.push_back({48000.0, 0.0, 0.0});
    TMessInfo h;
    h.FilePath.Set(name);
    h.Name.Set(name);
    h.DateTime = platform::Now();
    h.Mode = kModeFromPoints;
    h.Count = static_cast<std::int32_t>(buffer.size());
    h.SampleRate = 48000;
    h.Smoothing = 0;
    h.RefLevel = 1.0;
    h.ZeroRef = 1.0;
    h.DataType = kDataSmoothed;
    h.EdgeWindowApplied = 0;
    h.Calibrated = 1;
    h.MicCorrected = 0;
    h.Inverted = 0;
    h.Delay = kNoDelay;
    h.LowerFrequencyLimit = buffer.empty() ? 0.0 : buffer.front().freq;
    // With no points the count is 0, SetCurve finds nothing to store and the trace ends up empty.
    SetCurve(h, std::span<const TTracePoint>(buffer));
}

void TMemTrace::Assign(bool normaliseToPeak, const TMemTrace* source, bool wantCorrected) {
    if (source == nullptr) return;
    // A snapshot of the source under its lock, so that a trace may also assign itself.
    TMessInfo header;
    std::vector<double> samples;
    std::vector<TSpectrumBin> bins;
    std::vector<TTracePoint> points;
    std::vector<TTransferPoint> bands;
    bool hasPhase = true;
    {
        // The source's lock is released before this trace's own is taken. Holding both could block
        // two threads that assign two traces to each other.
        CriticalSectionGuard sourceGuard(source->lock_);
        header = source->info_;
        // An empty source changes nothing; it does not clear this trace.
        if (header.DataType < 0) return;
        samples = source->samples_;
        bins = source->bins_;
        // A corrected curve arrives as the plain points of this trace, so a later AddCorrection
        // here works on top of it.
        const auto data = source->GetData(wantCorrected);
        points.assign(data.begin(), data.end());
        bands = source->bands_;
        hasPhase = source->GetInfoFlagBit2();
    }
    CriticalSectionGuard guard(lock_);
    // The header comes over whole, so name, visibility, inversion, smoothing and level offset are
    // now the source's. Colour, line width, draw parameters and sum mode stay this trace's own.
    info_ = header;
    freePayload();
    dataSize_ = 0;
    switch (header.DataType) {
    case kDataBandList: {
        bands_ = std::move(bands);
        TTransferPoint zero;
        zero.magDb = 0.0;
        displayBands_.assign(bands_.size(), zero);
        break;
    }
    case kDataTimeSignal:
    case kDataLiveImpulse: {
        samples_ = std::move(samples);
        dataSize_ = static_cast<std::int32_t>(8 * samples_.size());
        sampleList_ = samples_;
        double scale = samples_.empty() ? 1.0 : 1.0 / static_cast<double>(samples_.size());
        // Replaces the 1/N scale: samples 0.5 and -2.0 have the peak 2.0 and are drawn as 0.25 and
        // -1.0.
        if (normaliseToPeak) {
            double peak = 0.0;
            for (double s : samples_)
                peak = std::max(peak, std::abs(s));
            // A silent signal stays as it is.
            scale = peak > 0.0 ? 1.0 / peak : 1.0;
        }
        for (double& s : sampleList_)
            s *= scale;
        break;
    }
    case kDataSpectrum:
        bins_ = std::move(bins);
        displayBins_.assign(bins_.size(), {});
        dataSize_ = static_cast<std::int32_t>(16 * bins_.size());
        break;
    case kDataSmoothed:
        points_ = std::move(points);
        displayPoints_.assign(points_.size(), {});
        dataSize_ = static_cast<std::int32_t>(kTracePointFileSize * points_.size());
        break;
    case kDataImpedance:
        points_ = std::move(points);
        dataSize_ = static_cast<std::int32_t>(kTracePointFileSize * points_.size());
        break;
    default:
        break;
    }
    info_.Flags = 1;
    // Must follow the reset of Flags, which sets the curve to having phase; otherwise a source
    // without phase would gain one.
    SetInfoFlagBit2(hasPhase);
    resetAnalyzer();
    fileState_ = 0;
}

// Sample rate, file path, level offset and the other header fields survive; only type, count and,
// when texts are loaded, the name change.
void TMemTrace::Clear() {
    CriticalSectionGuard guard(lock_);
    info_.DataType = kDataEmpty;
    info_.Count = 0;
    fileState_ = 0;
    freePayload();
    dataSize_ = 0;
    impedance_.reset();
    if (LanguageTextCount() > 0) info_.Name.Set(LanguageText(kTextEmptyTrace));
}

// ---------------------------------------------------------------------------------------------
// Reading the curve

void FoldSpectrumToGrid(std::span<const TSpectrumBin> bins, double sampleRate,
                        std::span<TTracePoint, kTraceGridPoints> out) {
    // Bin b of the 16384-bin layout is bin b * ratio of this spectrum.
    const double ratio = static_cast<double>(bins.size()) / static_cast<double>(kFoldBins);
    // Rounds to the closest existing bin and clamps to the last one. The clamp needs at least one
    // bin, as its upper limit is the size less one.
    const auto nearest = [&](double b) -> const TSpectrumBin& {
        const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(
            platform::Round(b * ratio), 0, static_cast<std::int64_t>(bins.size()) - 1));
        return bins[i];
    };
    const double fs = sampleRate;
    // The grid has 53 single bins (11 to 63), then 8 octaves of 32 groups, then one closing point:
    // 53 + 256 + 1 = 310. k runs on through both loops, so changing a loop range shifts every
    // later point.
    std::size_t k = 0;
    for (std::size_t bin = 11; bin <= 63; ++bin, ++k) {
        const TSpectrumBin& b = nearest(static_cast<double>(bin));
        out[k] = {fs * static_cast<double>(bin) / 32768.0, b.mag, b.phase};
    }
    // Each group of 2^j bins becomes one point: the mean magnitude and the mean phase, taken
    // over unit phasors so that phases either side of +-pi do not cancel.
    for (int j = 1; j <= 8; ++j) {
        const std::size_t group = std::size_t{1} << j;
        for (std::size_t n = 32; n <= 63; ++n, ++k) {
            // A point carries the frequency of its group's first bin, not of the middle. At 48000
            // Hz, j = 3 and n = 40 give bins 320 to 327 and 468.75 Hz.
            const double f = fs * static_cast<double>(n * group) / 32768.0;
            const auto first = static_cast<std::size_t>(static_cast<double>(n * group) * ratio);
            const auto end =
                std::min(bins.size(),
                         static_cast<std::size_t>(static_cast<double>((n + 1) * group) * ratio));
            // Short spectra leave some groups without a bin. With 4096 bins the ratio is 0.25, so
            // j = 1 and n = 32 give first = 16 and end = 16, and bin 16 is used alone.
            if (end <= first) {
                const TSpectrumBin& b = nearest(static_cast<double>(n * group));
                out[k] = {f, b.mag, b.phase};
                continue;
            }
            double mag = 0.0;
            double re = 0.0;
            double im = 0.0;
            for (std::size_t i = first; i < end; ++i) {
                mag += bins[i].mag;
                // The phasors are not weighted by magnitude, so a weak bin turns the mean phase as
                // much as a strong one.
                re += std::cos(bins[i].phase);
                im += std::sin(bins[i].phase);
            }
            out[k] = {f, mag / static_cast<double>(end - first), std::atan2(im, re)};
        }
    }
    out[kTraceGridPoints - 1] = {fs, 0.0, 0.0};
}

int TMemTrace::GetGridCurve(std::span<TTracePoint, kTraceGridPoints> out) const {
    CriticalSectionGuard guard(lock_);
    switch (info_.DataType) {
    case kDataSmoothed:
        // Gives the uncorrected points, without applying the inversion flag. A curve shorter than
        // the grid leaves the rest of `out` as the caller had it.
        std::copy_n(points_.begin(), std::min(points_.size(), out.size()), out.begin());
        return kGridOk;
    case kDataBandList: {
        const std::size_t n = std::min(bands_.size(), out.size());
        for (std::size_t i = 0; i < n; ++i) {
            const TTransferPoint& b = bands_[i];
            TTracePoint& p = out[i];
            p.freq = b.freq;
            if (bandValid(b)) {
                p.mag = b.magDb;
                p.phase = b.phase;
                if (info_.Inverted != 0) {
                    // Inverting takes the reciprocal and negates the phase: magnitude 2 becomes
                    // 0.5. Zero has no reciprocal and turns into the marker.
                    p.mag = b.magDb > 0 ? 1.0 / b.magDb : kNoMagnitude;
                    p.phase = -b.phase;
                }
            } else {
                p.mag = kNoMagnitude;
                p.phase = kNoPhase;
            }
        }
        return kGridOk;
    }
    case kDataSpectrum: {
        // Header and payload are checked separately because SetInfo can replace the header without
        // touching the bins.
        if (static_cast<std::size_t>(info_.Count) != kFoldBins || bins_.size() != kFoldBins)
            return kGridNotFoldable;
        FoldSpectrumToGrid(bins_, info_.SampleRate, out);
        return kGridOk;
    }
    default:
        return kGridNoGrid;
    }
}

double TMemTrace::GetRefLevel() const {
    switch (info_.DataType) {
    case kDataSpectrum:
    case kDataSmoothed:
    case kDataImpedance:
        return info_.ZeroRef;
    case kDataBandList: {
        CriticalSectionGuard guard(lock_);
        double sum = 0.0;
        int count = 0;
        for (const TTransferPoint& b : bands_)
            if (bandValid(b) && b.magDb > 0) {
                // Inverts each record before averaging: magnitudes 2 and 4 give (0.5 + 0.25) / 2 =
                // 0.375, not the reciprocal of their mean.
                sum += info_.Inverted != 0 ? 1.0 / b.magDb : b.magDb;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    }
    default:
        return -1.0;
    }
}

void TMemTrace::AddCorrection(const TMemTrace* correction) {
    if (correction == nullptr || correction == this) return;
    std::vector<TTracePoint> curve;
    {
        // The correction is copied out under its own lock first, so this call does not hold both
        // locks at once.
        CriticalSectionGuard other(correction->lock_);
        const auto data = correction->GetData(false);
        curve.assign(data.begin(), data.end());
    }
    CriticalSectionGuard guard(lock_);
    const double fs = info_.SampleRate;
    // One index serves the whole pass, which relies on the curve and the correction both rising in
    // frequency.
    std::size_t c = 0;
    if (info_.DataType == kDataSmoothed) {
        // points_ stays as loaded; readers get the corrected copy only by asking GetData for it.
        corrected_ = points_;
        for (TTracePoint& p : corrected_) {
            if (!(p.freq < fs / 2)) break;
            if (p.mag > -100) correctByFrequency(p.freq, p.mag, p.phase, curve, c);
        }
    } else if (info_.DataType == kDataBandList) {
        // Bands are corrected in place, so the first call saves the original and each call starts
        // from it. A factor of 2 followed by one of 3 leaves the records times 3, not times 6.
        if (uncorrectedBands_.empty()) uncorrectedBands_ = bands_;
        bands_ = uncorrectedBands_;
        for (TTransferPoint& b : bands_) {
            if (!(b.freq < fs)) break;
            if (b.magDb != kNoMagnitude) correctByFrequency(b.freq, b.magDb, b.phase, curve, c);
        }
    }
}

CursorReadout TMemTrace::GetCursorValues(bool usePeakPoint, double f) const {
    // Starts from the stored readout, so fields that a branch does not set, and data types without
    // a branch, return its old values.
    CursorReadout r = readout_;
    if (usePeakPoint && GetSelectedFrequency() > 0) f = GetSelectedFrequency();
    const double fs = info_.SampleRate;
    switch (info_.DataType) {
    case kDataBandList: {
        CriticalSectionGuard guard(lock_);
        const auto& list = displayBands_;
        if (list.empty()) {
            setNoReadout(r);
            break;
        }
        const std::size_t last = list.size() - 1;
        std::size_t i = 0;
        while (i < last && list[i].freq < f)
            ++i;
        // The nearer record on a logarithmic axis; never before the first.
        const TTransferPoint& before = list[i > 0 ? i - 1 : 0];
        // The geometric mean is the midpoint on a logarithmic axis. Between records at 100 and 200
        // Hz it is 141.4 Hz, so f = 130 falls back to the record at 100.
        if (i > 0 && f < std::sqrt(list[i].freq * before.freq)) --i;
        if (i >= last) {
            setNoReadout(r);
            break;
        }
        const TTransferPoint& p = list[i];
        r.Frequency = p.freq;
        // The coherence a record must exceed depends on its count: count 1 uses the first
        // threshold, and counts beyond the table use its last. A count below 1 gives no value.
        const int n = std::min(p.count, kCoherenceThresholdCount);
        if (n >= 1 && p.coherence > params_.Thresholds[static_cast<std::size_t>(n - 1)] &&
            p.magDb > 0) {
            r.Level = 20.0 * std::log10(p.magDb);
            r.Coherence = p.coherence;
            r.Value = phaseValue(p.phase, params_.ValueMode);
            r.PlotLevel = r.Level;
            r.PlotValue = r.Value;
            r.Circle = 1;
        } else {
            r.Level = kNoMagnitude;
            r.Value = kNoPhase;
            r.PlotLevel = kNoMagnitude;
            r.PlotValue = kNoPhase;
            r.Circle = 0;
        }
        break;
    }
    case kDataSmoothed: {
        CriticalSectionGuard guard(lock_);
        const auto& points = displayPoints_;
        if (points.empty()) {
            setNoReadout(r);
            break;
        }
        std::size_t i = 0;
        // Takes the first point at or above f, not the nearest, and ignores points from fs/2
        // upwards.
        while (i < points.size() && points[i].freq < fs / 2 && points[i].freq < f)
            ++i;
        const bool found = i < points.size() && points[i].freq < fs / 2;
        if (found && points[i].mag > 0) {
            const TTracePoint& p = points[i];
            r.Frequency = p.freq;
            // A magnitude of 2 against a zero reference of 1 reads 6.02 dB plus the level
            // correction. Without a positive reference the correction is not added either.
            r.Level = info_.ZeroRef > 0
                          ? 20.0 * std::log10(p.mag / info_.ZeroRef) + info_.LevelCorrection
                          : 20.0 * std::log10(p.mag);
            r.Coherence = 1.0;
            r.Value = phaseValue(p.phase, params_.ValueMode);
            r.PlotLevel = r.Level;
            r.PlotValue = r.Value;
            r.Circle = 1;
        } else {
            // Past the last usable point the cursor rests at fs/2; a point without a positive
            // magnitude still reports its own frequency.
            r.Frequency = found ? points[i].freq : fs / 2;
            r.PlotLevel = kNoMagnitude;
            r.Level = kNoMagnitude;
            r.Circle = 0;
        }
        break;
    }
    case kDataImpedance: {
        CriticalSectionGuard guard(lock_);
        std::size_t i = 0;
        while (i < points_.size() && points_[i].freq < fs / 2 && points_[i].freq < f)
            ++i;
        if (i < points_.size() && points_[i].freq < fs / 2 && points_[i].mag > 0) {
            const TTracePoint& p = points_[i];
            r.Frequency = p.freq;
            // Impedance is read as the plain magnitude, not in dB, and its phase in degrees
            // whatever the value mode.
            r.Level = p.mag;
            r.Coherence = 1.0;
            r.Value = p.phase * kRadToDeg;
            r.PlotLevel = r.Level;
            r.PlotValue = r.Value;
            r.Circle = 1;
        } else {
            setNoReadout(r);
        }
        break;
    }
    default:
        break;
    }
    return r;
}

double TMemTrace::GetBandValueAt(const CoherenceThresholds& thresholds, double f) const {
    CriticalSectionGuard guard(lock_);
    if (displayBands_.empty() || !HeaderHasPhase(info_)) return kNoPhase;
    const auto& unwrap = GetTraceServices().UnwrappedPhaseAt;
    // The unwrapping service may not be installed, so it is tested before the call.
    return unwrap ? unwrap(displayBands_, thresholds, f) : kNoPhase;
}

ImpulseValues TMemTrace::GetImpulseValues() const {
    ImpulseValues v;
    if (info_.DataType != kDataImpedance || !impedance_) return v;
    impedance_->FindMainPeaks(v.firstPeak, v.secondPeak);
    if (v.firstPeak > 0 && v.secondPeak > 0) {
        // Peaks at 20 and 80 Hz give a mean of 40. The search then starts at sqrt(40 * 20) = 28.3
        // Hz, halfway between the first peak and the mean on a logarithmic axis.
        v.peakMean = std::sqrt(v.firstPeak * v.secondPeak);
        v.zeroCrossing = GetImpulseValueAt(std::sqrt(v.peakMean * v.firstPeak));
    }
    return v;
}

double TMemTrace::GetImpulseValueAt(double f) const {
    if (info_.DataType != kDataImpedance || !impedance_) return -1.0;
    return impedance_->NextZeroCrossing(f);
}

void TMemTrace::SetAnalyzer(const TATSettings& settings, double lower, double upper) {
    analyzerSettings_ = settings;
    // The range cannot start below the curve's own lower limit. The limit is read now, so a header
    // set later does not move the range.
    analyzerLow_ = std::max(lower, info_.LowerFrequencyLimit);
    analyzerHigh_ = upper;
    analyzerArmed_ = 1;
}

void TMemTrace::SetAnalyzerResults(const std::string& text, double peak, double low, double high) {
    // Storing results disarms the analyser, so each new analysis needs another SetAnalyzer.
    analyzerArmed_ = 0;
    analyzerText_ = text;
    analyzerResult_ = {peak, low, high};
}

std::string TMemTrace::GetDisplayName(bool withDelay) const {
    if (info_.DataType < 0) return LanguageText(kTextEmptyTrace);
    std::string name = info_.Name.Get();
    if (name.empty()) {
        const std::string file = platform::ExtractFileName(info_.FilePath.Get());
        // Searching an upper-cased copy makes the match ignore case while the name keeps its own:
        // "Bass.qld" is listed as "Bass". A file name without that ending is not used at all.
        const auto at = platform::ToUpperAscii(file).find(".QLD");
        name = at != std::string::npos
                   ? file.substr(0, at)
                   : LanguageText(kTextTrace) + " " + std::to_string(slotNumber_);
    }
    // The delay is held in samples: 480 at 48000 Hz is shown as 10 ms. The rate check also avoids
    // a division by zero.
    if (withDelay && info_.SampleRate > 0 && info_.Delay != kNoDelay)
        name += " (" +
                platform::FloatToStrF(info_.Delay * 1000.0 / info_.SampleRate,
                                      platform::FloatFormat::Fixed, 5, 2) +
                "ms)";
    // The cut comes after the delay is appended, so a very long name loses the delay text first.
    return platform::Utf8Left(name, kShortTextSize - 1);
}

} // namespace quorvel
