/*
 * Feeds synthetic signals with known answers to the graph painters, so that callers can compute
 * where a colour must appear. The graph scenes follow one order: a black image, a painter and
 * canvas on it, the grid, then the curves over it. The scales the grid returns go on to the cursor
 * and the clipped spectrum, which keeps them aligned with its lines. In the transfer scene the
 * first curve also fills the readout that the cursor shows. The strip and header scenes draw into
 * a bitmap instead and return a copy of its pixels.
 */
#include "painter_scenes.h"

#include "graphics/graph_axes.h"
#include "graphics/info_header.h"
#include "graphics/ui/cursor_painter.h"
#include "graphics/ui/curve_painters.h"
#include "graphics/ui/display_widgets.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/qt_text_renderer.h"
#include "graphics/ui/scale_strips.h"
#include "graphics/ui/spectrum_painters.h"
#include "traces/trace_grid.h"

#include <QPainter>

#include <cmath>

namespace quorvel::test {

TGUIScheme TestScheme() {
    TGUIScheme s;
    TZORGUI::DefaultScheme(0, s);
    s.Color(1) = kBackground;
    s.Color(3) = kGrid;
    s.Color(4) = kLabel;
    s.Color(7) = kCursor;
    s.Color(14) = 0xFFFFFF;
    s.Color(15) = 0x000000;
    s.Color(20) = kReference;
    s.Color(22) = kLevelBand;
    s.sgLabel = 8;
    s.sgCursor = 8;
    s.Circle = 5;
    s.CenterLine = false;
    s.PinkGrid = false;
    s.Status = 0;
    return s;
}

TMessInfo TestHeader() {
    TMessInfo h{};
    h.SampleRate = 48000;
    // With both references at 0 the trace painter would draw nothing; with 1, a magnitude of 0.501
    // reads as -6 dB.
    h.RefLevel = 1.0;
    h.ZeroRef = 1.0;
    h.DataType = kDataSmoothed;
    h.Delay = kNoDelay;
    return h;
}

std::vector<TTracePoint> FlatCurve(double levelDb, double phase) {
    std::vector<TTracePoint> points(kTraceGridPoints);
    for (std::size_t k = 0; k < kTraceGridPoints; ++k)
        points[k] = {TraceGridFrequency(48000, k), std::pow(10.0, levelDb / 20.0), phase};
    return points;
}

std::vector<TTracePoint> ImpedanceCurve() {
    std::vector<TTracePoint> points(kTraceGridPoints);
    for (std::size_t k = 0; k < kTraceGridPoints; ++k) {
        const double f = TraceGridFrequency(48000, k);
        // Zero at the 80 Hz resonance and mirrored around it on a logarithmic axis: 160 Hz gives
        // 1.5 and 40 Hz gives -1.5. At both, the magnitude is 6 + 24 / 37, about 6.65.
        const double detune = f / 80.0 - 80.0 / f;
        points[k] = {f, 6.0 + 24.0 / (1.0 + 16.0 * detune * detune), std::atan(-4.0 * detune)};
    }
    return points;
}

std::vector<TTransferPoint> OctaveBands(double levelDb, int badIndex) {
    std::vector<TTransferPoint> bands;
    for (int n = 0; n < 10; ++n) {
        TTransferPoint b;
        b.freq = 31.25 * std::pow(2.0, n);
        // 0.3 lies under the 0.5 threshold of the band scene, 0.9 above it. An index such as -1
        // gives a list without a bad band.
        b.coherence = n == badIndex ? 0.3 : 0.9;
        b.count = 8;
        // The field takes a linear magnitude here, whatever its name says: 0 dB is stored as 1.0.
        b.magDb = std::pow(10.0, levelDb / 20.0);
        b.phase = 0.5;
        bands.push_back(b);
    }
    return bands;
}

QImage NewImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

GridScales PaintSceneGrid(TCanvas& canvas, int width, int height, int bandMode, int valueMode,
                          int level) {
    GitterGUIArgs grid;
    grid.width = width;
    grid.height = height;
    grid.colours = TestScheme();
    grid.colours.CenterLine = bandMode != 3;
    grid.bandMode = bandMode;
    grid.valueMode = valueMode;
    grid.level = level;
    GridScales scales;
    GitterGUI(canvas, grid, scales);
    return scales;
}

bool HasColour(const QImage& image, int x, int y, std::int32_t colour) {
    // Computed positions may fall outside a small image; they count as not matching instead of
    // reading an invalid pixel.
    if (!image.rect().contains(x, y)) return false;
    // The match is exact, so antialiased or blended pixels do not count.
    return QColor(image.pixel(x, y)) == PlatformColour(colour);
}

int CountColour(const QImage& image, const QRect& rect, std::int32_t colour) {
    const QRect r = rect & image.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += HasColour(image, x, y, colour) ? 1 : 0;
    return n;
}

TransferScene RenderTransferScene(int width, int height) {
    TransferScene scene;
    scene.image = NewImage(width, height);
    QPainter painter(&scene.image);
    TCanvas canvas(painter);
    const GridScales scales = PaintSceneGrid(canvas, width, height, 3, 1, -30);
    scene.frequencyScale = scales.frequencyScale;
    scene.valueScale = scales.valueScale;

    const TMessInfo header = TestHeader();
    CurveArgs a;
    a.fStart = 20;
    a.fEnd = 20000;
    a.width = width;
    a.height = static_cast<std::uint16_t>(height);
    // Must equal the grid's value range, or the curve no longer fits its lines: 60 dB over 600
    // rows is 10 rows a dB, which puts -6 dB on row 600 - 34 * 10 = 260.
    a.vmin = -40;
    a.vmax = 20;
    a.valueMode = 1;
    a.cursorFrequency = 1000;
    a.colour = kCurve;
    a.secondColour = kSecond;
    const auto flat = FlatCurve(-6, 0.0);
    CursorReadout readout;
    DrawTraceCurve(canvas, flat, a, header, readout);
    scene.readout = readout;
    // Two more curves, levels only.
    CurveArgs other = a;
    other.valueMode = 0;
    other.colour = 0xFF00FF;
    // Keeps the later curves from overwriting the flat curve's readout, from which the cursor
    // below is drawn.
    CursorReadout unused;
    auto rising = FlatCurve(0, 0);
    for (TTracePoint& p : rising)
        p.mag = std::pow(10.0, (-25 + 5 * std::log10(p.freq)) / 20.0);
    DrawTraceCurve(canvas, rising, other, header, unused);
    other.colour = 0x00C0C0;
    DrawTraceCurve(canvas, FlatCurve(-20, 0), other, header, unused);

    CursorArgs c;
    c.height = height;
    c.width = width;
    c.valueMode = 0;
    c.xScale = scales.frequencyScale;
    c.yScale = scales.valueScale;
    c.startFrequency = 20;
    c.readout = readout;
    c.readout.Circle = 1;
    c.referenceOffset = 3;
    c.scheme = TestScheme();
    scene.readoutText = PaintCursorReadout(canvas, c);
    return scene;
}

QImage RenderBandAndImpedanceScene(int width, int height) {
    QImage image = NewImage(width, height);
    QPainter painter(&image);
    TCanvas canvas(painter);
    PaintSceneGrid(canvas, width, height, 0);
    BandTraceArgs b;
    b.width = width;
    b.height = static_cast<std::uint16_t>(height);
    b.colour = kBand;
    b.penWidth = 2;
    // The fifth band, 500 Hz at coherence 0.3, is rejected by these thresholds, which leaves a gap
    // in the trace from 250 Hz to 1 kHz.
    b.thresholds.fill(0.5);
    CursorReadout readout;
    TMessInfo header = TestHeader();
    header.DataType = kDataBandList;
    DrawBandTrace(canvas, OctaveBands(0, 4), b, header, readout);
    CurveArgs z;
    z.width = width;
    z.height = static_cast<std::uint16_t>(height);
    z.colour = kImpedance;
    z.secondColour = kSecond;
    z.valueMode = 1;
    z.vmin = 0;
    z.vmax = 40;
    header.DataType = kDataImpedance;
    DrawImpedanceCurve(canvas, ImpedanceCurve(), z, header, readout);
    return image;
}

QImage RenderSpectrumScene(int width, int height, int binCount) {
    QImage image = NewImage(width, height);
    QPainter painter(&image);
    TCanvas canvas(painter);
    const GridScales scales = PaintSceneGrid(canvas, width, height);
    std::vector<TPolar> bins(static_cast<std::size_t>(binCount));
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double f = 48000.0 * static_cast<double>(k) / (2.0 * binCount);
        // -6 dB at 1 kHz, falling 0.75 dB an octave. The lower bound of 1 Hz keeps bin 0 from
        // taking the logarithm of 0.
        bins[k].mag =
            std::pow(10.0, (-6.0 - 3.0 * std::log2(std::max(f, 1.0) / 1000.0) / 4.0) / 20.0);
        bins[k].phase = std::fmod(f / 2000.0, 2.0) * std::acos(-1.0) - std::acos(-1.0);
    }
    SpectrumClippedArgs a;
    a.width = static_cast<std::uint16_t>(width);
    a.height = static_cast<std::uint16_t>(height);
    a.colour = kCurve;
    a.secondColour = kSecond;
    a.valueMode = 1;
    a.frequencyScale = scales.frequencyScale;
    CursorReadout readout;
    DrawSpectrumCurveClipped(canvas, bins, a, TestHeader(), readout);
    return image;
}

