/*
 * Draws measured curves as runs of points and picks the point for the cursor readout. The three
 * curve functions take the same path: prepare a default readout, open the curve (reference check,
 * lock, cursor step, index range, scales), draw the second quantity, draw the level over it, then
 * write the readout back, even when the opening refused to draw. A run helper joins neighbouring
 * valid points and breaks the line at gaps. The lock object belongs to the curve function, so it
 * stays held until the readout is written.
 */
#include "graphics/ui/curve_painters.h"

#include "core/error_log.h"
#include "core/header_flags.h"
#include "graphics/graph_axes.h"
#include "platform/number_format.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace quorvel {

double HeaderReferenceMagnitude(const TMessInfo& header) {
    return header.ZeroRef > 0.0 ? header.ZeroRef : header.RefLevel;
}

// Gives the seconds added to a group delay before it is drawn: EvalDelay 480 and Delay 96 at 48000
// samples per second give 0.01 for reference 0 and 0.008 for reference 2. The cast keeps the
// fraction. PaintCursorReadout repeats this sum, so the two must stay alike.
double GroupDelayReference(const TMessInfo& h, std::int32_t timeReference) {
    if (h.SampleRate <= 0) return 0.0;
    if (timeReference == 0) return static_cast<double>(h.EvalDelay) / h.SampleRate;
    if (timeReference == 2) return static_cast<double>(h.EvalDelay - h.Delay) / h.SampleRate;
    return 0.0;
}

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
// Successive phase values further apart than this (1.7 pi) break a band list's phase line.
constexpr double kPhaseJumpDegrees = 306.0;

// Holds "PaintLog" for one painter; logs the painter's tag when the wait times out.
class PaintLogHold {
public:
    explicit PaintLogHold(const char* timeoutTag) {
        acquired_ = platform::WaitForSingle(PaintLogMutex(), kPaintLogTimeoutMs).Acquired();
        if (!acquired_) ReportError(timeoutTag);
    }
    ~PaintLogHold() {
        // Only a successful wait owns the mutex, so a timeout must not lead to a release.
        if (acquired_) PaintLogMutex().Release();
    }
    PaintLogHold(const PaintLogHold&) = delete;
    PaintLogHold& operator=(const PaintLogHold&) = delete;
    bool Acquired() const { return acquired_; }

private:
    bool acquired_ = false;
};

// Collects the points of one run of a curve and draws it when the run ends: as a polyline, as a
// mark for a single point, or filled down to a baseline.
class RunPainter {
public:
    RunPainter(TCanvas& canvas, std::int32_t penWidth, std::int32_t markRadius)
        : canvas_(canvas), penWidth_(penWidth), radius_(markRadius) {}

    // Filled runs close down to the baseline; the last one at closeX.
    void SetFill(std::int32_t baseline) {
        fill_ = true;
        baseline_ = baseline;
    }
    void Add(std::int32_t x, std::int32_t y) {
        // A filled run starts with a corner on the baseline under its first point, so the first
        // Add stores two entries. Points (10, 50) and (20, 40) over baseline 100 become the
        // polygon (10, 100), (10, 50), (20, 40), (20, 100).
        if (fill_ && run_.empty()) run_.emplace_back(x, baseline_);
        run_.emplace_back(x, y);
    }
    bool Empty() const { return run_.empty(); }
    void End(std::optional<std::int32_t> closeX = std::nullopt) {
        if (fill_) {
            if (run_.size() > 1) {
                // closeX moves the closing corner sideways, for instance to the right edge of the
                // graph. A run that has already ended is empty, so a curve whose last point is a
                // gap gets no such extension.
                run_.emplace_back(closeX.value_or(run_.back().x()), baseline_);
                canvas_.Polygon(run_);
            }
        } else if (run_.size() >= 2) {
            canvas_.Polyline(run_);
        } else if (run_.size() == 1) {
            mark(run_.front());
        }
        run_.clear();
    }

private:
    void mark(const QPoint& p) {
        // A lone point leaves no mark with a one-pixel pen, a small ellipse at width 2 and
        // otherwise a square of the pen's width; width 5 covers p.x - 2 to p.x + 2.
        if (penWidth_ == 1) return;
        if (penWidth_ == 2) {
            canvas_.Ellipse(p.x() - radius_, p.y() - radius_, p.x() + radius_, p.y() + radius_);
            return;
        }
        // A zero-length line of a wide pen: a dot of the pen's width.
        canvas_.Brush.Color = canvas_.Pen.Color;
        canvas_.FillRect(p.x() - penWidth_ / 2, p.y() - penWidth_ / 2,
                         p.x() - penWidth_ / 2 + penWidth_, p.y() - penWidth_ / 2 + penWidth_);
    }

