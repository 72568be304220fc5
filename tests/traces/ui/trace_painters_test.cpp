// The painters of the stored things on a graph, on Qt's offscreen platform: markers at their
// columns in all three drawing forms, the EQ handles, the target curve through the grid's hook,
// memory traces with their legends, and one composed graph of all of them.

#include "traces/ui/trace_painters.h"

#include "core/colour_scheme.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/qt_text_renderer.h"
#include "support/temp_dir.h"
#include "traces/eq_trace.h"
#include "traces/markers.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/trace_grid.h"
#include "traces/ui/startup_traces.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <map>

namespace quorvel {
namespace {

constexpr std::int32_t kRed = 0x0000FF; // platform colours 0x00BBGGRR
constexpr std::int32_t kBlue = 0xFF0000;
constexpr std::int32_t kGreen = 0x00C000;
constexpr std::int32_t kYellow = 0x00FFFF;
constexpr std::int32_t kWhite = 0xFFFFFF;

QRgb rgbOf(std::int32_t platform) {
    return qRgb(platform & 0xFF, (platform >> 8) & 0xFF, (platform >> 16) & 0xFF);
}

class TracePaintersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InstallQtBitmapTextRenderer();
        DisplayFontName() = "DejaVu Sans";
        scheme_ = std::make_unique<TZORGUI>("");
        scheme_->LoadDefaults();
        CreateSharedGdipObjects(*scheme_, "DejaVu Sans");
    }
    static void TearDownTestSuite() {
        FreeSharedGdipObjects();
        scheme_.reset();
    }
    static QImage blank(int w, int h, QRgb fill = qRgb(255, 255, 255)) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(fill);
        return image;
    }
    // Rows of column x from y0 to y1 (exclusive) in the colour.
    static int countInColumn(const QImage& image, int x, int y0, int y1, QRgb colour) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += image.pixel(x, y) == colour ? 1 : 0;
        return n;
    }
    // Saves a picture for a person to look at when QUORVEL_PICTURE_DIR names a folder.
    static void keep(const QImage& image, const char* name) {
        if (const char* dir = std::getenv("QUORVEL_PICTURE_DIR"))
            image.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
    static inline std::unique_ptr<TZORGUI> scheme_;
    test::TempDir dir;
};

TEST_F(TracePaintersTest, FrequencyMarkerColumnOnTheLogAxisAndNothingAtTheEnds) {
    const double lo = 20, hi = 20000;
    for (double f : {40.0, 1000.0, 15000.0}) {
        QImage image = blank(400, 120);
        {
            QPainter p(&image);
            TCanvas canvas(p);
            TFQMarker m;
            m.SetValue(f);
            m.SetEnabled(true);
            DrawFQMarker(m, canvas, kRed, 0, 400, 0, 120, 0, lo, hi, 8);
        }
        const int x = static_cast<int>(std::lround(std::log(f / lo) * 400 / std::log(hi / lo)));
        SCOPED_TRACE(f);
        // The dashed line below its label, and nothing beside it.
        EXPECT_GT(countInColumn(image, x, 30, 120, rgbOf(kRed)), 30);
        EXPECT_EQ(countInColumn(image, x - 3, 30, 120, rgbOf(kRed)), 0);
        EXPECT_EQ(countInColumn(image, x + 3, 30, 120, rgbOf(kRed)), 0);
        // The value sits on a box of the marker colour at the top of the line.
        int box = 0;
        for (int xx = x - 6; xx <= x + 6; ++xx)
            box += countInColumn(image, xx, 1, 8, rgbOf(kRed));
        EXPECT_GT(box, 30);
    }
    for (const auto& [f, enabled] : {std::pair{20.0, true}, {20000.0, true}, {1000.0, false}}) {
        QImage image = blank(400, 120);
        {
            QPainter p(&image);
            TCanvas canvas(p);
            TFQMarker m;
            m.SetValue(f);
            m.SetEnabled(enabled);
            DrawFQMarker(m, canvas, kRed, 0, 400, 0, 120, 0, lo, hi, 8);
        }
        EXPECT_EQ(image, blank(400, 120)) << f;
    }
}

