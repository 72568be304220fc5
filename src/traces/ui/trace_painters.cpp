/*
 * Paints stored curves and markers on canvases, drawing-object graphics and 32-bit bitmaps. A
 * memory trace is first copied into a TraceDrawCopy; curveArgs turns that copy into painter
 * arguments, the data type picks the painter, and the analyser then works from the same copy. The
 * resulting readout goes back into the trace as well as to the caller. DrawEQTrace builds on this
 * path and adds the handles on top. The target curve and the markers take their geometry from
 * their own objects and leave early when there is nothing to show.
 */
#include "traces/ui/trace_painters.h"

#include "core/colour_contrast.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "dsp/trace_analyser.h"
#include "graphics/ui/curve_painters.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/spectrum_painters.h"
#include "platform/number_format.h"
#include "traces/eq_trace.h"
#include "traces/markers.h"
#include "traces/mem_trace.h"
#include "traces/mem_trace_draw.h"
#include "traces/program_traces.h"

#include <QPoint>

#include <cmath>
#include <vector>

namespace quorvel {

namespace {

// Combines the graph parameters held in the draw copy with the caller's cursor and axis values, so
// the curve painters need no access to the trace itself.
CurveArgs curveArgs(const TraceDrawCopy& d, bool trackPeak, std::int32_t cursorStep,
                    double cursorFrequency, std::int32_t axisType) {
    const GraphParams& g = d.params;
    CurveArgs a;
    a.colour = d.colour;
    a.secondColour = g.SecondColor;
    a.inverted = d.header.Inverted != 0;
    a.fStart = g.FStart;
    a.fEnd = g.FEnd;
    // Clamped before the narrowing to 16 bits: a height of -5 would otherwise turn into 65531.
    a.height = static_cast<std::uint16_t>(std::max<std::int32_t>(0, g.Height));
    a.valueMode = g.ValueMode;
    a.style = g.Style;
    a.width = g.Width;
    // A line width of 0 or below still gives a pen of one pixel.
    a.penWidth = static_cast<std::uint16_t>(std::max(1, d.lineWidth));
    a.vmin = g.VMin;
    a.vmax = g.VMax;
    a.trackPeak = trackPeak;
    a.cursorStep = cursorStep;
    a.cursorFrequency = cursorFrequency;
    a.timeReference = g.TimeReferenceKind;
    a.pinkWeightedPeak = false;
    a.axisType = axisType;
    a.phaseRotation = g.PhaseRotation;
    a.upperHeight = g.UpperHeight;
    a.lowerHeight = g.LowerHeight;
    return a;
}

// Draws each run of strip points as its own polyline, so the gaps between runs stay open instead
// of being bridged by a line.
void drawCoherenceStrip(TCanvas& canvas, const TraceDrawCopy& d, std::int32_t axisType) {
    const GraphParams& g = d.params;
    canvas.Pen = CanvasPen{g.CoherenceColor, 1, CanvasPenStyle::Solid};
    const auto runs = CoherenceStripRuns(d.bands, d.highIndex, g.FStart, g.FEnd, g.Width,
                                         g.CoherenceStripHeight, axisType);
    for (const auto& run : runs) {
        // A single point has no segment for a polyline to draw, so it is set as a pixel.
        if (run.size() == 1) {
            canvas.SetPixel(run[0].x, run[0].y, g.CoherenceColor);
            continue;
        }
        std::vector<QPoint> points;
        points.reserve(run.size());
        for (const StripPoint& p : run)
            points.emplace_back(p.x, p.y);
        canvas.Polyline(points);
    }
}

// Analyses the data of the draw copy rather than asking the trace again, so the results belong to
// the same data as the curve. Spectra go to TraceAnalyze as bins with an empty point list, the
// other types as points with an empty bin list.
void runAnalyser(TMemTrace& trace, const TraceDrawCopy& d) {
    if (!trace.AnalyzerArmed()) return;
    std::vector<TTracePoint> points = d.points;
    TMessInfo header = d.header;
    if (d.dataType == kDataSpectrum) {
        // The smoothed bins as drawn, magnitude and phase.
        std::vector<TComplex> bins;
        bins.reserve(d.bins.size());
        for (const TPolar& b : d.bins)
            bins.push_back({b.mag, b.phase});
        std::string text;
        double low = 0, high = 0, peak = 0;
        TraceAnalyze(trace.GetAnalyzerSettings(), {{}, bins}, header, text, low, high, peak,
                     trace.AnalyzerRangeHigh(), trace.AnalyzerRangeLow());
        // The order differs from TraceAnalyze, which takes low, high, peak: here the peak comes
        // first. All three are doubles, so a mix-up would compile unnoticed.
        trace.SetAnalyzerResults(text, peak, low, high);
        return;
    }
    // A band list is converted into points, which replace those copied from the draw data.
    if (d.dataType == kDataBandList) {
        points.clear();
        // highIndex is the last index in use, not a count: 9 means ten bands, -1 none. The size
        // test covers an index beyond the list.
        for (int i = 0; i <= d.highIndex && i < static_cast<int>(d.bands.size()); ++i) {
            const TTransferPoint& b = d.bands[static_cast<std::size_t>(i)];
            // A band without any counts enters as 0 dB instead of being skipped, so point i still
            // stands for band i.
            points.push_back({b.freq, b.count > 0 ? b.magDb : 0.0, b.phase});
        }
    }
    // The converted bands are now plain points, so the header has to name that type. This changes
    // the local copy; the draw copy keeps its band list type.
    header.DataType = kDataSmoothed;
    std::string text;
    double low = 0, high = 0, peak = 0;
    TraceAnalyze(trace.GetAnalyzerSettings(), {points, {}}, header, text, low, high, peak,
                 trace.AnalyzerRangeHigh(), trace.AnalyzerRangeLow());
    trace.SetAnalyzerResults(text, peak, low, high);
}

} // namespace

// PrepareDraw fills the copy that everything below works on, and its false result ends the call
// early. The painters write the cursor values into the readout by reference.
CursorReadout DrawMemTrace(TMemTrace& trace, TCanvas& canvas, bool trackPeak,
                           std::int32_t cursorStep, double cursorFrequency, std::int32_t axisType,
                           bool useCorrected) {
    CursorReadout readout;
    TraceDrawCopy d;
    if (!trace.PrepareDraw(d, useCorrected)) {
        // The -1 is stored in the trace too, so it doesn't keep the readout of an earlier draw.
        readout.Frequency = -1.0;
        trace.SetReadout(readout);
        return readout;
    }
    // An exception from a painter or the analyser is reported and goes no further. The readout is
    // then stored as far as it was filled.
    try {
        const CurveArgs a = curveArgs(d, trackPeak, cursorStep, cursorFrequency, axisType);
        switch (d.dataType) {
        case kDataSpectrum: {
            SpectrumClippedArgs s;
            s.colour = a.colour;
            s.secondColour = a.secondColour;
            s.inverted = a.inverted;
            s.fStart = a.fStart;
            s.fEnd = a.fEnd;
            s.height = a.height;
            s.width = static_cast<std::uint16_t>(std::max<std::int32_t>(0, a.width));
            s.valueMode = a.valueMode;
            s.timeReference = a.timeReference;
            s.style = a.style;
            s.frequencyScale = d.params.FrequencyScale;
            s.vmin = a.vmin;
            s.vmax = a.vmax;
            s.penWidth = a.penWidth;
            s.axisType = axisType;
            s.trackPeak = trackPeak;
            s.cursorStep = cursorStep;
            s.cursorFrequency = cursorFrequency;
            DrawSpectrumCurveClipped(canvas, d.bins, s, d.header, readout);
            runAnalyser(trace, d);
            break;
        }
        case kDataSmoothed:
            DrawTraceCurve(canvas, d.points, a, d.header, readout);
            runAnalyser(trace, d);
            break;
        case kDataImpedance:
            // The analyser isn't run for impedance, so this call leaves the trace's analyser
            // results as they were.
            DrawImpedanceCurve(canvas, d.points, a, d.header, readout);
            break;
        case kDataBandList: {
            // The strip comes before the curve, which therefore lies on top where they cross.
            if (d.showCoherence) drawCoherenceStrip(canvas, d, axisType);
            BandTraceArgs b;
            // Assigning through the base class fills the part shared with CurveArgs; the fields
            // that BandTraceArgs adds are set separately.
            static_cast<CurveArgs&>(b) = a;
            b.keepPhaseJumps = GlobalSettings().Auswertung.ShowPhaseWrap;
            b.thresholds = d.params.Thresholds;
            // first(n) requires n to be no larger than the list. With 8 bands a highIndex of 9
            // gives 8, and a highIndex of -1 gives 0.
            const std::size_t n =
                std::min(d.bands.size(), static_cast<std::size_t>(std::max(0, d.highIndex + 1)));
            DrawBandTrace(canvas, std::span(d.bands).first(n), b, d.header, readout);
            runAnalyser(trace, d);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        ReportError("MemTrace 981");
    }
    trace.SetReadout(readout);
    return readout;
}

// Legends stack by passing the same y from call to call: with y at 10 and a text height of 14 the
// next one starts at 25. A hidden trace returns before y changes and so leaves no empty line.
void DrawMemTraceLegend(const TMemTrace& trace, TCanvas& canvas, std::int32_t right, bool selected,
                        std::int32_t& y, std::optional<std::int32_t> background) {
    if (!trace.IsShown()) return;
    const std::string text = trace.LegendText(GlobalSettings().Quicktraces.ShowDelay);
    canvas.Font.Color =
        background ? ReadableSchemeText(trace.GetColor(), *background) : trace.GetColor();
    // Set before measuring, because bold text can be wider and the left edge is derived from the
    // width.
    canvas.Font.Bold = selected;
    const std::int32_t w = canvas.TextWidth(text);
    const std::int32_t h = canvas.TextHeight(text);
    // With right at 500 and a text width of 80 the text starts at 419, one pixel clear of the
    // edge.
    const std::int32_t left = right - w - 1;
    const std::int32_t top = y;
    y = top + h + 1;
    const bool clear = canvas.Brush.Clear;
    canvas.Brush.Clear = true;
    canvas.TextOut(left, top, text);
    canvas.Brush.Clear = clear;
    canvas.Font.Bold = false;
}

// Copies the samples out of the trace first and draws from the copy.
void DrawMemTraceCurveGP(const TMemTrace& trace, TGPGraphics* graphics, std::int32_t span,
                         double yScale, std::int32_t viewShift, std::int32_t defaultWidth) {
    if (!trace.IsShown() || graphics == nullptr) return;
    std::vector<double> samples;
    std::int32_t shift = 0;
    std::int32_t width = defaultWidth;
    {
        // Samples, delay and line width are read under one lock so that they match each other. The
        // lock ends with this block, so it isn't held while the curve is drawn.
        platform::CriticalSectionGuard guard(trace.Lock());
        const auto list = trace.GetSampleList();
        samples.assign(list.begin(), list.end());
        // A header without a delay (the no-delay marker) shifts nothing.
        shift = trace.GetInfo().Delay == kNoDelay ? 0 : trace.GetInfo().Delay;
        // A line width of 0 in the trace stands for the caller's default.
        if (trace.GetLineWidth() != 0) width = trace.GetLineWidth();
    }
    // Turns the platform colour 0x00BBGGRR into an opaque ARGB word by swapping red and blue:
    // 0x000000FF, pure red, becomes 0xFFFF0000.
    auto pen =
        TGPPen::Create(0xFF000000u | static_cast<std::uint32_t>(((trace.GetColor() & 0xFF) << 16) |
                                                                (trace.GetColor() & 0xFF00) |
                                                                ((trace.GetColor() >> 16) & 0xFF)),
                       static_cast<float>(width));
    DrawSignalMinMax(graphics, pen.get(), samples, shift, viewShift, span, yScale);
}

// Draws the curve through DrawMemTrace, uncorrected, and returns that readout unchanged; the
// handles have no part in it.
CursorReadout DrawEQTrace(TEQTrace& trace, TCanvas& canvas, bool trackPeak, std::int32_t cursorStep,
                          double cursorFrequency, std::int32_t axisType, bool hideHandles) {
    const CursorReadout readout =
        DrawMemTrace(trace, canvas, trackPeak, cursorStep, cursorFrequency, axisType, false);
    // Has to run before the handle lists are read below, since it places them for the current
    // graph.
    trace.PlaceHandles(hideHandles);
    const auto& rects = trace.Handles();
    if (rects.empty()) return readout;
    // A negative width takes the graph's default here, while 0 is raised to 1 when the pen is set.
    const std::int32_t width =
        trace.GetLineWidth() < 0 ? trace.GetDrawParams().DefaultLineWidth : trace.GetLineWidth();
    canvas.Pen = CanvasPen{trace.GetColor(), std::max(1, width), CanvasPenStyle::Solid};
    const bool clear = canvas.Brush.Clear;
    canvas.Brush.Clear = true;
    const auto& sections = trace.HandleSections();
    for (std::size_t k = 0; k < rects.size(); ++k) {
        const TEQHandleRect& r = rects[k];
        // The two lists run in parallel: sections[k] names the section that rects[k] belongs to.
        if (sections[k] == trace.GetSelected()) {
            canvas.Line(r.Left, r.Top, r.Right, r.Bottom);
            canvas.Line(r.Left, r.Bottom, r.Right, r.Top);
        } else {
            // The first corner is repeated as the fifth point because a polyline doesn't close
            // itself.
            const std::array<QPoint, 5> outline = {QPoint(r.Left, r.Top), QPoint(r.Right, r.Top),
                                                   QPoint(r.Right, r.Bottom),
                                                   QPoint(r.Left, r.Bottom), QPoint(r.Left, r.Top)};
            canvas.Polyline(outline);
        }
    }
    canvas.Brush.Clear = clear;
    return readout;
}

// Fills the tolerance band first and draws the line over it. Pen and brush are put back at the
// end, so a new return after the clip is set must restore them and clear the clip as well.
void DrawTargetTrace(TCanvas& canvas, std::int32_t width, double lower, double upper,
                     std::int32_t height, double top, double bottom, std::int32_t bandColour,
                     std::int32_t curveColour, bool transferOffset) {
    const TTargetTrace* target = TargetTrace();
    if (target == nullptr) return;
    const TargetDrawing d =
        target->Geometry(TargetAxes{width, lower, upper, height, top, bottom}, transferOffset);
    if (!d.draw) return;
    canvas.SetClipRect(0, 0, width, height);
    const CanvasPen pen = canvas.Pen;
    const CanvasBrush brush = canvas.Brush;
    if (!d.band.empty()) {
        std::vector<QPoint> band;
        for (const TargetPixel& p : d.band)
            band.emplace_back(p.x, p.y);
        // Outline and filling share one colour, so the band shows no border of its own.
        canvas.Pen = CanvasPen{bandColour, 1, CanvasPenStyle::Solid};
        canvas.Brush = CanvasBrush{bandColour, false};
        canvas.Polygon(band);
    }
    std::vector<QPoint> line;
    for (const TargetPixel& p : d.line)
        line.emplace_back(p.x, p.y);
    canvas.Pen = CanvasPen{curveColour, std::max(1, d.lineWidth), CanvasPenStyle::Solid};
    canvas.Polyline(line);
    canvas.Pen = pen;
    canvas.Brush = brush;
    canvas.ClearClip();
}

// The lambda captures nothing and DrawTargetTrace looks the target up at each call, so this may
// run before a target curve exists.
void InstallTargetCurveDraw() {
    TargetCurveDraw() = [](TCanvas& canvas, std::int32_t width, double fStart, double fEnd,
                           std::int32_t height, double top, double bottom, std::int32_t band,
                           std::int32_t curve, bool transfer) {
        DrawTargetTrace(canvas, width, fStart, fEnd, height, top, bottom, band, curve, transfer);
    };
}

// Draws nothing when the marker is inactive or its value has no column on the graph. Pen, brush
// and font stay changed afterwards, so the caller must set its own before drawing on.
void DrawFQMarker(const TFQMarker& marker, TCanvas& canvas, std::int32_t markerColour,
                  std::int32_t textColour, std::int32_t width, std::int32_t top,
                  std::int32_t height, std::int32_t, double lowest, double highest,
                  std::int32_t fontSize) {
    if (!marker.IsActive()) return;
    const auto x = FrequencyMarkerColumn(marker.GetValue(), lowest, highest, width);
    if (!x) return;
    canvas.Pen = CanvasPen{markerColour, 1, CanvasPenStyle::Dash};
    canvas.Brush.Clear = true;
    canvas.Line(*x, top, *x, top + height);
    canvas.Font.Color = textColour;
    canvas.Font.Size = fontSize;
    // The brush is solid again from here, which gives the text its box in the marker colour.
    canvas.Brush = CanvasBrush{markerColour, false};
    const std::string text = marker.GetValueText();
    const std::int32_t w = canvas.TextWidth(text);
    // Centres the text on the line: a column of 100 and a width of 40 start it at 80.
    canvas.TextOut(static_cast<std::int32_t>(platform::Round(*x - w / 2.0)), top + 1, text);
}

void DrawTimeMarkerBitmap32(const TTimeMarker& marker, TBitmap32& bitmap, const TRect& rect,
                            TColor32 lineColour, TColor32 secondColour, std::int32_t, double lowest,
                            double highest, std::int32_t fontSize) {
    if (!marker.IsActive()) return;
    const auto x = TimeMarkerColumn(marker.GetValue(), lowest, highest, rect.Left, rect.Right);
    if (!x) return;
    // One period of the stipple is 15 pixels: ten in the line colour, then five in the second
    // colour.
    TArrayOfColor32 pattern(15, lineColour);
    for (std::size_t i = 10; i < 15; ++i)
        pattern[i] = secondColour;
    bitmap.SetStippleColors(pattern);
    // This test governs the line alone; the label below is drawn even when the line is left out.
    if (TimeMarkerLineVisible(*x, rect.Left, rect.Right))
        bitmap.VertStippleLineClipped(*x, rect.Top, rect.Bottom);
    // The bitmap font takes a platform colour (0x00BBGGRR) from the ARGB word.
    const TColor32 c = secondColour;
    // Red and blue swap places and alpha is dropped: 0xFFFF8000 becomes 0x000080FF.
    bitmap.Font.Color =
        static_cast<std::int32_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    bitmap.Font.Size = fontSize;
    // Follows the colour and size changes and precedes the measuring, so that the text extent fits
    // the new font.
    bitmap.FontChanged();
    const std::string text = marker.GetValueText();
    if (text.empty()) return;
    const TSize size = bitmap.TextExtent(text);
    // The box spans the text width around the column: 200 with a width of 60 gives 170 to 230.
    const auto left = static_cast<std::int32_t>(platform::Round(*x - size.cx / 2.0));
    const auto right = static_cast<std::int32_t>(platform::Round(*x + size.cx / 2.0));
    bitmap.FillRectClipped(left, rect.Top, right, rect.Top + size.cy, lineColour);
    bitmap.DrawTextAt(left, rect.Top, text);
}

void DrawTimeMarkerGDIPlus(const TTimeMarker& marker, TGPGraphics* graphics, const TGPFont* font,
                           const TGPPen* pen, const TGPBrush* brush, double lowest,
                           double highest) {
    // Equal limits would divide by zero below. A NaN limit passes here, since NaN compares
    // unequal, and is caught by the isfinite test.
    if (!marker.IsActive() || graphics == nullptr || !(highest != lowest)) return;
    TGPRectF clip;
    graphics->GetVisibleClipBounds(clip);
    // Scales the value to the clip width: 0.5 on an axis from 0 to 2 over 800 pixels gives 200.
    const double x = (marker.GetValue() - lowest) * clip.Width / (highest - lowest);
    // Within this limit a float still holds whole pixels exactly, which it does up to 16777216.
    if (!std::isfinite(x) || std::abs(x) > 1e7) return;
    const TGPPointF origin{static_cast<float>(x), clip.Y};
    const std::string text = marker.GetValueText();
    TGPRectF box;
    // The measured box serves twice: as the frame around the text and as the upper end of the
    // line.
    graphics->MeasureStringAt(text, -1, font, origin, GPFormatCenterNear.get(), box);
    graphics->DrawStringAtFormatted(text, -1, font, origin, GPFormatCenterNear.get(), brush);
    graphics->DrawRectangleRectF(pen, box);
    // The line needs x inside the clip width, but the label is drawn before this test, so part of
    // it can still show at an edge.
    if (x >= 0 && x < clip.Width)
        graphics->DrawLine(pen, origin.X, box.Y + box.Height, origin.X, clip.Y + clip.Height);
}

} // namespace quorvel