    TCanvas& canvas_;
    std::int32_t penWidth_;
    std::int32_t radius_;
    bool fill_ = false;
    std::int32_t baseline_ = 0;
    std::vector<QPoint> run_;
};

// Where the parts of a graph lie for the curve painters.
struct CurveLayout {
    bool split;
    double levelBase;    // bottom of the level axis
    double secondCentre; // centre line of the second quantity
    double secondK;      // pixels per unit of the second quantity
    std::int32_t lowerTop;

    CurveLayout(const CurveArgs& a) {
        split = a.valueMode < 0;
        lowerTop = a.upperHeight + DisplayDividerHeight();
        levelBase = split ? a.upperHeight : a.height;
        const double halfHeight = split ? a.lowerHeight / 2.0 : a.height / 2.0;
        secondCentre = split ? lowerTop + a.lowerHeight / 2.0 : a.height / 2.0;
        const double halfRange =
            IsPhaseValueMode(a.valueMode) ? a.phaseHalfRange : SecondQuantityHalfRange(a.valueMode);
        // Zero marks a mode without a second range and makes the drawing code skip it. Unsplit,
        // with height 400 and a half range of 180 degrees, one degree takes 200 / 180, about 1.1
        // pixels.
        secondK = halfRange > 0.0 ? halfHeight / halfRange : 0.0;
    }
};

// The second quantity of a point as drawn: phase in degrees, rotated and wrapped, or the group
// delay plus its reference.
double secondValue(double phaseOrDelay, const CurveArgs& a, double t0) {
    if (IsGroupDelayValueMode(a.valueMode)) return phaseOrDelay + t0;
    double degrees = phaseOrDelay * kDegreesPerRadian + a.phaseRotation * 45.0;
    // Modes 2 and -2 are centred on 180 degrees. At height 360 without rotation, a phase of 90
    // becomes 270, wraps to -90 and lands 90 pixels below the centre, at y 270, where the cursor
    // painter's h - h / 360 * 90 also puts it.
    if (a.valueMode == 2 || a.valueMode == -2) degrees += 180.0;
    return WrapDegrees(degrees, -180.0);
}

std::int32_t secondY(const CurveLayout& l, double value, bool inverted) {
    return RoundPixel(inverted ? l.secondCentre + value * l.secondK
                               : l.secondCentre - value * l.secondK);
}

void clipSecondPart(TCanvas& canvas, const CurveArgs& a, const CurveLayout& l) {
    if (l.split) canvas.SetClipRect(0, l.lowerTop, a.width, a.height);
}

void clipLevelPart(TCanvas& canvas, const CurveArgs& a, const CurveLayout& l) {
    if (l.split) canvas.SetClipRect(0, 0, a.width, a.upperHeight);
}

// The readout point of a cursor frequency among points [first, end): the last point at or
// below it whose successor lies above it, or that successor when the cursor lies above the
// geometric mean of the two.
template <class FrequencyOf>
std::optional<std::size_t> readoutIndex(std::size_t first, std::size_t end, std::size_t count,
                                        double cursor, FrequencyOf frequencyOf) {
    for (std::size_t i = first; i < end; ++i) {
        // The last point has no successor, so a cursor at or beyond it finds nothing and the
        // readout keeps its defaults.
        if (i + 1 >= count) break;
        const double f = frequencyOf(i);
        const double next = frequencyOf(i + 1);
        // For points at 100 and 200 the geometric mean is about 141: a cursor at 130 takes the
        // first, one at 150 the second.
        if (f <= cursor && next > cursor) return cursor > std::sqrt(f * next) ? i + 1 : i;
    }
    return std::nullopt;
}