TEST_F(TracePaintersTest, TimeMarkerOnABitmapCountsFromTheRectanglesLeftEdge) {
    const TColor32 line = Color32(255, 0, 0);
    const TColor32 second = Color32(255, 255, 0);
    const TRect rect{50, 0, 250, 100};
    const auto draw = [&](double ms, TBitmap32& b) {
        b.SetSize(300, 100);
        b.Clear(Color32(0, 0, 0));
        TTimeMarker m;
        m.SetValue(ms);
        m.SetShown(true);
        DrawTimeMarkerBitmap32(m, b, rect, line, second, 0, 0.0, 100.0, 8);
    };
    const auto stippled = [](const TBitmap32& b, int x) {
        int n = 0;
        for (int y = 40; y < 100; ++y)
            n += b.ReadPixel(x, y) != Color32(0, 0, 0) ? 1 : 0;
        return n;
    };
    TBitmap32 b;
    draw(25.0, b); // 2 pixels per ms from x = 50
    EXPECT_EQ(stippled(b, 100), 60);
    EXPECT_EQ(stippled(b, 50), 0);
    EXPECT_EQ(b.ReadPixel(100, 60), line);
    draw(-10.0, b); // left of the plot: the label box but no line
    EXPECT_EQ(stippled(b, 30), 0);
    EXPECT_EQ(b.ReadPixel(30, 1), line);
    draw(100.0, b); // at the right edge: no line
    EXPECT_EQ(stippled(b, 250), 0);
    b.SetSize(300, 100);
    b.Clear(Color32(0, 0, 0));
    TTimeMarker m;
    m.SetValue(10);
    m.SetShown(true);
    DrawTimeMarkerBitmap32(m, b, rect, line, second, 0, 40.0, 40.0, 8); // no axis
    for (int x = 0; x < 300; ++x)
        ASSERT_EQ(stippled(b, x), 0);
}

TEST_F(TracePaintersTest, TimeMarkerWithTheDrawingObjectLayer) {
    const auto draw = [](double ms) {
        QImage image = blank(200, 100);
        auto g = TGPGraphics::CreateFromHDC(&image);
        auto pen = TGPPen::Create(0xFFFF0000u);
        auto brush = TGPSolidBrush::Create(0xFF0000FFu);
        TTimeMarker m;
        m.SetValue(ms);
        m.SetShown(true);
        DrawTimeMarkerGDIPlus(m, g.get(), GPMarkerFont.get(), pen.get(), brush.get(), 0.0, 100.0);
        g.reset();
        return image;
    };
    const QImage at50 = draw(50.0);
    EXPECT_EQ(countInColumn(at50, 100, 50, 100, qRgb(255, 0, 0)), 50);
    EXPECT_EQ(countInColumn(at50, 90, 50, 100, qRgb(255, 0, 0)), 0);
    const QImage left = draw(-20.0);
    for (int x = 0; x < 200; ++x)
        ASSERT_LT(countInColumn(left, x, 50, 100, qRgb(255, 0, 0)), 1);
}

// A shown EQ curve on an 800 × 400 graph (20 Hz .. 20 kHz, -30 .. +30 dB).
GraphParams graph() {
    GraphParams g;
    g.FStart = 20;
    g.FEnd = 20000;
    g.Width = 800;
    g.Height = 400;
    g.VMin = -30;
    g.VMax = 30;
    g.Style = 1;
    g.DefaultLineWidth = 1;
    g.DefaultSmoothing = 0;
    return g;
}

