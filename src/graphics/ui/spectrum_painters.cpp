/*
 * Turns a stored spectrum into two polylines, a second quantity (phase or group delay) and the
 * level, and fills the cursor readout from one bin. Both painters first let frameOf check the
 * input and fill a SpectrumFrame, which then supplies bin clamping, level and x position. Each
 * draws the second quantity first, so the level line lies over it, then picks the readout bin by
 * peak search or cursor. The readout is worked on in a copy and handed back at the end, so an
 * input that frameOf rejects leaves the caller's readout untouched.
 */
#include "graphics/ui/spectrum_painters.h"

#include "core/header_flags.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/curve_painters.h"
#include "platform/number_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
// Marks a bin without a level. It is passed on unchanged and compared exactly, so nothing may be
// added to it on the way.
constexpr double kNoLevel = -200.0;

// What both painters need of a spectrum: its bin width, reference and the bin arithmetic.
struct SpectrumFrame {
    std::span<const TPolar> bins;
    double b = 0.0; // bin width, Hz
    double ref = 0.0;
    bool inverted = false;
    double correction = 0.0;
    bool logarithmic = true;
    double scale = 0.0;
    double fStart = 0.0;

    std::int64_t last() const { return static_cast<std::int64_t>(bins.size()) - 1; }
    // A bin index kept inside 1..N-1, so that no index leaves the array and no bin sits at 0 Hz.
    std::int64_t clampBin(double index) const {
        // Casting a NaN or an infinity to an integer is undefined, so these are sorted out first:
        // plus infinity gives the last bin, NaN and minus infinity give bin 1. The clamp below
        // needs at least two bins, which frameOf ensures.
        if (!std::isfinite(index)) return index > 0 ? last() : 1;
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(index), 1, last());
    }
    double level(std::int64_t k) const {
        const double m = bins[static_cast<std::size_t>(k)].mag;
        // Written as a negated comparison so that a NaN magnitude counts as no level too, and the
        // logarithm never sees zero.
        if (!(m > 0.0)) return kNoLevel;
        return (inverted ? 20.0 * std::log10(ref / m) : 20.0 * std::log10(m / ref)) + correction;
    }
    std::int32_t x(std::int64_t k) const {
        const double f = static_cast<double>(k) * b;
        // On the logarithmic axis scale is in pixels per unit of natural logarithm, on the linear
        // one in pixels per Hz. With a scale of 100, a frequency e times higher lies 100 pixels
        // further right.
        return logarithmic ? RoundPixel(scale * (std::log(f) - GridLnStart()))
                           : RoundPixel(scale * (f - fStart));
    }
};

// The bin of the highest level in [first, last], or none.
std::optional<std::int64_t> peakBin(const SpectrumFrame& s, std::int64_t first, std::int64_t last) {
    std::optional<std::int64_t> peak;
    // Starts far below kNoLevel, so a range holding nothing but bins without a level still yields
    // its first bin; none comes back for an empty range. The strict comparison lets the lowest of
    // several equal peaks win.
    double best = -1e300;
    for (std::int64_t k = first; k <= last; ++k) {
        const double l = s.level(k);
        if (l > best) {
            best = l;
            peak = k;
        }
    }
    return peak;
}

void readoutOfBin(CursorReadout& r, const SpectrumFrame& s, std::int64_t k) {
    r.Level = s.level(k);
    r.PlotLevel = r.Level;
    r.Frequency = static_cast<double>(k) * s.b;
    const double phase = s.bins[static_cast<std::size_t>(k)].phase;
    r.Value = phase;
    if (r.Level != kNoLevel) {
        r.Value = phase * kDegreesPerRadian;
        r.PlotValue = s.inverted ? -r.Value : r.Value;
    }
}

void finishReadout(CursorReadout& r, std::int32_t valueMode, double vmin, std::int32_t timeRef,
                   const TMessInfo& h, bool inverted) {
    // readoutOfBin has multiplied by degrees per radian whatever the mode. Group delay is in
    // seconds, so the factor is taken out again: 0.005 s became 0.286 and returns to 0.005.
    if (IsGroupDelayValueMode(valueMode)) {
        r.Value /= kDegreesPerRadian;
        r.PlotValue /= kDegreesPerRadian;
    }
    r.ReferenceLevel = vmin;
    r.LevelOffset = h.LevelOffset;
    r.Position = h.EvalDelay;
    r.Delay = h.Delay;
    r.TimeReference = timeRef;
    r.SampleRate = h.SampleRate;
    r.Coherence = -1.0;
    r.Inverted = inverted ? 1 : 0;
}