// Step 4: moves the cursor by whole points.
template <class FrequencyOf>
double stepCursor(std::size_t count, double cursor, std::int32_t step, double lowerLimit,
                  double fEnd, FrequencyOf frequencyOf) {
    if (step == 0 || count == 0) return cursor;
    std::size_t j = 0;
    // Starts from the first point at or above the cursor, which needs ascending frequencies.
    while (j + 1 < count && frequencyOf(j) < cursor)
        ++j;
    if (step < 0) {
        for (std::int32_t m = 0; m < -step && j > 0 && frequencyOf(j) > lowerLimit; ++m)
            --j;
    } else {
        std::int32_t moves = 0;
        while (moves < step && j + 1 < count && frequencyOf(j) < fEnd && frequencyOf(j + 1) > 0) {
            ++j;
            ++moves;
        }
        // A move that ran out of points or passed fEnd falls back by one: with points at 100, 200,
        // 300 and 400, fEnd 1000 and a step of 5 from 200, j reaches 400 after two moves and
        // returns to 300.
        if ((moves < step || frequencyOf(j) > fEnd) && j > 0) --j;
    }
    return frequencyOf(j);
}

void setReadoutContext(CursorReadout& r, const CurveArgs& a, const TMessInfo& h) {
    // vmin is the level at the bottom of the graph, and PaintCursorReadout measures PlotLevel from
    // it. LevelOffset travels separately and is added by that painter, so Level and PlotLevel must
    // not contain it.
    r.ReferenceLevel = a.vmin;
    r.LevelOffset = h.LevelOffset;
    r.Position = h.EvalDelay;
    r.Delay = h.Delay;
    r.TimeReference = a.timeReference;
    r.SampleRate = h.SampleRate;
}

CursorReadout defaultReadout(bool inverted) {
    CursorReadout r{};
    // -9999 and -200 are the markers the cursor painter compares with, and the frequency of 0
    // makes it draw nothing when the start frequency is positive.
    r.PlotLevel = -9999.0;
    r.Level = -200.0;
    r.Value = 0.0;
    r.PlotValue = 0.0;
    r.Frequency = 0.0;
    r.Coherence = -1.0;
    r.Inverted = inverted ? 1 : 0;
    r.Circle = 0;
    return r;
}

// The readout's value and plot value from a point's phase (or group delay).
void readoutValues(CursorReadout& r, double phaseOrDelay, const CurveArgs& a, bool inverted) {
    const bool delay = IsGroupDelayValueMode(a.valueMode);
    r.Value = delay ? phaseOrDelay : phaseOrDelay * kDegreesPerRadian;
    // Level has to be set before this call: without a level the plot value keeps its default.
    if (r.Level == -200.0) return;
    if (delay)
        r.PlotValue = r.Value;
    else
        r.PlotValue = WrapDegrees(r.Value + a.phaseRotation * 45.0, -180.0);
    if (inverted) r.PlotValue = -r.PlotValue;
}

// The second quantity of a point curve (steps 5 and 6).
void drawPointSecondQuantity(TCanvas& canvas, std::span<const TTracePoint> points,
                             std::size_t first, std::size_t end, const CurveArgs& a,
                             const CurveLayout& l, const CurveAxis& axis, double t0, bool inverted,
                             std::int32_t markRadius) {
    if (a.valueMode == 0 || l.secondK == 0.0) return;
    clipSecondPart(canvas, a, l);
    canvas.Pen.Color = a.secondColour;
    RunPainter run(canvas, a.penWidth, markRadius);
    for (std::size_t i = first; i < end; ++i) {
        const TTracePoint& p = points[i];
        if (p.mag > 0.0 && p.phase > -100.0 && p.freq > 0.0)
            run.Add(axis.X(p.freq), secondY(l, secondValue(p.phase, a, t0), inverted));
        else
            run.End();
    }
    run.End();
}

void prepareCanvas(TCanvas& canvas, const CurveArgs& a) {
    canvas.Pen.Style = CanvasPenStyle::Solid;
    canvas.Pen.Width = a.penWidth;
}

// What every curve painter works with once it may draw.
struct CurveFrame {
    double ref;
    double cursor; // after the cursor step
    CurveLayout layout;
    CurveAxis axis;
    double t0;
    std::size_t first; // the first point at or above the lower limit
    std::size_t end;   // the first point not drawn
};