TEST_F(TracePaintersTest, EQHandlesAreSquaresAndTheGrabbedOneACross) {
    TEQTrace eq(48000);
    eq.SetCrossovers(kXoverNone, 0, 2000, 500, kXoverNone, 0);
    eq.AddSection(100, 6, 2);
    eq.AddSection(2000, -9, 2);
    eq.SetColor(kBlue);
    eq.Show();
    eq.SetDrawParams(graph());
    QImage image = blank(800, 400, qRgb(0, 0, 0));
    {
        QPainter p(&image);
        TCanvas canvas(p);
        DrawEQTrace(eq, canvas, false, 0, 1000, 1, false);
        ASSERT_EQ(eq.Handles().size(), 2u);
        const TEQHandleRect r = eq.Handles()[1];
        ASSERT_EQ(eq.HitTest((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), 1);
        image.fill(qRgb(0, 0, 0));
        DrawEQTrace(eq, canvas, false, 0, 1000, 1, false);
    }
    const QRgb blue = rgbOf(kBlue);
    const TEQHandleRect square = eq.Handles()[0];
    const TEQHandleRect cross = eq.Handles()[1];
    // Handle 0 at 100 Hz, +6 dB: x = log10(5)·800/3, y = (30 - 6)·400/60.
    EXPECT_EQ((square.Left + square.Right) / 2, std::lround(std::log10(5.0) * 800 / 3));
    EXPECT_NEAR((square.Top + square.Bottom) / 2, 160, 1);
    const int cx = (square.Left + square.Right) / 2;
    EXPECT_EQ(image.pixel(cx, square.Top), blue);
    EXPECT_EQ(image.pixel(square.Left, square.Top + 2), blue);
    const int mx = (cross.Left + cross.Right) / 2;
    EXPECT_NE(image.pixel(mx, cross.Top), blue);
    EXPECT_EQ(image.pixel(cross.Left + 2, cross.Top + 2), blue);
    EXPECT_EQ(image.pixel(cross.Right - 2, cross.Top + 2), blue);
    // Hidden handles: none placed, none hit.
    {
        QPainter p(&image);
        TCanvas canvas(p);
        DrawEQTrace(eq, canvas, false, 0, 1000, 1, true);
    }
    EXPECT_TRUE(eq.Handles().empty());
    EXPECT_EQ(eq.HitTest(cx, square.Top), -1);
}

TEST_F(TracePaintersTest, HiddenTraceDrawsNothingAndReadsNoFrequency) {
    TMemTrace t(1);
    GridCurve g = TraceGrid310(48000);
    for (auto& p : g)
        p.mag = 1.0;
    TMessInfo h;
    h.DataType = kDataSmoothed;
    h.SampleRate = 48000;
    h.RefLevel = h.ZeroRef = 1.0;
    t.SetCurve(h, std::span<const TTracePoint>(g));
    t.SetColor(kRed);
    t.SetDrawParams(graph());
    QImage image = blank(800, 400);
    CursorReadout r;
    {
        QPainter p(&image);
        TCanvas canvas(p);
        r = DrawMemTrace(t, canvas, false, 0, 1000, 1, false);
        std::int32_t y = 5;
        DrawMemTraceLegend(t, canvas, 790, false, y);
        EXPECT_EQ(y, 5);
    }
    EXPECT_EQ(r.Frequency, -1.0);
    EXPECT_EQ(t.GetReadout().Frequency, -1.0);
    EXPECT_EQ(image, blank(800, 400));
    t.Show();
    {
        QPainter p(&image);
        TCanvas canvas(p);
        r = DrawMemTrace(t, canvas, false, 0, 1000, 1, false);
    }
    EXPECT_NEAR(r.Frequency, 1000, 30);
    // 0 dB lies at y = 200.
    EXPECT_GT(countInColumn(image, 400, 198, 203, rgbOf(kRed)), 0);
}

TEST_F(TracePaintersTest, LegendLinesStackOneTextHeightPlusAPixelApart) {
    TMemTrace a(1), b(2);
    const std::vector<TTracePoint> points = {{100, 1, 0}, {1000, 1, 0}, {30000, 1, 0}};
    a.SetFromPoints("First", points, 2);
    b.SetFromPoints("Second", points, 2);
    a.Show();
    b.Show();
    a.SetColor(kRed);
    b.SetColor(kGreen);
    QImage image = blank(300, 100, qRgb(0, 0, 0));
    QPainter p(&image);
    TCanvas canvas(p);
    const std::int32_t h = canvas.TextHeight("X");
    std::int32_t y = 3;
    DrawMemTraceLegend(a, canvas, 290, true, y);
    EXPECT_EQ(y, 3 + h + 1);
    DrawMemTraceLegend(b, canvas, 290, false, y);
    EXPECT_EQ(y, 3 + 2 * (h + 1));
    p.end();
    // Text is smoothed: a pixel counts by its dominant channel.
    const auto reddish = [](QRgb c) { return qRed(c) > 100 && qGreen(c) < 60 && qBlue(c) < 60; };
    const auto greenish = [](QRgb c) { return qGreen(c) > 90 && qRed(c) < 60 && qBlue(c) < 60; };
    int red = 0, green = 0;
    for (int yy = 0; yy < 100; ++yy)
        for (int x = 0; x < 300; ++x) {
            red += reddish(image.pixel(x, yy)) ? (yy < 3 + h + 1 ? 1 : -1000) : 0;
            green += greenish(image.pixel(x, yy)) ? (yy >= 3 + h + 1 ? 1 : -1000) : 0;
            // Right-aligned at x = 290.
            if (x > 290) {
                ASSERT_EQ(image.pixel(x, yy), qRgb(0, 0, 0));
            }
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(green, 0);
}

TEST_F(TracePaintersTest, TimeSignalDrawsTheExtremesOfEachColumn) {
    TMemTrace t(1);
    std::vector<double> samples(400);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5 * std::sin(2 * 3.141592653589793 * static_cast<double>(i) / 100.0);
    TMessInfo h;
    h.DataType = kDataTimeSignal;
    h.Count = 400;
    h.SampleRate = 48000;
    h.Delay = kNoDelay;
    t.SetCurve(h, std::span<const double>(samples), true);
    t.SetColor(kRed);
    t.SetLineWidth(0);
    const auto draw = [&] {
        QImage image = blank(200, 100);
        auto g = TGPGraphics::CreateFromHDC(&image);
        DrawMemTraceCurveGP(t, g.get(), 400, 1.0, 0, 1);
        g.reset();
        return image;
    };
    EXPECT_EQ(draw(), blank(200, 100)); // hidden
    t.Show();
    const QImage image = draw();
    int columns = 0, top = 100, bottom = 0;
    for (int x = 0; x < 200; ++x) {
        bool any = false;
        for (int y = 0; y < 100; ++y) {
            const QRgb c = image.pixel(x, y);
            if (qRed(c) > 150 && qGreen(c) < 120) {
                any = true;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        columns += any;
    }
    // Four periods across the width, peaks at 50 ± 0.5·50 pixels.
    EXPECT_GT(columns, 190);
    EXPECT_NEAR(top, 25, 2);
    EXPECT_NEAR(bottom, 75, 2);
}

// A composed graph: a grid with the X-curve and its band, two memory traces with
// their legend, the EQ curve with its handles (one grabbed) and a frequency marker.
TEST_F(TracePaintersTest, ComposedGraph) {
    TStartupTraces startup;
    startup.CreateMeasurementObjects(48000);
    startup.CreateTargetTrace((dir / "ZORSettings140.ini").string());
    ASSERT_NE(TargetTrace(), nullptr);
    ASSERT_TRUE(static_cast<bool>(TargetCurveDraw()));
    TargetTrace()->SetVisible(true);
    TargetTrace()->SetOffset(0, true);

    GitterGUIArgs a;
    a.width = 900;
    a.height = 450;
    TZORGUI::DefaultScheme(0, a.colours);
    a.colours.Color(40) = 0x305030; // band and curve apart, to tell them apart here
    a.colours.Color(18) = kYellow;
    a.fStart = 20;
    a.fEnd = 20000;
    a.vmin = -30;
    a.vmax = 30;
    a.step = 6;
    a.drawTarget = true;
    a.transferOffset = true;
    QImage image(900, 450, QImage::Format_RGB32);
    QPainter p(&image);
    TCanvas canvas(p);
    GridScales scales;
    GitterGUI(canvas, a, scales);

    GraphParams g = graph();
    g.Width = 900;
    g.Height = 450;
    std::vector<std::unique_ptr<TMemTrace>> traces;
    const std::array<std::pair<int, std::int32_t>, 2> shapes = {{{-6, kRed}, {4, kGreen}}};
    for (const auto& [tilt, colour] : shapes) {
        auto t = std::make_unique<TMemTrace>(static_cast<int>(traces.size()) + 1);
        std::vector<TTracePoint> points;
        for (std::size_t k = 0; k < kTraceGridPoints; ++k) {
            const double f = TraceGridFrequency(48000, k);
            points.push_back({f, std::pow(10.0, tilt * std::log10(f / 1000) / 20), 0.0});
        }
        t->SetFromPoints(tilt < 0 ? "Stage left" : "Stage right", points, 309);
        t->SetColor(colour);
        t->SetLineWidth(2);
        t->SetGain(tilt < 0 ? 2.6 : 0.0);
        t->SetDrawParams(g);
        t->Show();
        DrawMemTrace(*t, canvas, false, 0, 1000, 1, false);
        traces.push_back(std::move(t));
    }
    TEQTrace& eq = *PEQTrace();
    eq.SetCrossovers(kXoverNone, 0, 2000, 500, kXoverNone, 0);
    eq.AddSection(80, 6, 1.5);
    eq.AddSection(1000, -8, 2);
    eq.AddSection(6000, 4, 1);
    eq.SetColor(kWhite);
    eq.SetLineWidth(2);
    eq.Show();
    eq.SetDrawParams(g);
    eq.PlaceHandles(false);
    const TEQHandleRect grab = eq.Handles()[1];
    ASSERT_EQ(eq.HitTest(grab.Left, grab.Top), 1);
    DrawEQTrace(eq, canvas, false, 0, 1000, 1, false);
    std::int32_t y = 4;
    for (const auto& t : traces)
        DrawMemTraceLegend(*t, canvas, 895, t.get() == traces[0].get(), y);
    TFQMarker marker;
    marker.SetValue(3150);
    marker.SetEnabled(true);
    DrawFQMarker(marker, canvas, kYellow, 0, 900, 0, 450, 0, 20, 20000, 8);
    p.end();
    keep(image, "composed_graph.png");

    // The X-curve's flat part: 0 dB at y = 225 from 63 Hz to 2 kHz, in the curve colour (at
    // 350 Hz, where no grid line covers it).
    const int x350 = static_cast<int>(std::lround(std::log10(350.0 / 20) * 900 / 3));
    EXPECT_GT(countInColumn(image, x350, 220, 231, rgbOf(kYellow)), 0);
    // Its band above and below (+3 / -3 dB: y 202 .. 247).
    EXPECT_EQ(image.pixel(x350, 205), rgbOf(0x305030));
    EXPECT_EQ(image.pixel(x350, 244), rgbOf(0x305030));
    EXPECT_NE(image.pixel(x350, 199), rgbOf(0x305030));
    // The marker's column.
    const int xm = static_cast<int>(std::lround(std::log(3150.0 / 20) * 900 / std::log(1000.0)));
    EXPECT_GT(countInColumn(image, xm, 300, 450, rgbOf(kYellow)), 20);
    // The legend's texts in the traces' colours at the right edge.
    int red = 0;
    for (int yy = 0; yy < 40; ++yy)
        for (int x = 700; x < 900; ++x) {
            const QRgb c = image.pixel(x, yy);
            red += qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60 ? 1 : 0;
        }
    EXPECT_GT(red, 10);
    EXPECT_EQ(traces[0]->LegendText(false), "Stage left (3dB)");
}

TEST_F(TracePaintersTest, StartupObjectsLiveAsLongAsTheirOwner) {
    {
        TStartupTraces startup;
        startup.CreateMeasurementObjects(44100);
        startup.AudioStarted(48000);
        startup.CreateTargetTrace((dir / "settings.ini").string());
        ASSERT_NE(PEQTrace(), nullptr);
        EXPECT_EQ(PEQTrace()->GetInfo().SampleRate, 44100);
        ASSERT_NE(ATrace(), nullptr);
        ASSERT_NE(CTrace(), nullptr);
        EXPECT_EQ(ATrace()->GetInfo().SampleRate, 48000);
        ASSERT_NE(ProgramTraces(), nullptr);
        EXPECT_TRUE(static_cast<bool>(TargetCurveDraw()));
    }
    EXPECT_EQ(PEQTrace(), nullptr);
    EXPECT_EQ(ATrace(), nullptr);
    EXPECT_EQ(TargetTrace(), nullptr);
    EXPECT_EQ(ProgramTraces(), nullptr);
    EXPECT_FALSE(static_cast<bool>(TargetCurveDraw()));
}

// A stored curve in a group-delay display counts its delay from the time reference the graph
// chose (whole measurement, window, peak), not from the display's value mode: a 1 ms delay
// measured with its phase referred to sample 24 (0.5 ms), the peak at sample 12, reads 1.5 ms,
// 1 ms and 1.25 ms, and its line sits that much higher in the lower part.
TEST_F(TracePaintersTest, StoredGroupDelayCountsFromTheChosenTimeReference) {
    GridCurve g = TraceGrid310(48000);
    for (auto& p : g) {
        p.mag = 1.0;
        p.phase = std::remainder(-2 * 3.141592653589793 * p.freq * 0.001, 2 * 3.141592653589793);
    }
    TMessInfo h;
    h.DataType = kDataSmoothed;
    h.SampleRate = 48000;
    h.RefLevel = h.ZeroRef = 1.0;
    h.EvalDelay = 24;
    h.Delay = 12;
    TMemTrace t(1);
    t.SetCurve(h, std::span<const TTracePoint>(g));
    t.SetColor(kRed);
    t.SetSmoothing(0);
    t.Show();
    const struct {
        std::int32_t reference;
        double seconds;
    } cases[] = {{0, 1.5e-3}, {1, 1.0e-3}, {2, 1.25e-3}};
    // Drawn with the reference: y = centre of the lower part - (delay + reference) / 2 ms · 100.
    constexpr int kUpper = 200, kLower = 200, kX = 400;
    std::map<std::int32_t, int> rows;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        GraphParams p = graph();
        p.ValueMode = -5; // split view, 0.5 ms a division: +/- 2 ms over the lower part
        p.UpperHeight = kUpper;
        p.LowerHeight = kLower;
        p.TimeReferenceKind = c.reference;
        p.SecondColor = kBlue;
        t.SetDrawParams(p);
        QImage image = blank(800, 400);
        CursorReadout r;
        {
            QPainter painter(&image);
            TCanvas canvas(painter);
            r = DrawMemTrace(t, canvas, false, 0, 1000, 1, false);
        }
        EXPECT_EQ(r.TimeReference, c.reference);
        EXPECT_NEAR(r.PlotValue, 1e-3, 2e-6); // the curve's own delay
        // The delay line in the lower part at the cursor's column: 100 pixels a 2 ms.
        int row = -1;
        for (int y = kUpper; y < 400 && row < 0; ++y)
            if (image.pixel(kX, y) == rgbOf(kBlue)) row = y;
        EXPECT_NEAR(row, kUpper + kLower / 2 - c.seconds * 1e3 * kLower / 4.0, 2.0);
        ASSERT_GE(row, 0);
        rows[c.reference] = row;
    }
    // 0.5 ms and 0.25 ms more delay lie an eighth and a sixteenth of the 4 ms span higher.
    EXPECT_NEAR(rows[1] - rows[0], kLower * 0.5 / 4.0, 3.0);
    EXPECT_NEAR(rows[1] - rows[2], kLower * 0.25 / 4.0, 3.0);
}

// In the split view's group-delay pane every kind of stored curve shows its group delay, in each
// of the group-delay spans: a pure delay is a level line that far above the pane's middle.
TEST_F(TracePaintersTest, EveryKindOfCurveShowsItsGroupDelayInTheSplitView) {
    constexpr double kPi = 3.141592653589793;
    constexpr double kRate = 48000;
    constexpr int kUpper = 200, kLower = 200;
    const struct {
        std::int32_t valueMode;
        double halfSpan; // seconds
        double delay;    // seconds
    } modes[] = {{-5, 2e-3, 1e-3}, {-20, 64e-3, 16e-3}};
    enum Kind { Transform, Grid, BandList };
    for (const auto& m : modes) {
        for (Kind kind : {Transform, Grid, BandList}) {
            SCOPED_TRACE(testing::Message() << "mode " << m.valueMode << ", kind " << kind);
            const auto phaseAt = [&](double f) {
                return std::remainder(-2 * kPi * f * m.delay, 2 * kPi);
            };
            TMessInfo h;
            h.SampleRate = static_cast<std::int32_t>(kRate);
            h.RefLevel = h.ZeroRef = 1.0;
            h.LowerFrequencyLimit = 20.0;
            TMemTrace t(1);
            if (kind == Transform) {
                constexpr int kBins = 4096;
                std::vector<TSpectrumBin> bins(kBins);
                for (int k = 0; k < kBins; ++k)
                    bins[k] = {1.0, phaseAt(k * kRate / (2 * kBins))};
                h.DataType = kDataSpectrum;
                h.Count = kBins;
                t.SetCurve(h, std::span<const TSpectrumBin>(bins));
            } else {
                GridCurve g = TraceGrid310(h.SampleRate);
                if (kind == Grid) {
                    for (auto& p : g) {
                        p.mag = 1.0;
                        p.phase = phaseAt(p.freq);
                    }
                    h.DataType = kDataSmoothed;
                    t.SetCurve(h, std::span<const TTracePoint>(g));
                } else {
                    std::vector<TTransferPoint> list;
                    for (const auto& p : g)
                        if (p.freq > 0 && p.freq < kRate / 2)
                            list.push_back({1.0, 1, 1, p.freq, 1.0, phaseAt(p.freq)});
                    h.DataType = kDataBandList;
                    t.SetBandCurve(h, list, static_cast<int>(list.size()) - 1);
                }
            }
            ASSERT_EQ(t.GetInfo().DataType, h.DataType);
            t.SetColor(kRed);
            t.SetSmoothing(0);
            t.Show();
            GraphParams p = graph();
            p.ValueMode = m.valueMode;
            // The grid painter leaves the transform painter its axis: pixels per e-fold from 20 Hz.
            p.FrequencyScale = 800 / std::log(1000.0);
            GridLnStart() = std::log(20.0);
            GridSampleRate() = h.SampleRate;
            p.UpperHeight = kUpper;
            p.LowerHeight = kLower;
            p.TimeReferenceKind = 1;
            p.SecondColor = kBlue;
            t.SetDrawParams(p);
            QImage image = blank(800, kUpper + kLower);
            {
                QPainter painter(&image);
                TCanvas canvas(painter);
                DrawMemTrace(t, canvas, false, 0, 1000, 1, false);
            }
            const double expected = kUpper + kLower / 2.0 - m.delay / (2 * m.halfSpan) * kLower;
            // The same row wherever the grid's steps resolve the longer delay's phase.
            for (double f : {100.0, 250.0, 600.0}) {
                const int x = static_cast<int>(std::lround(std::log10(f / 20.0) * 800 / 3.0));
                int row = -1;
                for (int y = kUpper; y < kUpper + kLower && row < 0; ++y)
                    if (image.pixel(x, y) == rgbOf(kBlue)) row = y;
                EXPECT_NEAR(row, expected, 2.0) << f << " Hz";
            }
        }
    }
}

} // namespace
} // namespace quorvel
