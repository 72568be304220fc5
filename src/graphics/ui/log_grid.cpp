/*
 * Paints the grid of a frequency graph onto a canvas: background, target curve, value lines,
 * frequency lines and, in GitterGUI, value labels and slope lines. GitterGUI and GitterRTA share
 * the helpers below and hand the pixel scales back through GridScales. The logarithm of the start
 * frequency travels through the shared GridLnStart, which the line functions read, so it has to be
 * set before the frequency grid is drawn. In a split display (negative value mode) the values use
 * the upper part and the second quantity the lower one. DrawGridValueLabels repeats the label step
 * alone from the same arguments.
 */
#include "graphics/ui/log_grid.h"

#include "core/colour_contrast.h"
#include "core/error_log.h"
#include "graphics/graph_axes.h"
#include "platform/number_format.h"

#include <cmath>
#include <stdexcept>

namespace quorvel {

// One drawer shared by the whole program, made on the first call. Both painters test it before
// calling it, so while it is empty no target curve is drawn.
TargetCurveDrawer& TargetCurveDraw() {
    static TargetCurveDrawer drawer;
    return drawer;
}

bool DrawFrequencyGridLine(TCanvas& canvas, std::uint16_t f0, std::uint16_t top, double f,
                           std::uint16_t bottom, std::int32_t fontSize, double scale, bool major,
                           std::int32_t logarithmic, std::int32_t minimumX) {
    canvas.Font.Size = fontSize;
    // Written as a negated comparison so that NaN is refused too, before the logarithm is taken.
    // The test against GridLnStart holds on the linear axis as well, so a line at the start
    // frequency itself is left out on both.
    if (!(f > 0.0) || std::log(f) <= GridLnStart()) return false;
    const std::int32_t x =
        logarithmic != 0 ? LogAxisX(f, GridLnStart(), scale) : RoundPixel(scale * (f - f0));
    // The grid passes a minimum of 0, which drops lines that round onto the left edge.
    if (x <= minimumX) return false;
    canvas.Pen.Width = major ? 2 : 1;
    canvas.Line(x, top, x, bottom - 1);
    return true;
}

// Unlike DrawFrequencyGridLine it takes the pen width as it finds it, has no left-edge limit and
// ignores the parts of a split display: the line runs over the full height.
bool DrawBandEdgeLine(TCanvas& canvas, std::uint16_t height, double f, double scale) {
    if (!(f > 0.0) || std::log(f) <= GridLnStart()) return false;
    const std::int32_t x = LogAxisX(f, GridLnStart(), scale);
    canvas.Line(x, 0, x, height - 1);
    return true;
}

namespace {

// The parts a split display draws its line sets into.
struct GridPart {
    std::int32_t top;
    std::int32_t bottom;
};

// Step 8 of both grid painters: the frequency grid.
void drawFrequencyGrid(TCanvas& canvas, const TGUIScheme& colours, std::int32_t width,
                       std::int32_t height, double fStart, double fEnd, std::int32_t bandMode,
                       std::int32_t axisType, bool split, std::int32_t upperHeight, double scale) {
    canvas.Pen.Color = colours.Color(3);
    canvas.Pen.Width = 1;
    canvas.Pen.Style = CanvasPenStyle::Solid;
    // An unsplit display is one part over the full height. When split, the divider stays free of
    // lines: with upperHeight 300, a divider of 4 and height 500 the parts are 0 to 300 and 304 to
    // 500.
    GridPart parts[2] = {{0, static_cast<std::int32_t>(height)}, {0, 0}};
    int partCount = 1;
    if (split) {
        parts[0] = {0, upperHeight};
        parts[1] = {DisplayDividerHeight() + upperHeight, height};
        partCount = 2;
    }
    // The cast wraps instead of clamping, so part edges must lie within 0 to 65535.
    const auto u16 = [](std::int32_t v) { return static_cast<std::uint16_t>(v); };
    // Handed to each line call, which writes it back to the font, so the size in force before the
    // grid is still in force after it.
    const std::int32_t fontSize = canvas.Font.Size;
    if (axisType == 1) {
        if (bandMode == 3) {
            for (const GridLineSpec& line : DecadeGridLines(scale))
                for (int p = 0; p < partCount; ++p)
                    DrawFrequencyGridLine(canvas, 0, u16(parts[p].top), line.frequency,
                                          u16(parts[p].bottom), fontSize, scale, line.major, 1, 0);
        } else if (colours.CenterLine) {
            for (double f : BandGridFrequencies(bandMode, true))
                for (int p = 0; p < partCount; ++p)
                    DrawFrequencyGridLine(canvas, 0, u16(parts[p].top), f, u16(parts[p].bottom),
                                          fontSize, scale, false, 1, 0);
        } else {
            for (double f : BandGridFrequencies(bandMode, false))
                DrawBandEdgeLine(canvas, u16(height), f, scale);
        }
    } else if (axisType == 0) {
        // Rounded and clamped before narrowing, because a start frequency outside 0 to 65535 would
        // otherwise wrap to an unrelated origin.
        const auto f0 =
            static_cast<std::uint16_t>(std::clamp<std::int64_t>(platform::Round(fStart), 0, 65535));
        for (double f : LinearGridFrequencies(fStart, fEnd))
            for (int p = 0; p < partCount; ++p)
                DrawFrequencyGridLine(canvas, f0, u16(parts[p].top), f, u16(parts[p].bottom),
                                      fontSize, scale, false, 0, 0);
    }
    (void)width;
}

// Leaves the pen at penWidth; callers that need a thin pen afterwards set it back themselves.
void horizontalLine(TCanvas& canvas, std::int32_t width, std::int32_t y, std::int32_t penWidth) {
    canvas.Pen.Width = penWidth;
    canvas.Line(0, y, width, y);
}

// The lower part of a split display: seven lines, the middle one `middleWidth` wide.
void drawLowerPartLines(TCanvas& canvas, std::int32_t width, std::int32_t height,
                        std::int32_t lowerHeight, std::int32_t middleWidth) {
    // The lines stand at eighths of the lower part, counted up from the bottom, with none on its
    // edges. For height 500 and lowerHeight 160 they run from y = 480 (j = 1) over 420 (the
    // middle) to 360 (j = 7). The labels in drawValueLabels use the same formula and have to
    // change with it.
    for (int j = 1; j <= 7; ++j)
        horizontalLine(canvas, width, RoundPixel(height - j * lowerHeight / 8.0),
                       j == 4 ? middleWidth : 1);
    canvas.Pen.Width = 1;
}

// The value grid lines of step 5; returns the grid for the labels and the pink lines.
ValueGrid drawValueGrid(TCanvas& canvas, const TGUIScheme& colours, std::int32_t width,
                        std::int32_t height, double vmin, double vmax, std::int32_t step,
                        double offset, bool split, std::int32_t upperHeight, bool draw) {
    const double base = split ? upperHeight : height;
    ValueGrid grid = MakeValueGrid(base, base, vmin, vmax, step, offset);
    // The grid is worked out even when its lines are hidden, since labels and slope lines still
    // need its spacing and k.
    if (!draw) return grid;
    canvas.Pen.Color = colours.Color(3);
    canvas.Pen.Style = CanvasPenStyle::Solid;
    for (std::int32_t y : grid.lines)
        if (split || y < height) horizontalLine(canvas, width, y, 1);
    return grid;
}

// In positive modes the second quantity shares the full height; otherwise its scale is taken from
// the lower part.
double secondScaleOf(std::int32_t valueMode, std::int32_t height, std::int32_t lowerHeight) {
    const double h = valueMode > 0 ? height : lowerHeight;
    return h / SecondScaleDivisor(valueMode);
}

// The frequency scale of axis types 0 and 1; other types leave it.
void setFrequencyScale(GridScales& scales, std::int32_t axisType, std::int32_t width, double fStart,
                       double fEnd) {
    if (axisType == 0)
        scales.frequencyScale = LinearFrequencyScale(width, fStart, fEnd);
    else if (axisType == 1)
        scales.frequencyScale = LogFrequencyScale(width, fStart, fEnd);
}

// The value and second scales of a valid value range.
void setValueScales(GridScales& scales, std::int32_t valueMode, std::int32_t height,
                    std::int32_t upperHeight, std::int32_t lowerHeight, double vmin, double vmax) {
    scales.valueScale = (valueMode < 0 ? upperHeight : height) / (vmax - vmin);
    scales.secondScale = secondScaleOf(valueMode, height, lowerHeight);
}

// Scale labels in colour 4, readable on the part of the graph they stand on (colour 1, or the
// shaded colour 22 below the level band).
void setLabelFont(TCanvas& canvas, const TGUIScheme& colours, bool shaded = false) {
    canvas.Font.Size = colours.sgLabel;
    canvas.Font.Name = DisplayFontName();
    canvas.Font.Color = ReadableSchemeText(colours.Color(4), colours.Color(shaded ? 22 : 1));
}

// The level band's top for the labels' background (10000: no band).
double levelBandTop(const GitterGUIArgs& a) {
    if (a.paintBackground && a.level > a.vmin && ValueRangeValid(a.vmin, a.vmax))
        return RoundPixel(a.height - a.height / (a.vmax - a.vmin) * (a.level - a.vmin));
    return 10000.0;
}

// The value labels of step 9: the level labels on the left, the second quantity's on the right
// or in the lower part; the full phase view has phase labels on its own lines.
void drawValueLabels(TCanvas& canvas, const GitterGUIArgs& a, std::int32_t step, double offset,
                     const ValueGrid& grid, double levelTop) {
    const TGUIScheme& c = a.colours;
    setLabelFont(canvas, c);
    canvas.Brush.Clear = !c.solidLabel;
    const bool split = a.valueMode < 0;
    const double base = split ? a.upperHeight : a.height;
    // Measured after the label font is set, because the size decides the height. Half of it is
    // taken off each y to centre the text on its line.
    const std::int32_t nineHeight = canvas.TextHeight("9");
    const auto phaseLabels = [&](double top, double height) {
        for (const AxisLabel& l : PhaseAxisLabels(a.phaseHalfRange)) {
            if (l.p <= 0.0 || l.p >= 1.0) continue; // the edges have no line
            // l.p is the fraction of the height from the top: with top 300, height 200, p 0.25 and
            // a text height of 12, y is 344.
            const std::int32_t y = RoundPixel(top + l.p * height - nineHeight / 2.0);
            // y is the top of the text, so a label that straddles the band's edge keeps the
            // unshaded colours. Background and text colour are chosen by the same test to stay
            // readable together.
            canvas.Brush.Color = y > levelTop ? c.Color(22) : c.Color(1);
            setLabelFont(canvas, c, y > levelTop);
            canvas.TextOut(0, y, l.text);
        }
    };
    if (a.valueMode == kFullPhaseValueMode) {
        phaseLabels(0.0, a.height);
        return;
    }
    for (int i = offset != 0.0 ? 0 : 1; i * static_cast<double>(step) - offset < a.vmax - a.vmin;
         ++i) {
        const std::int32_t y =
            RoundPixel(base - i * grid.spacing + offset * grid.k - nineHeight / 2.0);
        canvas.Brush.Color = y > levelTop ? c.Color(22) : c.Color(1);
        setLabelFont(canvas, c, y > levelTop);
        canvas.TextOut(0, y, LeftValueLabel(i * static_cast<double>(step) + a.vmin - offset));
        if (a.valueMode > 0) {
            // Position of the line within the range, 0 at vmin and 1 at vmax: step 10, i = 2 and a
            // range of 80 give 0.25 when the offset is 0.
            const double p = (i * static_cast<double>(step) - offset) / (a.vmax - a.vmin);
            const std::string right = RightHandValueLabel(a.valueMode, p);
            if (!right.empty()) canvas.TextOut(a.width - canvas.TextWidth(right), y, right);
        }
    }
    if (a.valueMode == -1 || a.valueMode == -2) {
        // A phase range narrower than 180 degrees either way takes its labels from
        // PhaseAxisLabels; the fixed 45 degree series below fits only the full range.
        if (a.phaseHalfRange < 180.0) {
            phaseLabels(a.height - a.lowerHeight, a.lowerHeight);
            return;
        }
        for (int j = 1; j <= 7; ++j) {
            const std::int32_t y =
                RoundPixel(a.height - j * a.lowerHeight / 8.0 - nineHeight / 2.0);
            // Mode -1 counts from -135 to 135 with 0 in the middle, mode -2 from 45 to 315 with
            // 180 in the middle.
            const std::int64_t degrees =
                a.valueMode == -1 ? platform::Round(45.0 * j - 180.0) : platform::Round(45.0 * j);
            canvas.TextOut(0, y, std::to_string(degrees) + "\xC2\xB0");
        }
    }
}

} // namespace

void GitterGUI(TCanvas& canvas, const GitterGUIArgs& a, GridScales& scales) {
    const std::int32_t step = EffectiveGridStep(a.step);
    // Stored before the checks, so the shared rate changes even when nothing is painted.
    GridSampleRate() = a.sampleRate;
    if (a.sampleRate <= 0) return;
    canvas.Pen = CanvasPen{};
    // Needs 1 < fStart < fEnd; NaN fails as well. On failure the scales keep the caller's values
    // and the canvas gets no drawing.
    if (!(a.fStart > 1.0 && a.fStart < a.fEnd)) {
        ReportError("Invalid low frequency value in GitterGUI: " + platform::FloatToStr(a.fStart));
        return;
    }
    setFrequencyScale(scales, a.axisType, a.width, a.fStart, a.fEnd);
    const TGUIScheme& c = a.colours;
    const bool split = a.valueMode < 0;
    const bool rangeValid = ValueRangeValid(a.vmin, a.vmax);
    try {
        // Far below the rows of an ordinary display, so label comparisons treat it as no shaded
        // band.
        double levelTop = 10000.0;
        if (a.paintBackground) {
            canvas.Brush.Clear = false;
            if (a.level > a.vmin && rangeValid) {
                const std::int32_t yL =
                    RoundPixel(a.height - a.height / (a.vmax - a.vmin) * (a.level - a.vmin));
                canvas.Brush.Color = c.Color(1);
                canvas.FillRect(0, 0, a.width, yL);
                canvas.Brush.Color = c.Color(22);
                canvas.FillRect(0, yL, a.width, a.height);
                levelTop = yL;
            } else {
                canvas.Brush.Color = c.Color(1);
                canvas.FillRect(0, 0, a.width, a.height);
            }
            // Drawn after the background, which would cover it, and before the grid, whose lines
            // go over it.
            if (a.drawTarget && TargetCurveDraw())
                TargetCurveDraw()(canvas, a.width, a.fStart, a.fEnd, a.height, a.vmax, a.vmin,
                                  c.Color(40), c.Color(18), a.transferOffset);
        }

        ValueGrid grid;
        grid.spacing = 1.0;
        double offset = 0.0;
        if (rangeValid) {
            setLabelFont(canvas, c);
            setValueScales(scales, a.valueMode, a.height, a.upperHeight, a.lowerHeight, a.vmin,
                           a.vmax);
            // Bit 1 of Status hides the value lines only while PinkGrid is on. Scales, offset and
            // labels are worked out regardless.
            const bool valueGridShown = !(c.PinkGrid && (c.Status & 2u) != 0);
            offset = ValueGridOffset(a.vmin, a.vmax, step, a.alignToZero);
            const bool fullPhase = a.valueMode == kFullPhaseValueMode;
            grid = drawValueGrid(canvas, c, a.width, a.height, a.vmin, a.vmax, step, offset, split,
                                 a.upperHeight, valueGridShown && !fullPhase);
            if (valueGridShown && fullPhase) {
                // The phase has its own lines: every 45 degrees, 0 in the middle.
                canvas.Pen.Color = c.Color(3);
                // The whole height is passed as the lower part, so the seven phase lines spread
                // over the full graph.
                drawLowerPartLines(canvas, a.width, a.height, a.height, 2);
            } else if (valueGridShown) {
                if (split)
                    drawLowerPartLines(canvas, a.width, a.height, a.lowerHeight, 2);
                else if (a.centreLine)
                    horizontalLine(canvas, a.width, RoundPixel(a.height / 2.0), 2);
                canvas.Pen.Width = 1;
            }
        }

        if (c.PinkGrid) {
            canvas.Pen.Color = c.Color(19);
            canvas.Pen.Width = 1;
            // An invalid range has no usable grid, so the slope lines fall back to a spacing and k
            // of 1.
            const double k = rangeValid ? grid.k : 1.0;
            for (const PinkSlopeLine& line :
                 PinkSlopeLines(a.width, a.height, a.fStart, a.fEnd,
                                rangeValid ? grid.spacing : 1.0, offset, k))
                canvas.Line(line.x0, line.y0, line.x1, line.y1);
        }

        // Has to come before the frequency grid, which would otherwise place and filter its lines
        // by the start of the graph painted last.
        if (a.fStart > 0.0) GridLnStart() = std::log(a.fStart);
        drawFrequencyGrid(canvas, c, a.width, a.height, a.fStart, a.fEnd, a.bandMode, a.axisType,
                          split, a.upperHeight, scales.frequencyScale);

        // Labels come last so that no grid line crosses their text.
        if (a.valueLabels && rangeValid) drawValueLabels(canvas, a, step, offset, grid, levelTop);
    } catch (const std::range_error&) {
        // A coordinate beyond the integer range ends the painting; what was drawn stays.
    }
}

// Puts the labels on a graph already painted. It leaves the scales, GridSampleRate and GridLnStart
// alone, and rebuilds grid and band top from the arguments, so these must match those of the
// painting underneath.
void DrawGridValueLabels(TCanvas& canvas, const GitterGUIArgs& a) {
    if (!a.valueLabels || !ValueRangeValid(a.vmin, a.vmax)) return;
    const std::int32_t step = EffectiveGridStep(a.step);
    const double offset = ValueGridOffset(a.vmin, a.vmax, step, a.alignToZero);
    const double base = a.valueMode < 0 ? a.upperHeight : a.height;
    const ValueGrid grid = MakeValueGrid(base, base, a.vmin, a.vmax, step, offset);
    try {
        drawValueLabels(canvas, a, step, offset, grid, levelBandTop(a));
    } catch (const std::range_error&) {
    }
}

// Differs from GitterGUI in that the background is always filled in one colour without a level
// band, value lines are always aligned with the align flag on, and neither slope lines nor labels
// are drawn.
void GitterRTA(TCanvas& canvas, const GitterRTAArgs& a, GridScales& scales) {
    const std::int32_t step = EffectiveGridStep(a.step);
    GridSampleRate() = a.sampleRate;
    if (a.sampleRate <= 0 || !(a.fEnd > a.fStart)) return;
    canvas.Pen = CanvasPen{};
    // With a start frequency of 1 or less the scale is left as the caller passed it, and the
    // frequency grid below uses that value.
    if (a.fStart > 1.0) setFrequencyScale(scales, a.axisType, a.width, a.fStart, a.fEnd);
    const TGUIScheme& c = a.colours;
    const bool split = a.valueMode < 0;
    try {
        canvas.Brush.Clear = false;
        canvas.Brush.Color = c.Color(1);
        canvas.FillRect(0, 0, a.width, a.height);
        if (a.drawTarget && TargetCurveDraw())
            TargetCurveDraw()(canvas, a.width, a.fStart, a.fEnd, split ? a.upperHeight : a.height,
                              a.vmax, a.vmin, c.Color(40), c.Color(18), true);
        if (ValueRangeValid(a.vmin, a.vmax)) {
            setLabelFont(canvas, c);
            setValueScales(scales, a.valueMode, a.height, a.upperHeight, a.lowerHeight, a.vmin,
                           a.vmax);
            const double offset = ValueGridOffset(a.vmin, a.vmax, step, true);
            drawValueGrid(canvas, c, a.width, a.height, a.vmin, a.vmax, step, offset, split,
                          a.upperHeight, true);
            if (split) {
                horizontalLine(canvas, a.width, RoundPixel(a.upperHeight / 2.0), 2);
                // With a phase rotation set in modes -1 and -2, the middle line of the lower part
                // loses its emphasis and is drawn as thin as the others.
                const bool thinMiddle =
                    a.phaseRotation != 0 && (a.valueMode == -1 || a.valueMode == -2);
                drawLowerPartLines(canvas, a.width, a.height, a.lowerHeight, thinMiddle ? 1 : 2);
            }
        }
        // The logarithm exists only for positive values; for others the start left by an earlier
        // painting stays in force.
        if (a.fStart > 0.0) GridLnStart() = std::log(a.fStart);
        drawFrequencyGrid(canvas, c, a.width, a.height, a.fStart, a.fEnd, a.bandMode, a.axisType,
                          split, a.upperHeight, scales.frequencyScale);
    } catch (const std::range_error&) {
    }
}

} // namespace quorvel