// The opening the curve painters share: no drawing without a reference magnitude or without a
// first frequency; then "PaintLog", the cursor step and the frame of the drawing. A point list
// ends at a point without a frequency; a band list only at fEnd.
template <class Point>
std::optional<CurveFrame> openCurve(TCanvas& canvas, std::span<const Point> points,
                                    const CurveArgs& a, const TMessInfo& h, const char* tag,
                                    bool endAtZeroFrequency, std::optional<PaintLogHold>& hold) {
    const double ref = HeaderReferenceMagnitude(h);
    if (!(ref > 0.0) || points.empty() || !(points.front().freq > 0.0)) return std::nullopt;
    // The lock is built in the caller's optional so that it outlives this function and covers the
    // drawing. The refusals above come first, so an empty curve does not wait for it.
    hold.emplace(tag);
    if (!hold->Acquired()) return std::nullopt;
    const auto frequencyOf = [&](std::size_t i) { return points[i].freq; };
    std::size_t first = 0;
    while (first < points.size() && points[first].freq < h.LowerFrequencyLimit)
        ++first;
    std::size_t end = first;
    // The end index is exclusive: with points at 10, 20, 40 and 80, a lower limit of 15 and fEnd
    // 80, first is 1 and end is 3, so 20 and 40 are drawn.
    while (end < points.size() && points[end].freq < a.fEnd &&
           (!endAtZeroFrequency || points[end].freq > 0.0))
        ++end;
    prepareCanvas(canvas, a);
    return CurveFrame{ref,
                      stepCursor(points.size(), a.cursorFrequency, a.cursorStep,
                                 h.LowerFrequencyLimit, a.fEnd, frequencyOf),
                      CurveLayout(a),
                      CurveAxis(a.axisType == 1, a.fStart, a.fEnd, a.width),
                      GroupDelayReference(h, a.timeReference),
                      first,
                      end};
}

} // namespace

void DrawTraceCurve(TCanvas& canvas, std::span<const TTracePoint> points, const CurveArgs& a,
                    const TMessInfo& h, CursorReadout& readout) {
    CursorReadout r = defaultReadout(a.inverted);
    setReadoutContext(r, a, h);
    std::optional<PaintLogHold> hold;
    const auto frame = openCurve(canvas, points, a, h, "TO LogDisTools 3736", true, hold);
    if (!frame) {
        readout = r;
        return;
    }
    const auto frequencyOf = [&](std::size_t i) { return points[i].freq; };
    const auto& [ref, cursor, l, axis, t0, first, end] = *frame;
    const std::int32_t radius = 2 * a.penWidth;

    if (HeaderHasPhase(h))
        drawPointSecondQuantity(canvas, points, first, end, a, l, axis, t0, a.inverted, radius);

    const auto dbOf = [&](double m) { return 20.0 * std::log10(m / ref); };
    // Inversion mirrors the decibel value but leaves the sign of the correction alone: a magnitude
    // of a tenth of ref is -20 dB, so with a correction of 3 and no offset it plots at -17,
    // inverted at 23.
    const auto plotted = [&](double m) {
        return (a.inverted ? h.LevelCorrection - dbOf(m) : dbOf(m) + h.LevelCorrection) +
               h.LevelOffset;
    };
    const auto fillReadout = [&](std::size_t i) {
        const TTracePoint& p = points[i];
        r.Frequency = p.freq;
        if (p.mag > 0.0) {
            r.Level = dbOf(p.mag) + h.LevelCorrection;
            r.PlotLevel = a.inverted ? h.LevelCorrection - dbOf(p.mag) : r.Level;
        } else {
            // A zero magnitude has no usable logarithm; 3000 marks the point, and the cursor
            // painter leaves out its second label from 2000 up.
            r.Level = 3000.0;
            r.PlotLevel = r.Level;
        }
        readoutValues(r, p.phase, a, a.inverted);
    };

    canvas.Pen.Color = a.colour;
    clipLevelPart(canvas, a, l);
    if (ValueRangeValid(a.vmin, a.vmax)) {
        // Pixels per dB: with a base of 400 and a range of -80 to 0 this is 5, so a level of -20
        // lies at 400 - 60 * 5 = 100.
        const double k = l.levelBase / (a.vmax - a.vmin);
        const auto y = [&](double level) { return RoundPixel(l.levelBase - (level - a.vmin) * k); };
        RunPainter run(canvas, a.penWidth, radius);
        if (a.style == 2) {
            run.SetFill(y(h.LevelCorrection));
            canvas.Brush.Clear = false;
            canvas.Brush.Color = a.colour;
        }
        double peak = -1000.0;
        std::optional<std::size_t> peakIndex;
        for (std::size_t i = first; i < end; ++i) {
            const TTracePoint& p = points[i];
            if (p.mag > 0.0) {
                const double level = plotted(p.mag);
                if (a.style == 1 || a.style == 2) run.Add(axis.X(p.freq), y(level));
                // The weighting adds 3 dB per octave relative to 1000 Hz, so 4000 Hz gains 6 and
                // 500 Hz loses 3. It only decides which point wins; the readout shows the
                // unweighted level.
                const double weighted =
                    a.pinkWeightedPeak ? level + 3.0 * std::log2(p.freq / 1000.0) : level;
                if (weighted > peak) {
                    peak = weighted;
                    peakIndex = i;
                }
            } else {
                run.End();
            }
        }
        run.End(a.width - 1);
        if (a.trackPeak) {
            if (peakIndex) fillReadout(*peakIndex);
        }
    }
    if (!a.trackPeak) {
        if (auto i = readoutIndex(first, end, points.size(), cursor, frequencyOf)) fillReadout(*i);
    }
    readout = r;
}