// Pixels per radian (phase modes) or per second (group-delay modes) for a half height.
double secondK(std::int32_t valueMode, double halfHeight) {
    // Plus or minus pi spans the full height: with a half height of 200 pixels this gives about
    // 63.7 pixels per radian.
    if (IsPhaseValueMode(valueMode)) return halfHeight / std::numbers::pi;
    const double range = SecondQuantityHalfRange(valueMode);
    return range > 0.0 ? halfHeight / range : 0.0;
}

// y of a second value A (already averaged) on a part with centre c and half height h2.
std::int32_t secondY(std::int32_t valueMode, double a, double c, double h2, double k, double t0,
                     bool inverted) {
    const int m = valueMode < 0 ? -valueMode : valueMode;
    if (m == 1) return RoundPixel(inverted ? c + a * k : c - a * k);
    if (m == 2) {
        // Mode 2 shows phase from 0 at the lower edge upwards, so negative values are raised by
        // whole turns. With h2 = 200, a phase of -pi/2 becomes 3pi/2, which is 300 pixels above
        // the edge, or c - 100.
        while (a < 0.0)
            a += 2.0 * std::numbers::pi;
        return RoundPixel(inverted ? a * k + c - h2 : c + h2 - a * k);
    }
    // Group delay is plotted relative to the time reference: t0 is added before scaling, so a
    // value of -t0 falls on the centre line.
    return RoundPixel(inverted ? c + (t0 + a) * k : c - (t0 + a) * k);
}

// Draws the runs of a level line; a run ends at a point without a level.
void drawRuns(TCanvas& canvas, const std::vector<std::vector<QPoint>>& runs) {
    for (const auto& run : runs)
        canvas.Polyline(run);
}

// Fills the frame, or returns false when there is no positive reference, no sample rate or fewer
// than two bins; the frame must not be used then. The N bins cover half the sample rate: 48000 Hz
// and 8192 bins give a width of about 2.93 Hz.
bool frameOf(SpectrumFrame& s, std::span<const TPolar> bins, const TMessInfo& h, bool inverted,
             bool logarithmic, double scale, double fStart) {
    s.bins = bins;
    s.ref = HeaderReferenceMagnitude(h);
    if (!(s.ref > 0.0) || bins.size() < 2 || h.SampleRate <= 0) return false;
    s.b = h.SampleRate / (2.0 * static_cast<double>(bins.size()));
    s.inverted = inverted;
    s.correction = h.LevelCorrection;
    s.logarithmic = logarithmic;
    s.scale = scale;
    s.fStart = fStart;
    return true;
}

// The last bin of the second quantity: fEnd on the grid's sample rate (the header's without one).
std::int64_t secondLastBin(const SpectrumFrame& s, double fEnd, const TMessInfo& h) {
    // The grid's rate goes first so that the curve ends where the painted grid does. For 20000 Hz,
    // 8192 bins and 48000 Hz the quotient is 6826.67, hence bin 6827.
    const double rate = GridSampleRate() > 0 ? GridSampleRate() : h.SampleRate;
    return s.clampBin(static_cast<double>(
        platform::Round(fEnd * 2.0 * static_cast<double>(s.bins.size()) / rate)));
}

} // namespace

