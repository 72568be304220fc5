/*
 * Computes a peak-hold curve and two kinds of sum of a live band list with a memory trace. For the
 * sums, the memory curve is fetched, smoothed and walked in step with the band list, and the pairs
 * that pass liveRecordCounts are added by PolarAdd. TLiveAdd does this in one call and stores the
 * result as its own curve. TLiveAddS splits the work: Prepare keeps the inputs, then Calculate can
 * run for many trial delays. Magnitudes are handled as linear factors, also those in the field
 * called magDb.
 */
#include "traces/live_traces.h"

#include "core/complex.h"
#include "core/header_flags.h"
#include "core/language_texts.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

using platform::CriticalSectionGuard;

constexpr int kTextPeakTrace = 1102;
constexpr int kTextLiveAdd = 1296;
constexpr int kTextLiveSum = 1297;
constexpr int kTextLiveAddInverted = 1298;
// Marks a point without magnitude. Inputs at or below -100 are set to exactly this value and the
// sums then test for it by equality, so both places must use the constant.
constexpr double kNoMagnitude = -200.0;
constexpr double kNoPhase = -9999.0;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Turns a level offset into a linear factor: 20 dB gives 10, 0 dB gives 1.
double gainOf(double db) {
    return std::pow(10.0, db / 20.0);
}

// A live record counts in a sum with two or more averages and a coherence above its threshold.
bool liveRecordCounts(const TTransferPoint& p, const CoherenceThresholds& thresholds) {
    // The count picks the threshold, a count of n reading entry n - 1. Testing n >= 2 first keeps
    // a count of 0 from becoming a huge unsigned index.
    const int n = BandThresholdCount(p, true);
    return n >= 2 && p.coherence > thresholds[static_cast<std::size_t>(n - 1)] && p.magDb > -100;
}

// Brings a phase into -pi..pi by whole turns.
double wrapPhase(double phase) {
    if (!std::isfinite(phase)) return phase;
    // The remainder is taken to the nearest whole turn, so 1.5 pi becomes -0.5 pi. An infinite
    // phase has already left above, as it would become NaN here.
    phase = std::remainder(phase, kTwoPi);
    return phase;
}

// The header of a computed sum, from the memory curve's.
TMessInfo sumHeader(const TMessInfo& memory, const TMessInfo& live) {
    TMessInfo h = memory;
    h.Inverted = 0;
    h.ZeroRef = 1.0;
    h.RefLevel = 1.0;
    h.Calibrated = 1;
    h.Mode = kModeComplexSum;
    h.Smoothing = 0;
    h.LevelOffset = 0.0;
    // Both curves must cover the range of the sum, so the higher limit counts: 50 Hz and 80 Hz
    // give 80 Hz.
    h.LowerFrequencyLimit = std::max(memory.LowerFrequencyLimit, live.LowerFrequencyLimit);
    return h;
}

} // namespace

// ---------------------------------------------------------------------------------------------

TMaxTrace::TMaxTrace(double fs) : TMemTrace(Bare{}, 0) {
    color_ = 0x00FFFF;
    lineWidth_ = 1;
    const GridCurve grid = TraceGrid310(fs > 0 ? fs : 0.0);
    points_.assign(grid.begin(), grid.end());
    displayPoints_.assign(kTraceGridPoints, {});
    dataSize_ = static_cast<std::int32_t>(kTraceGridBytes);
    info_ = TMessInfo{};
    info_.Count = static_cast<std::int32_t>(kTraceGridPoints);
    info_.Smoothing = 0;
    info_.SampleRate = static_cast<std::int32_t>(platform::Round(fs));
    info_.Name.Set(LanguageText(kTextPeakTrace));
    info_.Mode = kModeComplexSum;
    info_.DataType = fs > 0 ? kDataSmoothed : kDataEmpty;
    info_.RefLevel = 1.0;
    info_.ZeroRef = 1.0;
    HeaderSetHasPhase(info_, false);
    peakIndex_ = 0;
}

// Compares by index, not by frequency. A shorter input raises only the points it has, and the walk
// ends at the first grid point at or above half the rate, 24000 Hz for 48000. Phases stay as they
// are.
bool TMaxTrace::AddPeaks(std::span<const TTracePoint> points) {
    if (points_.empty()) return false;
    CriticalSectionGuard guard(lock_);
    const double fs = info_.SampleRate;
    const std::size_t n = std::min(points_.size(), points.size());
    bool rose = false;
    for (std::size_t i = 0; i < n && points_[i].freq < fs / 2; ++i)
        if (points_[i].mag < points[i].mag) {
            points_[i].mag = points[i].mag;
            rose = true;
        }
    return rose;
}

void TMaxTrace::Reset() {
    if (points_.empty()) return;
    CriticalSectionGuard guard(lock_);
    for (TTracePoint& p : points_)
        p.mag = 0.0;
}

// ---------------------------------------------------------------------------------------------

TLiveAdd::TLiveAdd() : TMemTrace(999) {
    SetName(LanguageText(kTextLiveAdd));
}