void DrawBandTrace(TCanvas& canvas, std::span<const TTransferPoint> bands, const BandTraceArgs& a,
                   const TMessInfo& h, CursorReadout& readout) {
    // Here the inversion comes from the header, not from the arguments.
    const bool inverted = h.Inverted != 0;
    CursorReadout r = defaultReadout(inverted);
    setReadoutContext(r, a, h);
    std::optional<PaintLogHold> hold;
    const auto frame = openCurve(canvas, bands, a, h, "TO LogDisTools 3576", false, hold);
    if (!frame) {
        readout = r;
        return;
    }
    const auto frequencyOf = [&](std::size_t i) { return bands[i].freq; };
    const auto& [ref, cursor, l, axis, t0, first, end] = *frame;
    const std::int32_t radius = static_cast<std::int32_t>(platform::Round(a.penWidth / 2.0));

    const auto counted = [&](const TTransferPoint& b) {
        int n = b.count;
        // The coherence threshold depends on the count: 3 uses thresholds[2], 40 is capped to
        // thresholds[15], and a band marked valid uses that last one even with count 0. The test n
        // >= 1 comes first and keeps the index from becoming -1.
        if (n > 16 || b.valid != 0) n = 16;
        return n >= 1 && b.coherence > a.thresholds[static_cast<std::size_t>(n - 1)];
    };

    if (a.valueMode != 0 && HeaderHasPhase(h) && l.secondK != 0.0) {
        clipSecondPart(canvas, a, l);
        canvas.Pen.Color = a.secondColour;
        RunPainter run(canvas, a.penWidth, radius);
        double previous = 0.0;
        bool hasPrevious = false;
        for (std::size_t i = first; i < end; ++i) {
            const TTransferPoint& b = bands[i];
            if (!(counted(b) && b.magDb > 0.0 && b.phase > -100.0 && b.freq > 0.0)) {
                run.End();
                // After a gap there is no neighbour to compare with, so the jump test pauses for
                // one band.
                hasPrevious = false;
                continue;
            }
            const double v = secondValue(b.phase, a, t0);
            // A wrap from 175 to -170 differs by 345, more than 306, and starts a new run instead
            // of a stroke across the graph; 150 to -150 differs by 300 and stays joined.
            if (!a.keepPhaseJumps && IsPhaseValueMode(a.valueMode) && hasPrevious &&
                std::fabs(v - previous) > kPhaseJumpDegrees)
                run.End();
            run.Add(axis.X(b.freq), secondY(l, v, inverted));
            previous = v;
            hasPrevious = true;
        }
        run.End();
    }

    // Despite its name, magDb is used as a linear magnitude: it goes through the logarithm against
    // ref here.
    const auto dbOf = [&](double m) { return 20.0 * std::log10(m / ref); };
    canvas.Pen.Color = a.colour;
    clipLevelPart(canvas, a, l);
    double peak = -1000.0;
    std::optional<std::size_t> peakIndex;
    if (ValueRangeValid(a.vmin, a.vmax)) {
        const double k = l.levelBase / (a.vmax - a.vmin);
        const auto y = [&](double level) { return RoundPixel(l.levelBase - (level - a.vmin) * k); };
        // The magnitude that belongs to the bottom level: vmin -60 without offset gives ref *
        // 0.001. Smaller bands break the run rather than continue below the bottom edge. Inverted
        // curves skip the test, because small magnitudes plot high there.
        const double floorMagnitude = ref * std::pow(10.0, (a.vmin - h.LevelOffset) / 20.0);
        RunPainter run(canvas, a.penWidth, radius);
        if (a.style == 2) {
            run.SetFill(inverted ? RoundPixel(l.levelBase / 2.0) : y(h.LevelCorrection));
            canvas.Brush.Clear = false;
            canvas.Brush.Color = a.colour;
        }
        for (std::size_t i = first; i < end; ++i) {
            const TTransferPoint& b = bands[i];
            const bool usable =
                counted(b) && b.magDb > 0.0 && (inverted || b.magDb > floorMagnitude);
            if (!usable) {
                run.End();
                continue;
            }
            const double level =
                (inverted ? h.LevelCorrection - dbOf(b.magDb) : dbOf(b.magDb) + h.LevelCorrection) +
                h.LevelOffset;
            if (a.style == 1 || a.style == 2) run.Add(axis.X(b.freq), y(level));
            if (level > peak) {
                peak = level;
                peakIndex = i;
            }
        }
        run.End(a.width - 1);
    }
    std::optional<std::size_t> chosen =
        a.trackPeak ? peakIndex : readoutIndex(first, end, bands.size(), cursor, frequencyOf);
    if (chosen) {
        const TTransferPoint& b = bands[*chosen];
        r.Frequency = b.freq;
        r.Coherence = b.coherence;
        if (counted(b) && b.magDb > 0.0) {
            r.Level = dbOf(b.magDb) + h.LevelCorrection;
            r.PlotLevel = inverted ? -r.Level : r.Level;
            readoutValues(r, b.phase, a, inverted);
        } else {
            // The band's frequency and coherence stay in the readout, while the markers make the
            // cursor painter draw its line without circles.
            r.Level = -200.0;
            r.Value = -9999.0;
        }
    }
    readout = r;
}