void DrawSpectrumCurveClipped(TCanvas& canvas, std::span<const TPolar> bins,
                              const SpectrumClippedArgs& a, const TMessInfo& h,
                              CursorReadout& readout) {
    SpectrumFrame s;
    if (!frameOf(s, bins, h, a.inverted, a.axisType == 1, a.frequencyScale, a.fStart)) return;
    CursorReadout r = readout;
    const double t0 = GroupDelayReference(h, a.timeReference);
    const bool split = a.valueMode < 0;
    const double hh = a.height;
    double h2 = hh / 2.0;
    double c = hh / 2.0;
    double u = hh;
    // A negative mode splits the graph: level in the upper part, second quantity in the lower.
    // With a height of 410 and a divider of 10, u is 200, h2 is 100 and c is 310. Otherwise both
    // share the full height, centred at the middle.
    if (split) {
        u = static_cast<double>(RoundPixel((hh - DisplayDividerHeight()) / 2.0));
        h2 = u / 2.0;
        c = u + DisplayDividerHeight() + u / 2.0;
    }
    canvas.Pen.Style = CanvasPenStyle::Solid;
    canvas.Pen.Width = a.penWidth;
    try {
        const double k2 = secondK(a.valueMode, h2);
        if (a.valueMode != 0 && k2 > 0.0 && HeaderHasPhase(h)) {
            canvas.Pen.Color = a.secondColour;
            // The phase pass starts at the graph's left edge as well, so no bin sits at 0 Hz.
            const std::int64_t k0 = s.clampBin(
                std::max(std::ceil(h.LowerFrequencyLimit / s.b), std::ceil(a.fStart / s.b)));
            const std::int64_t k1 = secondLastBin(s, a.fEnd, h);
            std::vector<QPoint> points;
            std::int32_t columnX = 0;
            double sum = 0.0;
            int n = 0;
            for (std::int64_t k = k0; k <= k1; ++k) {
                const std::int32_t x = s.x(k);
                // Bins falling on the same pixel column are summed, and the mean is emitted once x
                // moves on. The test of n keeps the first bin from emitting a column that has not
                // been gathered yet.
                if (n > 0 && x != columnX) {
                    points.emplace_back(columnX,
                                        secondY(a.valueMode, sum / n, c, h2, k2, t0, a.inverted));
                    sum = 0.0;
                    n = 0;
                }
                columnX = x;
                sum += bins[static_cast<std::size_t>(k)].phase;
                ++n;
            }
            // The loop emits a column when the next one begins, so the last column has to be
            // emitted here.
            if (n > 0)
                points.emplace_back(columnX,
                                    secondY(a.valueMode, sum / n, c, h2, k2, t0, a.inverted));
            canvas.Polyline(points);
        }

        // The level builder.
        canvas.Pen.Color = a.colour;
        // The step counts bins and is converted to Hz here. At a bin width of 2.93 Hz, 1000 Hz and
        // a step of 2 give 1005.86 Hz, which the division further down turns into bin 343.
        const double cursor = a.cursorFrequency + a.cursorStep * s.b;
        const double axisHeight = 2.0 * h2;
        // Pixels per dB; the fallback of 1 avoids dividing by zero on an empty or reversed axis.
        // From -40 to 20 dB over 600 pixels it is 10, so a level of -10 dB without offset lands at
        // 600 - 30 * 10 = 300.
        const double k = a.vmax > a.vmin ? axisHeight / (a.vmax - a.vmin) : 1.0;
        const auto y = [&](double level) {
            return RoundPixel(axisHeight - (level + h.LevelOffset - a.vmin) * k);
        };
        std::int64_t first = s.clampBin(std::ceil(h.LowerFrequencyLimit / s.b));
        // The left edge is rounded to the nearest bin here, whereas the phase pass rounds up, so
        // the level line may begin one bin earlier.
        const std::int64_t startBin =
            s.clampBin(static_cast<double>(platform::Round(a.fStart / s.b)));
        if (first < startBin) first = startBin;
        const std::int64_t last = s.clampBin(static_cast<double>(platform::Round(a.fEnd / s.b)));
        std::vector<std::vector<QPoint>> runs(1);
        const auto emitColumn = [&](std::int32_t x, double columnMax) {
            // A column still holding the marker had no bin with a usable level and breaks the
            // line. A new run is opened only after a non-empty one, so a wide gap leaves a single
            // empty run behind.
            if (columnMax == kNoLevel) {
                if (!runs.back().empty()) runs.emplace_back();
                return;
            }
            runs.back().emplace_back(x, y(columnMax));
        };
        if (first <= last) {
            std::int32_t columnX = s.x(first);
            double columnMax = s.level(first);
            for (std::int64_t bin = first + 1; bin <= last; ++bin) {
                const std::int32_t x = s.x(bin);
                const double level = s.level(bin);
                // Keeps the loudest bin of each column, so a narrow peak survives when many bins
                // share a pixel. The marker is a low number, so a bin with a level above it
                // replaces it in the same column.
                if (x > columnX) {
                    emitColumn(columnX, columnMax);
                    columnX = x;
                    columnMax = level;
                } else if (level > columnMax) {
                    columnMax = level;
                }
            }
            emitColumn(columnX, columnMax);
        }
        if (a.style == 1) {
            // y is not limited to the axis, so in the split view a level below vmin would run into
            // the lower part. The clip holds the line in the upper u pixels, and the whole graph
            // is opened again afterwards.
            if (split) canvas.SetClipRect(0, 0, a.width, static_cast<std::int32_t>(u));
            drawRuns(canvas, runs);
            if (split) canvas.SetClipRect(0, 0, a.width, a.height);
        }
        // The bin is chosen whatever the style, so the readout works with the level line switched
        // off. An empty range gives no peak, and the level, frequency and value already in the
        // readout stay.
        std::optional<std::int64_t> readoutBin;
        if (a.trackPeak)
            readoutBin = peakBin(s, first, last);
        else
            readoutBin = s.clampBin(static_cast<double>(platform::Round(cursor / s.b)));
        if (readoutBin) readoutOfBin(r, s, *readoutBin);
    } catch (const std::range_error&) {
        // A position beyond the integer range: the drawing ends, the readout still comes back.
    }
    // Placed after the catch, so the pen width is put back and the readout completed even when the
    // drawing was cut short.
    canvas.Pen.Width = 1;
    finishReadout(r, a.valueMode, a.vmin, a.timeReference, h, a.inverted);
    readout = r;
}