void TLiveAdd::SetInverted(bool inverted) {
    CriticalSectionGuard guard(lock_);
    inverted_ = inverted ? 1 : 0;
    SetName(LanguageText(inverted ? kTextLiveAddInverted : kTextLiveAdd));
}

void TLiveAdd::SetShowDelay(bool show) {
    CriticalSectionGuard guard(lock_);
    showDelay_ = show ? 1 : 0;
}

// Without a band list, a memory trace or live records it still stores a result, with the empty
// data type, so that an earlier sum is replaced.
void TLiveAdd::Calculate(std::span<const TTransferPoint> live, const TMemTrace* memory,
                         const TMessInfo& liveHeader, TMemTrace* second, double delayMs) {
    CriticalSectionGuard guard(lock_);
    const bool useGain = GetUseGain();
    const bool secondGain = second != nullptr && second->GetUseGain();
    const TMessInfo memoryInfo = memory != nullptr ? memory->GetInfo() : EmptyMessInfo();
    const double gM = useGain ? gainOf(memoryInfo.LevelOffset) : 1.0;
    double gL = useGain ? gainOf(liveHeader.LevelOffset) : 1.0;
    const double gM2 = secondGain ? gainOf(memoryInfo.LevelOffset) : 1.0;
    const double gL2 = secondGain ? gainOf(liveHeader.LevelOffset) : 1.0;

    GridCurve a{};
    GridCurve b{};
    GridCurve smoothed{};
    GridCurve grid{};
    TMessInfo h;
    h.DataType = kDataEmpty;
    h.SampleRate = 0;
    // Phase turn in radians per Hz: a delay of 1 ms gives a quarter turn, pi/2, at 250 Hz.
    const double k = kTwoPi * delayMs * 0.001;

    if (liveHeader.DataType == kDataBandList && memory != nullptr && !live.empty()) {
        h = sumHeader(memoryInfo, liveHeader);
        const double fs = h.SampleRate;
        h.Delay =
            showDelay_ != 0 ? static_cast<std::int32_t>(platform::Round(fs * 0.001 * delayMs)) : 0;
        memory->GetGridCurve(grid);
        SmoothGridCurve(grid, smoothed, fs, memoryInfo.Smoothing, h.LowerFrequencyLimit,
                        HeaderBandTop(memoryInfo));

        const double q = static_cast<double>(platform::Round(fs * 0.5));
        const double memoryRef = memoryInfo.RefLevel > 0 ? memoryInfo.RefLevel : 1.0;
        // The last index is kept free for the closing point, so the write after the loops stays
        // inside the array.
        constexpr std::size_t last = kTraceGridPoints - 1;
        std::size_t c = 0;
        while (c < last && smoothed[c].freq < h.LowerFrequencyLimit && smoothed[c].freq < q) {
            a[c] = smoothed[c];
            ++c;
        }
        for (; c < last && smoothed[c].freq < q; ++c) {
            a[c] = smoothed[c];
            if (smoothed[c].mag > -100) {
                a[c].mag /= memoryRef;
            } else {
                a[c].mag = kNoMagnitude;
                a[c].phase = kNoPhase;
            }
        }
        a[c].freq = fs;

        const std::size_t high = live.size() - 1;
        std::size_t i = 0;
        std::size_t ia = 0;
        std::size_t ib = 0;
        // Live record and grid point are paired by index, so both indexes move together. ib stays
        // at 0: with 40 records below the limit, a[40] belongs to b[0], and the second curve
        // begins at the limit.
        while (live[i].freq < h.LowerFrequencyLimit && i < high && ia < last) {
            ++i;
            ++ia;
        }
        if (liveHeader.RefLevel > 0) gL /= liveHeader.RefLevel;
        const double turn = GetInverted() ? kPi : 0.0;
        for (; live[i].freq < q && i < high && ia < last; ++i, ++ia, ++ib) {
            const TTransferPoint& l = live[i];
            TTracePoint& pa = a[ia];
            TTracePoint& pb = b[ib];
            if (liveRecordCounts(l, params_.Thresholds) && pa.mag != kNoMagnitude) {
                const TPolar mem{pa.mag * gM, pa.phase};
                TPolar lv{l.magDb * gL, l.phase + turn};
                if (showDelay_ != 0) lv.phase = wrapPhase(lv.phase - k * l.freq);
                // Must come before the complex sum is stored, as pa.mag still holds the memory
                // magnitude here.
                pb.mag = pa.mag * gM2 + l.magDb * gL2;
                const TPolar sum = PolarAdd(mem, lv);
                pa.mag = sum.mag;
                pa.phase = sum.phase;
            } else {
                // The point is only marked and keeps its place and frequency, so that later pairs
                // still match by index.
                pa.mag = kNoMagnitude;
                pa.phase = kNoPhase;
                pb.mag = kNoMagnitude;
            }
            pb.freq = pa.freq;
        }
        h.DataType = kDataSmoothed;
        // Closes both curves where the walk ended, which is before the closing point set above
        // when the live list is shorter than the grid.
        a[ia].freq = fs;
        b[ib].freq = fs;
    }

    // h carries the memory curve's shown flag and name, so this trace's own flag is saved here and
    // put back, with its own name, after SetCurve.
    const std::uint8_t shown = info_.Shown;
    SetCurve(h, std::span<const TTracePoint>(a));
    SetName(LanguageText(GetInverted() ? kTextLiveAddInverted : kTextLiveAdd));
    info_.Shown = shown;
    SetInfoFlagBit2(false);

    if (second != nullptr) {
        const bool secondShown = second->IsShown();
        second->SetCurve(h, std::span<const TTracePoint>(b));
        second->SetInfoFlagBit2(false);
        second->SetName(LanguageText(kTextLiveSum));
        if (secondShown)
            second->Show();
        else
            second->Hide();
    }
}