void DrawImpedanceCurve(TCanvas& canvas, std::span<const TTracePoint> points, const CurveArgs& a,
                        const TMessInfo& h, CursorReadout& readout) {
    CursorReadout r = defaultReadout(false);
    setReadoutContext(r, a, h);
    std::optional<PaintLogHold> hold;
    const auto frame = openCurve(canvas, points, a, h, "TO IMPDRAW", true, hold);
    if (!frame) {
        readout = r;
        return;
    }
    const auto frequencyOf = [&](std::size_t i) { return points[i].freq; };
    const auto& [ref, cursor, l, axis, t0, first, end] = *frame;
    // Points before the first real magnitude only serve the readout.
    std::size_t drawFirst = first;
    while (drawFirst < end && !(points[drawFirst].mag > 0.0001))
        ++drawFirst;
    const std::int32_t radius = static_cast<std::int32_t>(platform::Round(a.penWidth / 2.0));

    if (HeaderHasPhase(h))
        drawPointSecondQuantity(canvas, points, drawFirst, end, a, l, axis, t0, false, radius);

    const auto fillReadout = [&](std::size_t i) {
        const TTracePoint& p = points[i];
        r.Frequency = p.freq;
        // Level carries the magnitude itself here, not decibels, and ref plays no part in it.
        r.Level = p.mag > 0.0 ? p.mag : 3000.0;
        r.PlotLevel = r.Level;
        readoutValues(r, p.phase, a, false);
    };
    canvas.Pen.Color = a.colour;
    clipLevelPart(canvas, a, l);
    // vmax divides the magnitude below, hence the separate test for 0.
    if (a.vmin < a.vmax && a.vmax != 0.0) {
        RunPainter run(canvas, a.penWidth, radius);
        double peak = -1.0;
        std::optional<std::size_t> peakIndex;
        for (std::size_t i = drawFirst; i < end; ++i) {
            const TTracePoint& p = points[i];
            if (p.mag > 0.0) {
                // The axis is linear from 0 at the base to vmax at the top: base 400, vmax 50 and
                // a magnitude of 8 give 400 - 64 = 336.
                if (a.style == 1)
                    run.Add(axis.X(p.freq), RoundPixel(l.levelBase - p.mag * l.levelBase / a.vmax));
                if (p.mag > peak) {
                    peak = p.mag;
                    peakIndex = i;
                }
            } else {
                run.End();
            }
        }
        run.End();
        // A peak readout needs a valid range, because the peak is found while drawing; the cursor
        // readout below does not depend on it.
        if (a.trackPeak && peakIndex) fillReadout(*peakIndex);
    }
    if (!a.trackPeak) {
        if (auto i = readoutIndex(first, end, points.size(), cursor, frequencyOf)) fillReadout(*i);
    }
    readout = r;
}

} // namespace quorvel
