/*
 * Computes an equaliser or weighting curve on the fixed grid, as linear magnitude factors and
 * phases, and lets the mouse reshape the equaliser. Sections and filters are the input and the
 * grid points are the result: Calculate multiplies the responses into the points, which the level
 * lookup, the handles and the Apply methods then read. Several setters and all drag methods change
 * only the input, so the caller must recalculate before the curve shows it. For editing,
 * PlaceHandles builds the rectangles, HitTest picks the grabbed section from them, and the drag
 * methods work on that section until ReleaseSection.
 */
#include "traces/eq_trace.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "dsp/analog_peak_filter.h"
#include "dsp/weighting_filter.h"
#include "platform/number_format.h"
#include "platform/sync/critical_section.h"
#include "traces/trace_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

using platform::CriticalSectionGuard;

// Marks a missing level in results and in the records handed to the Apply methods; it is compared
// exactly, so it must stay the same value on both sides.
constexpr double kNoLevel = -200.0;
constexpr std::int32_t kEqMeasurementMode = 11;
constexpr int kMaxEditableSection = 255;

// Two grid frequencies that agree to this fraction are one point.
bool sameFrequency(double a, double b) {
    // The tolerance is relative to the larger value: at 1000 Hz, two frequencies up to 0.001 Hz
    // apart count as one.
    return std::abs(a - b) <= 1e-6 * std::max(std::abs(a), std::abs(b));
}

// Brings a summed phase into -pi..pi by whole turns, so 4.0 becomes about -2.283; the ends
// themselves are left alone.
double wrapPhase(double phase) {
    constexpr double pi = std::numbers::pi;
    while (phase > pi)
        phase -= 2 * pi;
    while (phase < -pi)
        phase += 2 * pi;
    return phase;
}