// ---------------------------------------------------------------------------------------------

TLiveAddS::TLiveAddS() : TMemTrace(700) {}

void TLiveAddS::Prepare(std::span<const TTransferPoint> live, const TMemTrace* memory,
                        const TMessInfo& liveHeader) {
    CriticalSectionGuard guard(lock_);
    // Set to empty first, so that after the early return Calculate finds no data although the
    // arrays may still hold an earlier preparation.
    ownHeader_.DataType = kDataEmpty;
    ownHeader_.SampleRate = 0;
    liveHeader_ = liveHeader;
    if (liveHeader.DataType != kDataBandList || memory == nullptr) return;
    const TMessInfo memoryInfo = memory->GetInfo();
    ownHeader_ = sumHeader(memoryInfo, liveHeader);
    raw_.fill({});
    memory->GetGridCurve(raw_);
    SmoothGridCurve(raw_, smoothed_, ownHeader_.SampleRate, memoryInfo.Smoothing,
                    ownHeader_.LowerFrequencyLimit, HeaderBandTop(memoryInfo));
    liveBands_.assign(live.begin(), live.end());
}

// Sums the pairs from the lower bound up to, but not including, the upper one and rates the
// magnitudes. Sums of 1 and 3 give power 10, deviation 1.414 and flatness 0.141; equal sums give
// flatness 0. As the deviation is divided by the power and not by the mean, doubling every
// magnitude halves the flatness.
void TLiveAddS::Calculate(bool invert, double delayMs, double lower, double upper, double& flatness,
                          double& power) {
    std::vector<double> sums;
    {
        CriticalSectionGuard guard(lock_);
        const double fs = ownHeader_.SampleRate;
        if (ownHeader_.DataType != kDataEmpty && fs > 0 && !liveBands_.empty()) {
            double top = static_cast<double>(platform::Round(fs / 2));
            if (top > upper) top = static_cast<double>(platform::Round(upper));
            const double low = std::max(ownHeader_.LowerFrequencyLimit, lower);
            std::size_t p = 0;
            // The two lists are brought to the lower bound separately and then stepped together,
            // so pairs match only if both reach it at the same grid frequency.
            while (p < kTraceGridPoints && smoothed_[p].freq < low && smoothed_[p].freq < top)
                ++p;
            const std::size_t last = liveBands_.size() - 1;
            std::size_t i = 0;
            while (i < last && liveBands_[i].freq < low)
                ++i;
            const double k = kTwoPi * delayMs * 0.001;
            const double reference = ownHeader_.RefLevel > 0 ? ownHeader_.RefLevel : 1.0;
            TPolar mem{kNoMagnitude, 0.0};
            // The live list is walked alongside; a shorter one ends the sum.
            for (; p < kTraceGridPoints && smoothed_[p].freq < top && i <= last; ++p, ++i) {
                const TTracePoint& m = smoothed_[p];
                // Turning the memory phase forward has the same effect on the magnitude as turning
                // the live phase back, as TLiveAdd does, since only the difference counts. With
                // magnitudes 1 and phases 0, a delay of 1 ms gives 0 at 500 Hz and 2 at 1000 Hz.
                if (m.mag > -100)
                    mem = {m.mag / reference, m.phase + k * m.freq};
                else
                    mem.mag = kNoMagnitude;
                const TTransferPoint& l = liveBands_[i];
                if (liveRecordCounts(l, params_.Thresholds) && mem.mag != kNoMagnitude)
                    sums.push_back(PolarAdd(mem, {l.magDb, l.phase + (invert ? kPi : 0.0)}).mag);
            }
            ownHeader_.DataType = kDataSmoothed;
        }
    }
    power = 0.0;
    for (double s : sums)
        power += s * s;
    // Negated so that NaN ends here as well, along with an empty or all-zero sum.
    if (!(power > 0)) {
        flatness = 10000.0;
        return;
    }
    // The spread of a single value is 0.
    double deviation = 0.0;
    if (sums.size() > 1) {
        double mean = 0.0;
        for (double s : sums)
            mean += s;
        mean /= static_cast<double>(sums.size());
        double squares = 0.0;
        for (double s : sums)
            squares += (s - mean) * (s - mean);
        deviation = std::sqrt(squares / static_cast<double>(sums.size() - 1));
    }
    flatness = deviation / power;
}

} // namespace quorvel