QImage RenderScaleStripScene(int width, int height) {
    TBitmap32 bitmap;
    bitmap.SetSize(width, height);
    bitmap.Font.Name = "DejaVu Sans";
    bitmap.Font.Size = 8;
    bitmap.Font.Color = kLabel;
    bitmap.FontChanged();
    // Draws nothing unless the shared drawing objects have been created before.
    PaintScaleStripGR32(&bitmap, 2, 1, false, 20000, 20, 100, 1, Color32(kBackground), true);
    // The copy owns its pixels; the bitmap they come from ends with this function.
    return WrapBitmap(bitmap).copy();
}

QImage RenderInfoHeaderScene(int width) {
    TBitmap32 bitmap;
    // The height of 10 is just a start: painting brings the bitmap to the header's fixed height.
    bitmap.SetSize(width, 10);
    TInfoHeader header(kBackground, kLabel);
    header.SetTitle("Transfer");
    header.SetCentreText("Live");
    header.SetMarkerColors(kCurve, kSecond, true);
    header.SetBottomText("Averaging 16", false);
    header.SetLeftTopText("48 kHz");
    header.SetRightTopText("Offset: 0dB");
    header.SetRightBottomText("Delay 1.2 ms", true);
    header.PaintTo(&bitmap);
    return WrapBitmap(bitmap).copy();
}