void DrawSpectrumCurve(TCanvas& canvas, std::span<const TPolar> bins, const SpectrumArgs& a,
                       const TMessInfo& h, CursorReadout& readout) {
    SpectrumFrame s;
    if (!frameOf(s, bins, h, a.inverted, true, a.frequencyScale, a.fStart)) return;
    CursorReadout r = readout;
    const double n = static_cast<double>(bins.size());
    const double t0 = GroupDelayReference(h, a.timeReference);
    const double h2 = a.height / 2.0;
    canvas.Pen.Style = CanvasPenStyle::Solid;
    canvas.Pen.Width = a.penWidth;
    // The offsets are added after rounding, so moving the graph shifts the curve by whole pixels
    // without changing its shape.
    const auto xOf = [&](std::int64_t k) { return s.x(k) + a.xOffset; };
    try {
        const double k2 = secondK(a.valueMode, h2);
        if (a.valueMode > 0 && k2 > 0.0 && HeaderHasPhase(h)) {
            canvas.Pen.Color = a.secondColour;
            const std::int64_t k0 = s.clampBin(
                std::max(std::ceil(h.LowerFrequencyLimit / s.b), std::ceil(a.fStart / s.b)));
            const std::int64_t k1 = secondLastBin(s, a.fEnd, h);
            std::vector<QPoint> points;
            for (std::int64_t k = k0; k <= k1; ++k) {
                const QPoint p(xOf(k), secondY(a.valueMode, bins[static_cast<std::size_t>(k)].phase,
                                               h2, h2, k2, t0, a.inverted) +
                                           a.yOffset);
                // Below 8192 bins only exact repeats of the last point are dropped, so vertical
                // detail within a column stays. From 8192 on, the first bin of each column stands
                // for it; no mean is taken here.
                if (!points.empty() && (n < 8192 ? points.back() == p : points.back().x() == p.x()))
                    continue;
                points.push_back(p);
            }
            canvas.Polyline(points);
        }

        canvas.Pen.Color = a.colour;
        const auto y = [&](std::int64_t k) {
            const double m = bins[static_cast<std::size_t>(k)].mag;
            const double db =
                a.inverted ? 20.0 * std::log10(s.ref / m) : 20.0 * std::log10(m / s.ref);
            // y grows downwards: with h2 = 200 and 5 pixels per dB, 0 dB lies at 200 and +10 dB at
            // 150, before yOffset.
            return a.yOffset + RoundPixel(h2 - (db + h.LevelOffset) * a.valueScale);
        };
        // The lower end of the level line comes from LowerFrequencyLimit alone; fStart bounds just
        // the second quantity.
        const std::int64_t first = s.clampBin(std::ceil(h.LowerFrequencyLimit / s.b));
        const std::int64_t last = s.clampBin(static_cast<double>(platform::Round(a.fEnd / s.b)));
        std::vector<std::vector<QPoint>> runs(1);
        bool started = false;
        for (std::int64_t k = first; k <= last; ++k) {
            // A bin without a magnitude must be skipped before y is called, because y takes the
            // logarithm without a check of its own.
            if (!(bins[static_cast<std::size_t>(k)].mag > 0.0)) {
                if (started && !runs.back().empty()) runs.emplace_back();
                continue;
            }
            started = true;
            const QPoint p(xOf(k), y(k));
            auto& run = runs.back();
            // Thinning as for the second quantity, but it turns to one point per column from 4096
            // bins on. The comparison is within the current run, so the first point after a gap is
            // always kept.
            if (!run.empty() && (n < 4096 ? run.back() == p : run.back().x() == p.x())) continue;
            run.push_back(p);
        }
        if (a.style == 1) drawRuns(canvas, runs);
        std::optional<std::int64_t> readoutBin;
        if (a.trackPeak)
            readoutBin = peakBin(s, first, last);
        else
            readoutBin = s.clampBin(static_cast<double>(
                platform::Round((a.cursorFrequency + a.cursorStep * s.b) / s.b)));
        if (readoutBin) readoutOfBin(r, s, *readoutBin);
    } catch (const std::range_error&) {
    }
    canvas.Pen.Width = 1;
    // This painter has no lower axis level, so 0 dB is reported as the reference level.
    finishReadout(r, a.valueMode, 0.0, a.timeReference, h, a.inverted);
    readout = r;
}

} // namespace quorvel