// The grid point of `freq` at or after `g`, advancing g; null when there is none.
const TTracePoint* gridPointFor(std::span<const TTracePoint> grid, std::size_t& g, double freq) {
    // The index g is kept by the caller between calls and only moves forward, so a whole list is
    // matched in one pass, but only if its frequencies ascend. The sameFrequency test keeps the
    // loop from stepping over a grid point that lies a rounding error below freq.
    while (g < grid.size() && grid[g].freq < freq && !sameFrequency(grid[g].freq, freq))
        ++g;
    if (g < grid.size() && sameFrequency(grid[g].freq, freq)) return &grid[g];
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

void TEQTrace::setUp(double sampleRate) {
    // Both constructors start here. The result is a flat curve: magnitude 1.0 against a reference
    // of 1.0 is 0 dB, with phase 0. The point arrays get their full size even for an empty curve,
    // because the other methods check that size before they index.
    CriticalSectionGuard guard(lock_);
    lineWidth_ = 1;
    sections_.clear();
    info_ = EmptyMessInfo();
    info_.Count = static_cast<std::int32_t>(kTraceGridPoints);
    info_.SampleRate = static_cast<std::int32_t>(platform::Round(sampleRate));
    info_.Name.Set(LanguageText(1102));
    info_.Mode = kEqMeasurementMode;
    info_.DataType = kDataSmoothed;
    info_.RefLevel = 1.0;
    info_.ZeroRef = 1.0;
    points_.assign(kTraceGridPoints, {});
    displayPoints_.assign(kTraceGridPoints, {});
    dataSize_ = static_cast<std::int32_t>(kTraceGridBytes);
    if (sampleRate > 0) {
        // The grid is taken from the rounded rate stored in info_, the same one that Calculate and
        // the lookups use for their limits.
        const auto grid = TraceGrid310(info_.SampleRate);
        for (std::size_t k = 0; k < kTraceGridPoints; ++k)
            points_[k] = {grid[k].freq, 1.0, 0.0};
    } else {
        info_.DataType = kDataEmpty;
    }
    SetInfoFlagBit2(true);
    grabbed_ = -1;
}

TEQTrace::TEQTrace(double sampleRate) : TMemTrace(Bare{}, 0) {
    setUp(sampleRate);
    hasFilters_ = true;
    // The crossovers start without alignment, so that a new curve is flat until the user picks
    // one; the shelves at 0 dB are flat as well.
    highShelf_.Setup(kShelfHigh, kShelfSecondOrder, 8000.0, 0.0);
    lowShelf_.Setup(kShelfLow, kShelfSecondOrder, 80.0, 0.0);
}

// hasFilters_ stays false here, so the crossover and shelf setters refuse and Calculate leaves the
// filters out.
TEQTrace::TEQTrace(NoFilters, double sampleRate) : TMemTrace(Bare{}, 0) {
    setUp(sampleRate);
}

TEQTrace::~TEQTrace() {
    // Waits until no other holder of the lock is still working with the filters.
    CriticalSectionGuard guard(lock_);
    hasFilters_ = false;
}

TATrace::TATrace(double sampleRate) : TEQTrace(NoFilters{}, sampleRate) {
    const TdBFilter weighting;
    CriticalSectionGuard guard(lock_);
    // A negative data type means there is no curve to fill, so the points stay as setUp left them.
    if (info_.DataType < 0) return;
    for (std::size_t k = 0; k < kTraceGridPoints; ++k)
        points_[k].mag = weighting.AWeighting(points_[k].freq);
}

TCTrace::TCTrace(double sampleRate) : TEQTrace(NoFilters{}, sampleRate) {
    const TdBFilter weighting;
    CriticalSectionGuard guard(lock_);
    if (info_.DataType < 0) return;
    for (std::size_t k = 0; k < kTraceGridPoints; ++k)
        points_[k].mag = weighting.CWeighting(points_[k].freq);
}

// ---------------------------------------------------------------------------------------------
// Calculation

void TEQTrace::Calculate(std::int32_t bandwidthType) {
    // Rebuilds the grid from the sections that are on and, where present, the four filters.
    // Magnitudes are linear and multiply, while phases add and are wrapped once at the end. An
    // exception, for example from allocating the designs, is reported and not passed on.
    try {
        // Sections that are off are designed too, so that peaks and sections_ share one index. The
        // designs are local and need no lock.
        std::vector<tAnalogFilter> peaks(sections_.size());
        for (std::size_t i = 0; i < sections_.size(); ++i)
            AnalogPeakDesign(peaks[i], bandwidthType, sections_[i].Q, sections_[i].Frequency,
                             sections_[i].Gain);
        CriticalSectionGuard guard(lock_);
        if (points_.size() != kTraceGridPoints) return;
        const double fs = info_.SampleRate;
        std::size_t k = 0;
        for (; k < kTraceGridPoints; ++k) {
            TTracePoint& p = points_[k];
            const double f = p.freq;
            // The responses are evaluated only below half the sample rate. The loop relies on an
            // ascending grid: the first point outside ends it, and k keeps that position.
            if (!(f > 0 && f < fs / 2)) break;
            double mag = 1.0;
            double phase = 0.0;
            for (std::size_t i = 0; i < sections_.size(); ++i) {
                if (sections_[i].On != 1) continue;
                mag *= AnalogPeakMagnitude(peaks[i], f);
                phase += AnalogPeakPhase(peaks[i], f);
            }
            if (hasFilters_) {
                double m = 1.0, ph = 0.0;
                highPass_.Response(f, m, ph);
                mag *= m;
                phase += ph;
                lowPass_.Response(f, m, ph);
                mag *= m;
                phase += ph;
                highShelf_.Response(f, m, ph);
                mag *= m;
                phase += ph;
                lowShelf_.Response(f, m, ph);
                mag *= m;
                phase += ph;
            }
            p.mag = mag;
            p.phase = wrapPhase(phase);
        }
        // The first point at or above fs/2 is moved to fs and so closes the usable curve.
        // gridPointFor cannot advance past it for a frequency below fs, so records between fs/2
        // and fs find no partner and stay unchanged. A later calculation stops at the same point
        // again, since fs is not below fs/2.
        if (k < kTraceGridPoints) points_[k].freq = fs;
    } catch (...) {
        ReportError("EQ Trace Calculate");
    }
}

// Reports whether the type changed but leaves the curve alone; the caller recalculates on true.
bool TEQTrace::SetBandwidthMode(std::int32_t type) {
    if (type == bandwidthType_) return false;
    bandwidthType_ = type;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sections

int TEQTrace::AddSection(double frequency, double gain, double q) {
    // The negated comparisons also refuse NaN.
    if (!(frequency > 0) || !(q > 0)) return -1;
    // The fields follow the order of TEQSection, which differs from the order of the parameters.
    sections_.push_back({gain, q, frequency, 1});
    Recalculate();
    return SectionCount() - 1;
}

bool TEQTrace::SetSection(bool on, int index, double frequency, double gain, double q) {
    if (!indexOk(index) || !(frequency > 0) || !(q > 0)) return false;
    sections_[static_cast<std::size_t>(index)] = {gain, q, frequency, on ? 1 : 0};
    Recalculate();
    return true;
}

bool TEQTrace::SetSectionGain(int index, double gain) {
    if (!indexOk(index) || index > kMaxEditableSection) return false;
    TEQSection& s = sections_[static_cast<std::size_t>(index)];
    // False for an unchanged or out-of-range gain tells the caller that no recalculation is due.
    // The value is refused, not clamped, so a drag beyond the limit leaves the last accepted gain.
    if (gain == s.Gain || gain > gainMax_ || gain < gainMin_) return false;
    s.Gain = gain;
    return true;
}

bool TEQTrace::SetSectionFrequency(int index, int frequency) {
    if (!indexOk(index) || index > kMaxEditableSection) return false;
    TEQSection& s = sections_[static_cast<std::size_t>(index)];
    // The test against 0 holds even if SetLimits was given a lower limit of 0 or less, so the
    // logarithms in PlaceHandles get a positive frequency.
    if (frequency == s.Frequency || frequency > freqMax_ || frequency < freqMin_ || frequency <= 0)
        return false;
    s.Frequency = frequency;
    return true;
}

void TEQTrace::SetSectionActive(int index, bool on) {
    if (!indexOk(index)) return;
    sections_[static_cast<std::size_t>(index)].On = on ? 1 : 0;
    Recalculate();
}

// Sets 0 dB without consulting the editing limits, and recalculates only if the gain was not 0
// already.
bool TEQTrace::ZeroSectionGain(int index) {
    if (!indexOk(index)) return false;
    TEQSection& s = sections_[static_cast<std::size_t>(index)];
    if (s.Gain == 0.0) return false;
    s.Gain = 0.0;
    Recalculate();
    return true;
}

void TEQTrace::DeleteSection(int index) {
    if (!indexOk(index) || SectionCount() < 2) return;
    sections_.erase(sections_.begin() + index);
    // The grabbed index must not point past the shortened list.
    if (grabbed_ >= SectionCount()) grabbed_ = -1;
    Recalculate();
}

// Flattens the sections and the shelves but keeps their frequencies; the crossovers are untouched,
// so the curve is flat only where they are.
void TEQTrace::SetAllFlat() {
    for (TEQSection& s : sections_)
        s.Gain = 0.0;
    {
        CriticalSectionGuard guard(lock_);
        highShelf_.SetGain(0.0);
        lowShelf_.SetGain(0.0);
    }
    Recalculate();
}

// Removes the sections and returns the shelves to the constructor's settings, while the crossovers
// keep theirs. Without recalculation the grid still holds the old curve.
void TEQTrace::Clear(bool recalculate) {
    {
        CriticalSectionGuard guard(lock_);
        sections_.clear();
        grabbed_ = -1;
        if (hasFilters_) {
            highShelf_.Setup(kShelfHigh, kShelfSecondOrder, 8000.0, 0.0);
            lowShelf_.Setup(kShelfLow, kShelfSecondOrder, 80.0, 0.0);
        }
    }
    if (recalculate) Recalculate();
}

// A bad index gives a value that the caller can tell apart or use harmlessly: -200 for the gain,
// 1.0 for Q and -1 for the frequency.
double TEQTrace::SectionGain(int index) const {
    return indexOk(index) ? sections_[static_cast<std::size_t>(index)].Gain : kNoLevel;
}
double TEQTrace::SectionBandwidth(int index) const {
    return indexOk(index) ? sections_[static_cast<std::size_t>(index)].Q : 1.0;
}
double TEQTrace::SectionFrequency(int index) const {
    return indexOk(index) ? sections_[static_cast<std::size_t>(index)].Frequency : -1.0;
}
bool TEQTrace::SectionActive(int index) const {
    return indexOk(index) && sections_[static_cast<std::size_t>(index)].On == 1;
}

std::string TEQTrace::SectionText(int index) const {
    if (!indexOk(index)) return LanguageText(228);
    const TEQSection& s = sections_[static_cast<std::size_t>(index)];
    std::string text = platform::FormatFixed(s.Gain, 3, 1) + "dB @" +
                       std::to_string(platform::Round(s.Frequency)) + " Hz";
    if (s.On != 1) text += " (" + LanguageText(135) + ")";
    return text;
}

// Unlike SectionText, this adds Q and does not mark a section that is off.
std::string TEQTrace::SectionTextQ(int index) const {
    if (!indexOk(index)) return LanguageText(228);
    const TEQSection& s = sections_[static_cast<std::size_t>(index)];
    return platform::FormatFixed(s.Gain, 3, 1) + "dB @" +
           std::to_string(platform::Round(s.Frequency)) +
           " Hz, Q: " + platform::FormatNumber(s.Q, 3, 2);
}

// ---------------------------------------------------------------------------------------------
// Filters

bool TEQTrace::SetCrossovers(std::int32_t lpAlignment, std::int32_t lpOrder, double lpFrequency,
                             double hpFrequency, std::int32_t hpAlignment, std::int32_t hpOrder) {
    // The lock keeps a calculation from reading a half-designed filter. The second Design argument
    // separates the two: false for the low-pass, true for the high-pass.
    CriticalSectionGuard guard(lock_);
    if (!hasFilters_) return false;
    lowPass_.Design(lpAlignment, false, lpOrder, lpFrequency);
    highPass_.Design(hpAlignment, true, hpOrder, hpFrequency);
    return true;
}

bool TEQTrace::SetHighShelf(std::int32_t slope, double frequency, double gain) {
    CriticalSectionGuard guard(lock_);
    if (!hasFilters_) return false;
    highShelf_.Setup(kShelfHigh, slope, frequency, gain);
    return true;
}

bool TEQTrace::SetLowShelf(std::int32_t slope, double frequency, double gain) {
    CriticalSectionGuard guard(lock_);
    if (!hasFilters_) return false;
    lowShelf_.Setup(kShelfLow, slope, frequency, gain);
    return true;
}

TShelfParams TEQTrace::GetHighShelf() const {
    TShelfParams p;
    // Without filters the defaults of TShelfParams are returned.
    if (hasFilters_) highShelf_.GetParams(p.Frequency, p.Gain, p.Slope);
    return p;
}

TShelfParams TEQTrace::GetLowShelf() const {
    TShelfParams p;
    if (hasFilters_) lowShelf_.GetParams(p.Frequency, p.Gain, p.Slope);
    return p;
}

// ---------------------------------------------------------------------------------------------
// Reading and applying

double TEQTrace::PointMagnitude(int n) const {
    // The result is a linear factor, not dB; -200 stands for an n outside 1..309, so the grid's
    // first point, index 0, cannot be read here.
    CriticalSectionGuard guard(lock_);
    if (n < 1 || n > 309 || points_.size() != kTraceGridPoints) return kNoLevel;
    return points_[static_cast<std::size_t>(n)].mag;
}

double TEQTrace::CurveLevelAt(double frequency) const {
    CriticalSectionGuard guard(lock_);
    const double fs = info_.SampleRate;
    if (points_.size() != kTraceGridPoints || !(frequency > info_.LowerFrequencyLimit) ||
        !(frequency < fs / 2))
        return kNoLevel;
    std::size_t k = 0;
    // Finds the first grid point at or above the frequency, or the last point if there is none.
    while (k + 1 < kTraceGridPoints && points_[k].freq < frequency)
        ++k;
    // The geometric mean is the midpoint on a log axis. Between points at 1000 and 1020 Hz it is
    // about 1010, so 1009 takes the lower point and 1012 the upper one.
    if (k > 0 && frequency <= std::sqrt(points_[k - 1].freq * points_[k].freq)) --k;
    const double mag = points_[k].mag;
    return mag > 0 ? 20.0 * std::log10(mag) : kNoLevel;
}

void TEQTrace::ApplyToBandList(std::span<TTransferPoint> records, int lastIndex) const {
    if (lastIndex < 0 || records.empty()) return;
    // lastIndex is inclusive, hence the + 1; the shorter of the two lengths wins.
    const std::size_t n = std::min(records.size(), static_cast<std::size_t>(lastIndex) + 1);
    CriticalSectionGuard guard(lock_);
    const double fs = info_.SampleRate;
    std::size_t g = 0;
    for (std::size_t i = 0; i < n; ++i) {
        TTransferPoint& r = records[i];
        // Ending at the first frequency not below fs needs ascending records, as does the
        // forward-only index g.
        if (!(r.freq < fs)) break;
        const TTracePoint* p = gridPointFor(points_, g, r.freq);
        if (p == nullptr || r.magDb == kNoLevel) continue;
        // The field is multiplied by the linear factor, not added to in dB, and the phase sum is
        // not wrapped.
        r.magDb *= p->mag;
        r.phase += p->phase;
    }
}

// Works like ApplyToBandList, but on the whole span; the points must ascend in frequency here too.
void TEQTrace::ApplyToPoints(std::span<TTracePoint> points) const {
    CriticalSectionGuard guard(lock_);
    const double fs = info_.SampleRate;
    std::size_t g = 0;
    for (TTracePoint& q : points) {
        if (!(q.freq < fs)) break;
        const TTracePoint* p = gridPointFor(points_, g, q.freq);
        if (p == nullptr || q.mag == kNoLevel) continue;
        q.mag *= p->mag;
        q.phase += p->phase;
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse editing

void TEQTrace::SetLimits(double gainMax, double gainMin, double qMax, double qMin, double freqMax,
                         double freqMin) {
    // Values are stored unchecked and existing sections are not adjusted. qMin must not exceed
    // qMax, because std::clamp in DragBandwidth requires it.
    gainMax_ = gainMax;
    gainMin_ = gainMin;
    qMax_ = qMax;
    qMin_ = qMin;
    freqMax_ = freqMax;
    freqMin_ = freqMin;
}

double TEQTrace::levelAxisHeight() const {
    // A negative ValueMode means that the level axis takes only UpperHeight; placing handles and
    // dragging must use the same height, or a handle would not follow the mouse.
    return params_.ValueMode < 0 ? params_.UpperHeight : params_.Height;
}

int TEQTrace::HandleHalfSize() const {
    // A negative line width stands for the graph's default width.
    const int width = lineWidth_ < 0 ? params_.DefaultLineWidth : lineWidth_;
    return width == 8 ? 8 : 6;
}

void TEQTrace::PlaceHandles(bool hideHandles) {
    handles_.clear();
    handleSections_.clear();
    const GraphParams& g = params_;
    if (hideHandles || !(g.VMax > g.VMin) || GetState() != 1) return;
    if (!(g.FStart > 0) || !(g.FEnd > g.FStart) || g.Width <= 0) return;
    // The x axis is logarithmic: from 20 to 20000 Hz over 600 pixels the scale is 200 pixels a
    // decade, so 200 Hz lies at x = 200.
    const double xScale = g.Width / std::log10(g.FEnd / g.FStart);
    const double yScale = levelAxisHeight() / (g.VMax - g.VMin);
    const int h = HandleHalfSize();
    for (int i = 0; i < SectionCount(); ++i) {
        const TEQSection& s = sections_[static_cast<std::size_t>(i)];
        if (!(s.Frequency > 0) || s.On != 1) continue;
        // The handle sits on the total curve, not at the section's own gain. Inversion is applied
        // before the trace gain, so the gain shifts an inverted curve in the same direction.
        double level = CurveLevelAt(s.Frequency);
        if (GetInverted()) level = -level;
        level += GetGain();
        const auto x =
            static_cast<std::int32_t>(platform::Round(std::log10(s.Frequency / g.FStart) * xScale));
        const auto y = static_cast<std::int32_t>(platform::Round((g.VMax - level) * yScale));
        // With a half size of 6, a centre at (200, 150) gives the rectangle 194..206 by 144..156.
        handles_.push_back({x - h, y - h, x + h, y + h});
        // Skipped sections leave gaps, so this list leads from a rectangle back to its section.
        handleSections_.push_back(i);
    }
}

// Uses the rectangles of the last PlaceHandles call, which must therefore follow changes to the
// sections. Where handles overlap, the one placed first wins; a miss drops the earlier grab.
int TEQTrace::HitTest(std::int32_t x, std::int32_t y) {
    grabbed_ = -1;
    if (GetState() != 1) return -1;
    for (std::size_t k = 0; k < handles_.size(); ++k)
        if (handles_[k].Contains(x, y)) {
            grabbed_ = handleSections_[k];
            break;
        }
    return grabbed_;
}

bool TEQTrace::HasSelection() const {
    return indexOk(grabbed_) && GetState() == 1;
}

bool TEQTrace::DragGain(std::int32_t y) {
    if (!HasSelection()) return false;
    const GraphParams& g = params_;
    const double height = levelAxisHeight();
    if (!(height > 0) || !(g.VMax > g.VMin)) return false;
    const double dbPerPixel = (g.VMax - g.VMin) / height;
    const double mouseLevel = g.VMax - y * dbPerPixel;
    const TEQSection& s = sections_[static_cast<std::size_t>(grabbed_)];
    const double curve = CurveLevelAt(s.Frequency);
    if (curve == kNoLevel) return false;
    // The other sections and filters also lift the curve here, so the section's gain is moved by
    // the distance between mouse and curve. With the mouse at 5 dB, trace gain 0, curve 3.2 and
    // section gain 3, the result is 4.8, which the next line rounds to 5.0 in half-dB steps. The
    // curve must be recalculated between drags, or the same distance is added again.
    const double gain = mouseLevel - GetGain() - curve + s.Gain;
    return SetSectionGain(grabbed_, static_cast<double>(platform::Round(gain * 2.0)) / 2.0);
}

bool TEQTrace::DragFrequency(std::int32_t x) {
    if (!HasSelection()) return false;
    const GraphParams& g = params_;
    if (!(g.FStart > 0) || !(g.FEnd > g.FStart) || g.Width <= 0) return false;
    // Inverts the x formula of PlaceHandles: halfway across 20..20000 Hz gives 20 * 10^1.5,
    // rounded to 632 Hz.
    const double f = g.FStart * std::pow(10.0, x * std::log10(g.FEnd / g.FStart) / g.Width);
    return SetSectionFrequency(grabbed_, static_cast<int>(platform::Round(f)));
}

bool TEQTrace::DragBandwidth(std::int32_t position) {
    if (!HasSelection()) return false;
    // One step per 5 pixels, and a smaller position raises Q. From origin 100 to 88 is 12 / 5 = 2
    // steps, so Q 1.0 becomes 1.2.
    const int steps = (dragOrigin_ - position) / 5; // truncated towards zero
    // The origin stays put here, so slow movements add up until they reach a full step.
    if (steps == 0) return false;
    TEQSection& s = sections_[static_cast<std::size_t>(grabbed_)];
    const double step = s.Q < 2 ? 0.1 : (s.Q < 5 ? 0.25 : 0.5);
    const double q = std::clamp(s.Q + steps * step, qMin_, qMax_);
    // The origin moves even when Q is held at a limit, so dragging back takes effect without first
    // undoing the excess travel.
    dragOrigin_ = position;
    if (q == s.Q) return false;
    s.Q = q;
    return true;
}

bool TEQTrace::IncreaseBandwidth(bool coarse) {
    if (!indexOk(grabbed_)) return false;
    TEQSection& s = sections_[static_cast<std::size_t>(grabbed_)];
    // Adds to Q, which narrows the peak, since its bandwidth in Hz is Frequency / Q. At the upper
    // limit nothing changes and the result is false.
    const double q = std::min(s.Q + (coarse ? 1.0 : 0.1), qMax_);
    if (!(q > s.Q)) return false;
    s.Q = q;
    return true;
}

bool TEQTrace::DecreaseBandwidth(bool coarse) {
    if (!indexOk(grabbed_)) return false;
    TEQSection& s = sections_[static_cast<std::size_t>(grabbed_)];
    const double q = std::max(s.Q - (coarse ? 1.0 : 0.1), qMin_);
    if (!(q < s.Q)) return false;
    s.Q = q;
    return true;
}

double TEQTrace::GrabbedGain() const {
    return HasSelection() ? sections_[static_cast<std::size_t>(grabbed_)].Gain : kNoLevel;
}

double TEQTrace::GrabbedFrequency() const {
    return HasSelection() ? sections_[static_cast<std::size_t>(grabbed_)].Frequency : -1.0;
}

double TEQTrace::ReleaseSection() {
    CriticalSectionGuard guard(lock_);
    // The frequency is read before the grab is dropped, because the index is gone afterwards; -1
    // means nothing was grabbed.
    const double f =
        indexOk(grabbed_) ? sections_[static_cast<std::size_t>(grabbed_)].Frequency : -1.0;
    grabbed_ = -1;
    return f;
}

} // namespace quorvel