QImage RenderSmallElementsScene() {
    QImage image = NewImage(200, 60);
    {
        // This painter must end with the block, because an image can have one active painter at a
        // time and another is opened on it below.
        QPainter painter(&image);
        TCanvas canvas(painter);
        canvas.Brush.Color = kBackground;
        canvas.FillRect(0, 0, 200, 60);
        double centre = 0, edge = 0, bandwidth = 0;
        // 200 / ln(1000) spreads 20 Hz to 20 kHz over the 200 columns, so the centre at 1 kHz
        // falls near column 113 and the edge at 2 kHz near 133.
        PaintBandRange(canvas, 0, 60, 200 / std::log(1000.0), 500, 1000, 20, 2, kCursor, kBand, 128,
                       centre, edge, bandwidth);
    }
    Tfaktor weight;
    // At 60 pixels the button shows the long text, here Main; at 59 it would show the letter.
    weight.resize(60, 20);
    weight.Texts = {"", "Main", "Side", "Off"};
    weight.Chars = {"", "M", "S", "O"};
    weight.SetGewicht(1);
    VU_Element segment;
    segment.resize(30, 20);
    segment.Pon = 0x00FF00;
    segment.SetLevel(-6);
    // 0.9 is above the segment's level of -6 dB, about 0.501, so it takes the Pon colour.
    segment.Update(0.9);
    QPainter painter(&image);
    painter.drawImage(QPoint(4, 36), weight.grab().toImage());
    painter.drawImage(QPoint(80, 36), segment.grab().toImage());
    return image;
}

} // namespace quorvel::test
