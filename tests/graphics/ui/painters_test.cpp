// The graph painters on Qt's offscreen platform: pixels at computed positions for the grid, the
// curves, the band lists, the impedance curve, the spectra, the cursor and the scale strips; the
// drawing-object layer; the small display elements; and one golden image per painter family.

#include "painter_scenes.h"

#include "core/error_log.h"
#include "core/helpers.h"
#include "core/language_texts.h"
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
#include "platform/sync/event.h"
#include "support/temp_dir.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPaintEngine>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace quorvel {
namespace {

using namespace test;

class PaintersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QApplication::instance() == nullptr) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            app_ = std::make_unique<QApplication>(argc_, argv_);
        }
        InstallQtBitmapTextRenderer();
        DisplayFontName() = "DejaVu Sans";
        scheme_ = std::make_unique<TZORGUI>("");
        scheme_->LoadDefaults();
        CreateSharedGdipObjects(*scheme_, "DejaVu Sans");
    }
    static void TearDownTestSuite() {
        FreeSharedGdipObjects();
        SetBitmapTextRenderer(nullptr);
        scheme_.reset();
        // The application goes before the program's static objects do.
        app_.reset();
    }
    void SetUp() override { DisplayDividerHeight() = 0; }

    static inline int argc_ = 1;
    static inline char name_[16] = "graphics_ui";
    static inline char* argv_[2] = {name_, nullptr};
    static inline std::unique_ptr<QApplication> app_;
    static inline std::unique_ptr<TZORGUI> scheme_;
};

// The scene arithmetic of a 1000 x 600 graph from 20 Hz to 20 kHz and -40 to 20 dB.
constexpr int kW = 1000;
constexpr int kH = 600;
double sceneScale() {
    return kW / std::log(20000.0 / 20.0);
}
int sceneX(double f) {
    return static_cast<int>(std::nearbyint(std::log(f / 20.0) * sceneScale()));
}
int sceneY(double db) {
    return static_cast<int>(std::nearbyint(kH - (db + 40.0) * kH / 60.0));
}

CurveArgs sceneCurveArgs() {
    CurveArgs a;
    a.width = kW;
    a.height = kH;
    a.colour = kCurve;
    a.secondColour = kSecond;
    return a;
}

// ----- grid

TEST_F(PaintersTest, GridLineAtOneKilohertz) {
    const TransferScene scene = RenderTransferScene(kW, kH);
    EXPECT_NEAR(scene.frequencyScale, sceneScale(), 1e-9);
    EXPECT_DOUBLE_EQ(scene.valueScale, 10.0);
    EXPECT_DOUBLE_EQ(GridLnStart(), std::log(20.0));
    EXPECT_EQ(GridSampleRate(), 48000);
    ASSERT_EQ(sceneX(1000), 566);
    // The 1 kHz line is a major line, 2 pixels wide; between lines lies the background.
    for (int y : {30, 150, 330})
        for (int x : {565, 566})
            EXPECT_TRUE(HasColour(scene.image, x, y, kGrid)) << x << "," << y;
    EXPECT_TRUE(HasColour(scene.image, 580, 150, kBackground));
    EXPECT_TRUE(HasColour(scene.image, sceneX(2000), 150, kGrid));
    EXPECT_FALSE(HasColour(scene.image, sceneX(2000) - 1, 150, kGrid)); // 1 pixel wide
    // Value lines every 10 dB (aligned to zero); the level band below -30 dB.
    EXPECT_TRUE(HasColour(scene.image, 700, sceneY(0), kGrid));
    EXPECT_TRUE(HasColour(scene.image, 700, sceneY(-30) + 20, kLevelBand));
}

TEST_F(PaintersTest, GridRefusesBadRanges) {
    test::TempDir dir;
    SetErrorLogFolder(dir.path().string());
    QImage image = NewImage(200, 100);
    {
        QPainter painter(&image);
        TCanvas canvas(painter);
        GitterGUIArgs a;
        a.width = 200;
        a.height = 100;
        a.colours = TestScheme();
        GridScales scales{1, 2, 3};
        a.fStart = 1.0; // refused like any start at or below 1 Hz
        GitterGUI(canvas, a, scales);
        a.fStart = 500;
        a.fEnd = 400; // end below start
        GitterGUI(canvas, a, scales);
        a.fStart = 20;
        a.fEnd = 20000;
        a.sampleRate = 0;
        GitterGUI(canvas, a, scales);
        EXPECT_EQ(scales.frequencyScale, 1);
        GitterRTAArgs r;
        r.width = 200;
        r.height = 100;
        r.fStart = 500;
        r.fEnd = 500;
        GitterRTA(canvas, r, scales);
        // An empty value range leaves the scales and draws no value grid, but the frequency grid.
        a.sampleRate = 48000;
        a.vmin = a.vmax = 0;
        GitterGUI(canvas, a, scales);
        EXPECT_EQ(scales.valueScale, 2);
        EXPECT_EQ(scales.secondScale, 3);
        EXPECT_GT(scales.frequencyScale, 1);
    }
    const std::string log = test::readFile(dir / kErrorLogFileName);
    EXPECT_NE(log.find("Invalid low frequency value in GitterGUI: 1"), std::string::npos);
    EXPECT_NE(log.find("Invalid low frequency value in GitterGUI: 500"), std::string::npos);
    SetErrorLogFolder("");
    EXPECT_GT(CountColour(image, image.rect(), kGrid), 0);
}

TEST_F(PaintersTest, SplitGridOfTheTransferMode) {
    DisplayDividerHeight() = 10;
    QImage image = NewImage(kW, kH);
    QPainter painter(&image);
    TCanvas canvas(painter);
    GitterRTAArgs a;
    a.width = kW;
    a.height = kH;
    a.colours = TestScheme();
    a.valueMode = -1;
    a.upperHeight = 300;
    a.lowerHeight = 290;
    a.vmin = -30;
    a.vmax = 30;
    a.phaseRotation = 1;
    GridScales scales;
    GitterRTA(canvas, a, scales);
    painter.end();
    EXPECT_DOUBLE_EQ(scales.valueScale, 5.0);
    EXPECT_DOUBLE_EQ(scales.secondScale, 290 / (2 * M_PI));
    // Upper part: 2-pixel middle line; lower part: its middle line 1 pixel wide (rotated phase).
    EXPECT_TRUE(HasColour(image, 120, 150, kGrid));
    EXPECT_TRUE(HasColour(image, 120, 149, kGrid));
    const int lowerMiddle = static_cast<int>(std::nearbyint(600 - 4 * 290 / 8.0));
    EXPECT_TRUE(HasColour(image, 120, lowerMiddle, kGrid));
    EXPECT_FALSE(HasColour(image, 120, lowerMiddle - 1, kGrid));
    // The frequency grid is drawn in both parts, not across the divider.
    EXPECT_TRUE(HasColour(image, 566, 200, kGrid));
    EXPECT_TRUE(HasColour(image, 566, 400, kGrid));
    EXPECT_FALSE(HasColour(image, 566, 305, kGrid));
}

// ----- curves

TEST_F(PaintersTest, FlatCurveOnTheRightRow) {
    QImage image = NewImage(kW, kH);
    QPainter painter(&image);
    TCanvas canvas(painter);
    CursorReadout r;
    CurveArgs a = sceneCurveArgs();
    DrawTraceCurve(canvas, FlatCurve(-6, 0), a, TestHeader(), r);
    painter.end();
    ASSERT_EQ(sceneY(-6), 260);
    for (double f : {30.0, 1000.0, 15000.0}) {
        EXPECT_TRUE(HasColour(image, sceneX(f), 260, kCurve)) << f;
        EXPECT_FALSE(HasColour(image, sceneX(f), 259, kCurve)) << f;
        EXPECT_FALSE(HasColour(image, sceneX(f), 261, kCurve)) << f;
    }
    // The readout: the grid point around 1 kHz, -6 dB, frequency at or next to the cursor.
    EXPECT_NEAR(r.Level, -6.0, 1e-9);
    EXPECT_NEAR(r.PlotLevel, -6.0, 1e-9);
    EXPECT_NEAR(r.Frequency, 1000.0, 25.0);
    EXPECT_EQ(r.Coherence, -1.0);
    EXPECT_EQ(r.ReferenceLevel, -40.0);
}

TEST_F(PaintersTest, CurvesWithoutValuesLeaveGaps) {
    auto points = FlatCurve(-6, 0.3);
    std::vector<int> gapColumns;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double f = points[k].freq;
        if (f > 400 && f < 800) points[k].mag = (k % 2 == 0) ? 0.0 : -200.0;
        if (f > 2000 && f < 3000) points[k].phase = -9999.0;
    }
    QImage image = NewImage(kW, kH);
    QPainter painter(&image);
    TCanvas canvas(painter);
    CursorReadout r;
    CurveArgs a = sceneCurveArgs();
    a.valueMode = 1;
    a.style = 1;
    DrawTraceCurve(canvas, points, a, TestHeader(), r);
    painter.end();
    // The same gap in a band list, drawn filled (-100..0 dB: the 0 dB baseline is the top row).
    QImage bandImage = NewImage(kW, kH);
    QPainter bandPainter(&bandImage);
    TCanvas bandCanvas(bandPainter);
    BandTraceArgs b;
    static_cast<CurveArgs&>(b) = a;
    b.colour = kBand;
    b.style = 2;
    b.valueMode = 0;
    b.vmin = -100;
    b.vmax = 0;
    auto bands = OctaveBands(-50, -1);
    bands[4].magDb = -200.0; // 500 Hz without a value
    DrawBandTrace(bandCanvas, bands, b, TestHeader(), r);
    bandPainter.end();
    // Level: nothing in the gap, and nothing anywhere below the curve's row.
    EXPECT_EQ(CountColour(image, QRect(sceneX(430), 0, sceneX(780) - sceneX(430), kH), kCurve), 0);
    EXPECT_EQ(CountColour(image, QRect(0, 262, kW, kH - 262), kCurve), 0);
    // Phase (green, at +0.3 rad above the centre) breaks where the phase is missing.
    const int phaseY = static_cast<int>(std::nearbyint(300 - 0.3 * 180 / M_PI * 300 / 180));
    EXPECT_TRUE(HasColour(image, sceneX(1500), phaseY, kSecond));
    EXPECT_EQ(CountColour(image, QRect(sceneX(2100), 0, sceneX(2900) - sceneX(2100), kH), kSecond),
              0);
    // Filled band runs: two polygons, none across 500 Hz; filled down to 0 dB correction line.
    EXPECT_TRUE(HasColour(bandImage, sceneX(200), 150, kBand));
    EXPECT_TRUE(HasColour(bandImage, sceneX(2000), 150, kBand));
    EXPECT_FALSE(HasColour(bandImage, sceneX(200), 310, kBand));
    EXPECT_EQ(CountColour(bandImage, QRect(sceneX(250) + 2, 0, sceneX(1000) - sceneX(250) - 4, kH),
                          kBand),
              0);
}

TEST_F(PaintersTest, BandPointUnderTheCoherenceThresholdIsNotDrawn) {
    QImage image = NewImage(kW, kH);
    QPainter painter(&image);
    TCanvas canvas(painter);
    BandTraceArgs b;
    static_cast<CurveArgs&>(b) = sceneCurveArgs();
    b.colour = kBand;
    b.thresholds.fill(0.5);
    b.thresholds[15] = 0.8;
    auto bands = OctaveBands(-6, 4); // 500 Hz under its threshold
    bands[7].count = 20;             // 4 kHz: 20 averages count as 16 (0.9 > 0.8)
    CursorReadout r;
    b.cursorFrequency = 500;
    DrawBandTrace(canvas, bands, b, TestHeader(), r);
    painter.end();
    const int y = sceneY(-6);
    EXPECT_TRUE(HasColour(image, (sceneX(125) + sceneX(250)) / 2, y, kBand));
    EXPECT_EQ(
        CountColour(image, QRect(sceneX(250) + 1, 0, sceneX(1000) - sceneX(250) - 2, kH), kBand),
        0);
    EXPECT_TRUE(HasColour(image, (sceneX(4000) + sceneX(8000)) / 2, y, kBand));
    // The readout at the rejected band: its frequency and coherence, no level.
    EXPECT_EQ(r.Frequency, 500.0);
    EXPECT_EQ(r.Level, -200.0);
    EXPECT_EQ(r.Value, -9999.0);
    EXPECT_EQ(r.Coherence, 0.3);
}

TEST_F(PaintersTest, ImpedancePeakAtItsFrequency) {
    QImage image = NewImage(kW, 400);
    QPainter painter(&image);
    TCanvas canvas(painter);
    CurveArgs a = sceneCurveArgs();
    a.height = 400;
    a.colour = kImpedance;
    a.vmin = 0;
    a.vmax = 40;
    a.trackPeak = true;
    CursorReadout r;
    const auto points = ImpedanceCurve();
    DrawImpedanceCurve(canvas, points, a, TestHeader(), r);
    painter.end();
    // The topmost drawn pixel lies at the resonance; 36 ohms at 400 - 36 * 10.
    int topY = 400, topX = -1;
    for (int x = 0; x < kW; ++x)
        for (int y = 0; y < topY; ++y)
            if (HasColour(image, x, y, kImpedance)) {
                topY = y;
                topX = x;
                break;
            }
    EXPECT_NEAR(topX, sceneX(80), 3);
    EXPECT_NEAR(topY, 400 - 30 * 10, 2);
    const auto peak = std::max_element(points.begin(), points.end(),
                                       [](auto& l, auto& m) { return l.mag < m.mag; });
    EXPECT_EQ(r.Frequency, peak->freq);
    EXPECT_DOUBLE_EQ(r.Level, peak->mag);
    EXPECT_EQ(r.Inverted, 0);
}

TEST_F(PaintersTest, PhaseIsWrappedIntoItsWindow) {
    struct Case {
        int mode, rotation, upper, lower;
        double phaseDegrees;
        int expectedY;
    } cases[] = {
        // 170 deg rotated by 45: -145 deg, below the centre of the lower part (centre 455).
        {-1, 1, 300, 290, 170, static_cast<int>(std::nearbyint(455 + 145 * 145.0 / 180))},
        // The same in mode 2: +35 deg above its centre.
        {-2, 1, 300, 290, 170, static_cast<int>(std::nearbyint(455 - 35 * 145.0 / 180))},
        // 1000 deg needs three turns: -80 deg.
        {1, 0, 0, 0, 1000, static_cast<int>(std::nearbyint(300 + 80 * 300.0 / 180))},
    };
    for (const Case& c : cases) {
        DisplayDividerHeight() = 10;
        QImage image = NewImage(kW, kH);
        QPainter painter(&image);
        TCanvas canvas(painter);
        CurveArgs a = sceneCurveArgs();
        a.valueMode = c.mode;
        a.phaseRotation = c.rotation;
        a.upperHeight = c.upper;
        a.lowerHeight = c.lower;
        CursorReadout r;
        DrawTraceCurve(canvas, FlatCurve(-6, c.phaseDegrees * M_PI / 180), a, TestHeader(), r);
        painter.end();
        EXPECT_TRUE(HasColour(image, sceneX(1000), c.expectedY, kSecond)) << c.mode;
        EXPECT_FALSE(HasColour(image, sceneX(1000), c.expectedY - 3, kSecond)) << c.mode;
    }
}

TEST_F(PaintersTest, CursorStepsAndEdgeCases) {
    QImage image = NewImage(kW, kH);
    QPainter painter(&image);
    TCanvas canvas(painter);
    CurveArgs a = sceneCurveArgs();
    const auto points = FlatCurve(-6, 0);
    CursorReadout r;
    // +3 from just below the last point inside fEnd stops at that point.
    a.fEnd = 20000;
    std::size_t last = 0;
    while (points[last + 1].freq < a.fEnd)
        ++last;
    a.cursorFrequency = points[last].freq - 1;
    a.cursorStep = 3;
    DrawTraceCurve(canvas, points, a, TestHeader(), r);
    EXPECT_EQ(r.Frequency, points[last].freq);
    // Without a reference nothing is drawn: level -200, frequency 0.
    TMessInfo noRef = TestHeader();
    noRef.RefLevel = noRef.ZeroRef = 0;
    const QImage before = image;
    DrawTraceCurve(canvas, points, a, noRef, r);
    EXPECT_EQ(r.Level, -200.0);
    EXPECT_EQ(r.Frequency, 0.0);
    // Every point below the lower limit: nothing drawn.
    TMessInfo high = TestHeader();
    high.LowerFrequencyLimit = 30000;
    a.cursorStep = 0;
    DrawTraceCurve(canvas, points, a, high, r);
    painter.end();
    EXPECT_EQ(image, before);
}

// ----- spectra

TEST_F(PaintersTest, SpectrumOfManyBinsAndBinsKeptInRange) {
    const int n = 32768;
    std::vector<TPolar> bins(n, TPolar{std::pow(10.0, -6.0 / 20.0), 0.2});
    bins[0].mag = 0;
    const int spike = static_cast<int>(std::nearbyint(5000.0 / (48000.0 / (2 * n))));
    bins[spike].mag = 1.0;
    QImage image = NewImage(kW, kH);
    QPainter painter(&image);
    TCanvas canvas(painter);
    const GridScales scales = PaintSceneGrid(canvas, kW, kH);
    SpectrumClippedArgs a;
    a.width = kW;
    a.height = kH;
    a.colour = kCurve;
    a.secondColour = kSecond;
    a.frequencyScale = scales.frequencyScale;
    a.trackPeak = true;
    CursorReadout r;
    DrawSpectrumCurveClipped(canvas, bins, a, TestHeader(), r);
    EXPECT_TRUE(HasColour(image, sceneX(1000), sceneY(-6), kCurve));
    EXPECT_TRUE(HasColour(image, sceneX(300), sceneY(-6), kCurve));
    EXPECT_DOUBLE_EQ(r.Frequency, spike * 48000.0 / (2 * n));
    EXPECT_NEAR(r.Level, 0.0, 1e-9);
    // A grid of a lower rate asks for bins past the end; a start near 0 Hz for bin 0.
    GridSampleRate() = 4000;
    a.valueMode = 1;
    a.fStart = 0.25;
    a.trackPeak = false;
    a.cursorFrequency = 1e9;
    TMessInfo h = TestHeader();
    h.LowerFrequencyLimit = 0;
    DrawSpectrumCurveClipped(canvas, bins, a, h, r);
    EXPECT_DOUBLE_EQ(r.Frequency, (n - 1) * 48000.0 / (2 * n));
    SpectrumArgs s;
    s.height = kH;
    s.valueMode = 2;
    s.frequencyScale = scales.frequencyScale;
    s.fStart = 0.25;
    s.valueScale = 10;
    s.cursorFrequency = -50;
    DrawSpectrumCurve(canvas, bins, s, h, r);
    EXPECT_DOUBLE_EQ(r.Frequency, 48000.0 / (2 * n));
    painter.end();
    // An inverted spectrum of magnitude 0.5 reads +6.02 dB.
    std::vector<TPolar> half(1024, TPolar{0.5, 0});
    a.inverted = true;
    a.cursorFrequency = 1000;
    QImage other = NewImage(100, 100);
    QPainter p2(&other);
    TCanvas c2(p2);
    DrawSpectrumCurveClipped(c2, half, a, TestHeader(), r);
    EXPECT_NEAR(r.Level, 6.0206, 1e-4);
}

// ----- cursor

TEST_F(PaintersTest, CursorCrossAndReadoutText) {
    const TransferScene scene = RenderTransferScene(kW, kH);
    const double f = scene.readout.Frequency;
    const int x = static_cast<int>(std::nearbyint(sceneScale() * std::log(f / 20)));
    for (int y : {20, 200, 560})
        EXPECT_TRUE(HasColour(scene.image, x, y, kCursor)) << y;
    // The circle around the level point.
    const int y1 = sceneY(-6);
    EXPECT_GT(CountColour(scene.image, QRect(x + 3, y1 - 1, 4, 3), kCursor), 0);
    EXPECT_GT(CountColour(scene.image, QRect(x - 1, y1 - 6, 3, 3), kCursor), 0);
    // Reference lines 3 dB above and below: dashes of colour 20.
    EXPECT_GT(CountColour(scene.image, QRect(0, y1 - 30, 60, 1), kReference), 10);
    EXPECT_GT(CountColour(scene.image, QRect(0, y1 + 30, 60, 1), kReference), 10);
    EXPECT_EQ(scene.readoutText, LanguageText(476) + ": " + FormatFrequencyShort(f) + " -6.0dB");
}

TEST_F(PaintersTest, CursorOfTheColourPagePreview) {
    const int w = 400, h = 200;
    const double xScale = w / std::log(22000.0 / 40.0);
    const double yScale = h / 60.0; // -40 .. 20 dB
    CursorArgs c;
    c.height = h;
    c.width = w;
    c.xScale = xScale;
    c.yScale = yScale;
    c.startFrequency = 40;
    c.scheme = TestScheme();
    c.readout.Frequency = 850;
    c.readout.Level = 0;
    c.readout.PlotLevel = 0;
    c.readout.ReferenceLevel = -40;
    c.readout.Value = -9999;
    c.readout.Circle = 1;
    QImage image = NewImage(w, h);
    QPainter painter(&image);
    TCanvas canvas(painter);
    const std::string text = PaintCursorReadout(canvas, c);
    painter.end();
    EXPECT_EQ(text, LanguageText(476) + ": 850 Hz 0.0dB");
    const int x = static_cast<int>(std::nearbyint(xScale * std::log(850.0 / 40)));
    const int y1 = static_cast<int>(std::nearbyint(h - 40 * yScale));
    EXPECT_TRUE(HasColour(image, x, 5, kCursor));
    EXPECT_GT(CountColour(image, QRect(x - 1, y1 - 6, 3, 3), kCursor), 0); // top of the circle

    // Below the start frequency: nothing drawn, no text.
    c.readout.Frequency = 30;
    QImage empty = NewImage(w, h);
    QPainter p2(&empty);
    TCanvas c2(p2);
    EXPECT_EQ(PaintCursorReadout(c2, c), "");
    p2.end();
    EXPECT_EQ(CountColour(empty, empty.rect(), kCursor), 0);
}

TEST_F(PaintersTest, CursorTextsOfPhaseAndHeader) {
    struct Case {
        int mode;
        double value;
        std::string degrees;
    } cases[] = {{1, 200, "-160"}, {2, -90, "270"}, {1, -90, "-90"}};
    for (const Case& k : cases) {
        CursorArgs c;
        c.height = 200;
        c.width = 400;
        c.valueMode = k.mode;
        c.xScale = 50;
        c.yScale = 3;
        c.startFrequency = 20;
        c.scheme = TestScheme();
        c.readout.Frequency = 1000;
        c.readout.Level = -3;
        c.readout.PlotLevel = -3;
        c.readout.ReferenceLevel = -40;
        c.readout.Value = k.value;
        c.readout.PlotValue = k.value;
        QImage image = NewImage(400, 200);
        QPainter painter(&image);
        TCanvas canvas(painter);
        EXPECT_EQ(PaintCursorReadout(canvas, c),
                  LanguageText(476) + ": 1.00 kHz -3.0dB  " + k.degrees + "\xC2\xB0")
            << k.mode;
    }
    // The header gets the source's name, colours and the level offset.
    TInfoHeader header(0, 0xFFFFFF);
    TBitmap32 bitmap;
    bitmap.SetSize(300, 10);
    header.PaintTo(&bitmap);
    CursorArgs c;
    c.height = 200;
    c.width = 400;
    c.xScale = 50;
    c.yScale = 3;
    c.scheme = TestScheme();
    c.readout.Frequency = 100;
    c.readout.LevelOffset = 3;
    c.header = &header;
    c.updateHeader = true;
    QImage image = NewImage(400, 200);
    QPainter painter(&image);
    TCanvas canvas(painter);
    const std::string text = PaintCursorReadout(canvas, c);
    EXPECT_EQ(text, "100 Hz");
    EXPECT_TRUE(header.Changed());
}

// ----- scale strips

TEST_F(PaintersTest, ScaleStripsPlaceLabelsAtTheirFrequencies) {
    const QImage strip = RenderScaleStripScene(kW, 20);
    // Third-octave labels: text pixels around 1 kHz and 2 kHz, none between 1.25k and 1.6k.
    const auto textAround = [&](double f, int halfWidth) {
        int n = 0;
        const int x = static_cast<int>(std::log10(f / 20) * kW / 3.0);
        for (int y = 0; y < strip.height(); ++y)
            for (int dx = -halfWidth; dx <= halfWidth; ++dx)
                if (QColor(strip.pixel(std::clamp(x + dx, 0, kW - 1), y)) !=
                    PlatformColour(kBackground))
                    ++n;
        return n;
    };
    EXPECT_GT(textAround(1000, 8), 5);
    EXPECT_GT(textAround(20000, 8), 5);
    EXPECT_EQ(textAround(std::sqrt(1250.0 * 1600.0), 2), 0);
    // The drawing-object form on a bitmap of the same size draws the same label set.
    auto bitmap = TGPBitmap::CreateSized(kW, 20);
    {
        auto g = TGPGraphics::CreateFromImage(bitmap.get());
        PaintScaleStripGP(g.get(), 2, 5, false, 20000, 20, 100, 1, GPBrushPanel.get(),
                          GPBrushColor4.get(), GPLabelFont.get());
    }
    const QColor panel = QColor::fromRgba(GPBrushPanel->GetColor());
    int text = 0;
    const int x1k = static_cast<int>(std::log10(1000.0 / 20) * kW / 3.0);
    for (int y = 0; y < 20; ++y)
        for (int dx = -8; dx <= 8; ++dx)
            text += QColor(bitmap->Image().pixel(x1k + dx, y)) != panel ? 1 : 0;
    EXPECT_GT(text, 5);
    // Before the shared objects exist nothing is drawn.
    FreeSharedGdipObjects();
    TBitmap32 untouched;
    untouched.SetSize(50, 10);
    untouched.Clear(0xFF123456u);
    PaintScaleStripGR32(&untouched, 2, 1, false, 20000, 20, 100, 1, 0xFF000000u, false);
    EXPECT_EQ(untouched.ReadPixel(3, 3), 0xFF123456u);
    CreateSharedGdipObjects(*scheme_, "DejaVu Sans");
}

// ----- information header

TEST_F(PaintersTest, InformationHeaderLayoutAndHits) {
    TBitmap32 bitmap;
    bitmap.SetSize(400, 10);
    TInfoHeader header(kBackground, kLabel);
    header.SetTitle("Transfer");
    header.SetCentreText("Live");
    header.SetMarkerColors(kCurve, 0, false);
    header.SetLeftTopText("48 kHz");
    ASSERT_TRUE(header.PaintTo(&bitmap));
    const TRect title = header.TitleArea();
    EXPECT_NEAR((title.Left + title.Right) / 2.0, 200, 1);
    EXPECT_TRUE(header.TitleHit(title.Right, title.Bottom));
    EXPECT_FALSE(header.TitleHit(title.Right + 1, title.Bottom));
    const TRect box = header.MarkerBoxArea();
    EXPECT_TRUE(header.MarkerBoxHit(box.Left, box.Top));
    // The one-colour marker box lies left of the centre text.
    EXPECT_EQ(bitmap.ReadPixel(box.Left + 15, box.Top + 4), Color32(kCurve));
    EXPECT_EQ(header.GetLeftColumnWidth(), bitmap.TextWidth("48 kHz"));
    EXPECT_FALSE(header.PaintTo(&bitmap));
}

TEST_F(PaintersTest, HeaderSettersFromAnotherThreadDuringPaints) {
    TBitmap32 bitmap;
    bitmap.SetSize(300, 10);
    TInfoHeader header(kBackground, kLabel);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            header.SetTitle("T" + std::to_string(i));
            header.SetLeftTopText(i % 2 ? "odd" : "");
            header.SetMarkerColors(i, i + 1, i % 2 == 0);
        }
        header.SetTitle("final");
        done = true;
    });
    while (!done)
        header.PaintTo(&bitmap);
    writer.join();
    // The last title is never lost: painted in the loop already, or now.
    header.PaintTo(&bitmap);
    EXPECT_FALSE(header.PaintTo(&bitmap));
    const TRect title = header.TitleArea();
    bitmap.Font.Size = 14; // the title's size
    bitmap.FontChanged();
    EXPECT_EQ(title.Right - title.Left, bitmap.TextWidth("final"));
    EXPECT_EQ(bitmap.Height(), TInfoHeader::kHeight);
}

// A paint device whose engine asks, at every drawing call, whether "PaintLog" is taken: another
// thread tries to take it without waiting. Getting it means the painter draws without holding it.
class LockProbeEngine : public QPaintEngine {
public:
    LockProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { probe(); }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        probe();
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { probe(); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { probe(); }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { probe(); }
    void drawLines(const QLineF*, int) override { probe(); }
    void drawLines(const QLine*, int) override { probe(); }
    void drawRects(const QRectF*, int) override { probe(); }
    void drawRects(const QRect*, int) override { probe(); }
    void drawEllipse(const QRectF&) override { probe(); }
    void drawEllipse(const QRect&) override { probe(); }
    void drawPath(const QPainterPath&) override { probe(); }
    void drawPoints(const QPointF*, int) override { probe(); }
    void drawPoints(const QPoint*, int) override { probe(); }
    void drawTextItem(const QPointF&, const QTextItem&) override { probe(); }

    int calls = 0;
    int unheld = 0;

private:
    void probe() {
        ++calls;
        bool taken = false;
        std::thread([&] {
            if (platform::WaitForSingle(PaintLogMutex(), 0).Acquired()) {
                taken = true;
                PaintLogMutex().Release();
            }
        }).join();
        if (taken) ++unheld;
    }
};

class LockProbeDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine_; }
    LockProbeEngine& engine() { return engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return kW;
        case PdmHeight:
            return 400;
        case PdmWidthMM:
            return kW * 254 / 960;
        case PdmHeightMM:
            return 400 * 254 / 960;
        case PdmNumColors:
            return 0x7FFFFFFF;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default: // the resolutions
            return 96;
        }
    }

private:
    mutable LockProbeEngine engine_;
};

TEST_F(PaintersTest, CurvePaintersDrawOnlyWhileHoldingTheirLock) {
    LockProbeDevice device;
    QPainter painter(&device);
    TCanvas canvas(painter);
    CursorReadout r;
    const auto check = [&](const char* painterName, const std::function<void()>& draw) {
        device.engine().calls = device.engine().unheld = 0;
        draw();
        EXPECT_GT(device.engine().calls, 0) << painterName;
        EXPECT_EQ(device.engine().unheld, 0)
            << painterName << ": " << device.engine().unheld << " of " << device.engine().calls
            << " drawing calls without the lock";
    };
    check("trace", [&] {
        CurveArgs a = sceneCurveArgs();
        a.valueMode = 1;
        DrawTraceCurve(canvas, FlatCurve(-6, 0.2), a, TestHeader(), r);
    });
    check("bands", [&] {
        BandTraceArgs b;
        static_cast<CurveArgs&>(b) = sceneCurveArgs();
        b.colour = kBand;
        b.style = 2;
        DrawBandTrace(canvas, OctaveBands(-6, 4), b, TestHeader(), r);
    });
    check("impedance", [&] {
        CurveArgs a = sceneCurveArgs();
        a.height = 400;
        a.colour = kImpedance;
        a.vmin = 0;
        a.vmax = 40;
        DrawImpedanceCurve(canvas, ImpedanceCurve(), a, TestHeader(), r);
    });
    painter.end();
    // Free again after the painters.
    EXPECT_TRUE(platform::WaitForSingle(PaintLogMutex(), 0).Acquired());
    PaintLogMutex().Release();
}

// ----- drawing-object layer

TEST_F(PaintersTest, DrawingObjectColoursAndFonts) {
    EXPECT_EQ(ColorRefToARGB(0x000000FF), 0xFFFF0000u);
    EXPECT_EQ(ColorRefToARGB(0xAB00FF00), 0xFF00FF00u); // top byte ignored
    EXPECT_EQ(ColorToARGB(128, 0x00FF0000), 0x800000FFu);
    EXPECT_THROW(ColorToARGB(256, 0), std::out_of_range);
    EXPECT_THROW(ColorToARGB(-1, 0), std::out_of_range);
    EXPECT_EQ(MakeColor(1, 2, 3, 4), 0x01020304u);

    auto missing = TGPFont::CreateFromName("No Such Family 4711", 10);
    EXPECT_TRUE(missing->IsValid());
    EXPECT_EQ(missing->GetLastStatus(), Ok);
    EXPECT_EQ(missing->Font().family(), GenericSansSerifFontFamily()->Family());
    EXPECT_EQ(TGPFontFamily::CreateFromName("No Such Family 4711")->GetLastStatus(),
              FontFamilyNotFound);

    auto none = TGPGraphics::CreateFromImage(nullptr);
    auto pen = TGPPen::Create(0xFFFF0000);
    EXPECT_NE(none->DrawLineI(pen.get(), 0, 0, 5, 5), Ok);
    EXPECT_NE(none->GetLastStatus(), Ok);
    EXPECT_EQ(none->GetLastStatus(), Ok); // read and reset

    auto bitmap = TGPBitmap::CreateSized(20, 10);
    EXPECT_EQ(bitmap->GetWidth(), 20u);
    EXPECT_EQ(bitmap->CloneArea(15, 0, 10, 10, PixelFormat32bppARGB), nullptr);
    EXPECT_EQ(bitmap->GetLastStatus(), InvalidParameter);
    auto g = TGPGraphics::CreateFromImage(bitmap.get());
    auto brush = TGPSolidBrush::Create(0xFF00FF00);
    EXPECT_EQ(g->FillRectangleI(brush.get(), 0, 0, 20, 10), Ok);
    auto clone = brush->Clone();
    EXPECT_EQ(clone->Brush().color(), brush->Brush().color());
    g.reset();
    EXPECT_EQ(bitmap->Image().pixel(5, 5), 0xFF00FF00u);
}

TEST_F(PaintersTest, SharedObjectsFollowTheSchemeAndAreFreedOnce) {
    ASSERT_TRUE(GPBrushColor1);
    EXPECT_EQ(GPBrushColor1->GetColor(), ColorRefToARGB(scheme_->Color(1)));
    EXPECT_EQ(GPPenColor20Dot->Pen().style(), Qt::DotLine);
    EXPECT_EQ(GPFormatCenterNear->Alignment(), StringAlignmentCenter);
    EXPECT_EQ(GPFormatCenterNear->LineAlignment(), StringAlignmentNear);
    TGPSolidBrush* const kept = GPBrushColor1.get();
    scheme_->SetColor(1, 0x00123456);
    RecolourSharedGdipObjects(*scheme_, "DejaVu Sans");
    EXPECT_EQ(GPBrushColor1.get(), kept); // recoloured, not made again
    EXPECT_EQ(GPBrushColor1->GetColor(), 0xFF563412u);
    FreeSharedGdipObjects();
    EXPECT_FALSE(GPBrushColor1);
    EXPECT_FALSE(GPLabelFont);
    EXPECT_FALSE(GPPenColor3);
    FreeSharedGdipObjects(); // a second free finds nothing to free
    scheme_->LoadDefaults();
    CreateSharedGdipObjects(*scheme_, "");
    EXPECT_FALSE(GPLabelFont); // no main window: no fonts
    EXPECT_TRUE(GPBrushPanel);
    CreateSharedGdipObjects(*scheme_, "DejaVu Sans");
}

// The signal curve's points: a one-sample spike between quiet samples is joined to its
// neighbours' columns, a window longer than the samples centres them, the shifts move them, a
// value far beyond the area stays one area height beyond its edge, and a line of fewer than two
// points is not drawn.
TEST(SignalMinMaxPolyline, PointsJoinTheColumnsThroughTheExtremes) {
    using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;
    const auto points = [](const std::vector<double>& samples, std::int32_t span,
                           const TGPRect& area, std::int32_t traceShift = 0,
                           std::int32_t viewShift = 0) {
        Points got;
        for (const TGPPoint& p :
             SignalMinMaxPolyline(samples, traceShift, viewShift, span, area, 1.0))
            got.emplace_back(p.X, p.Y);
        return got;
    };
    // 400 rows: y(v) = round(200 - 200 v).
    const TGPRect area{0, 0, 8, 400};
    std::vector<double> spike(16, 0.0);
    spike[5] = 0.5;
    spike[6] = -0.25;
    // Columns round(i / 2), halves to even: samples 3 to 5 in column 2, 6 alone in column 3; the
    // column still open at the end (6) is not drawn.
    EXPECT_EQ(points(spike, 16, area),
              (Points{{0, 200}, {1, 200}, {2, 200}, {2, 100}, {3, 250}, {4, 200}, {5, 200}}));
    // The area's corner moves every point.
    EXPECT_EQ(
        points(spike, 16, TGPRect{10, 5, 8, 400}),
        (Points{{10, 205}, {11, 205}, {12, 205}, {12, 105}, {13, 255}, {14, 205}, {15, 205}}));
    // A pixel a sample: a curve stored two samples later than the view's delay lies two columns
    // further right; the view's shift moves it the other way.
    const TGPRect wide{0, 0, 16, 400};
    const Points base = points(spike, 16, wide);
    ASSERT_EQ(base.size(), 13u);
    EXPECT_EQ(base[5], (std::pair<std::int32_t, std::int32_t>{5, 100}));
    EXPECT_EQ(base[6], (std::pair<std::int32_t, std::int32_t>{6, 250}));
    Points later = base;
    for (auto& p : later)
        p.first += 2;
    EXPECT_EQ(points(spike, 16, wide, 2, 0), later);
    EXPECT_EQ(points(spike, 16, wide, 0, 2), points(spike, 16, wide, -2, 0));
    // Four samples in a window of eight: they start at column 2; the first column's extremes
    // start at 0 and the last two samples add nothing.
    EXPECT_EQ(points({0.1, 0.2, 0.3, 0.4}, 8, area), (Points{{2, 200}, {2, 180}}));
    EXPECT_EQ(points({0.0, 0.0, 0.0, 0.0}, 8, area), (Points{{2, 200}}));
    EXPECT_TRUE(points({0.1, 0.2, 0.3, 0.4}, 8, TGPRect{0, 0, 0, 400}).empty());
    EXPECT_TRUE(points({0.1, 0.2, 0.3, 0.4}, 0, area).empty());
    // Far beyond the area: one area height above its top, or below its bottom.
    std::vector<double> huge(16, 0.0);
    huge[5] = 1e300;
    huge[9] = -1e300;
    const Points far = points(huge, 16, TGPRect{0, 50, 8, 400});
    ASSERT_EQ(far.size(), 8u);
    EXPECT_EQ(far[3], (std::pair<std::int32_t, std::int32_t>{2, -350}));
    EXPECT_EQ(far[5], (std::pair<std::int32_t, std::int32_t>{4, 850}));
}

TEST_F(PaintersTest, SignalMinMaxReducesColumns) {
    auto bitmap = TGPBitmap::CreateSized(100, 40);
    auto g = TGPGraphics::CreateFromImage(bitmap.get());
    auto pen = TGPPen::Create(0xFFFFFFFF);
    std::vector<double> samples(1000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(i * 0.05);
    DrawSignalMinMax(g.get(), pen.get(), samples, 0, 0, 0, 1.0); // span 0: nothing
    DrawSignalMinMax(nullptr, pen.get(), samples, 0, 0, 100, 1.0);
    g.reset();
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            lit += bitmap->Image().pixel(x, y) == 0xFFFFFFFFu ? 1 : 0;
    EXPECT_EQ(lit, 0);
    g = TGPGraphics::CreateFromImage(bitmap.get());
    DrawSignalMinMax(g.get(), pen.get(), samples, 0, 0, 1000, 1.0);
    g.reset();
    // The sine's extremes reach near the top and bottom rows.
    int top = 40, bottom = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (bitmap->Image().pixel(x, y) == 0xFFFFFFFFu) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_LE(top, 1);
    EXPECT_GE(bottom, 38);
}

// ----- small elements

TEST_F(PaintersTest, WeightButtonAndMeterSegment) {
    Tfaktor f;
    f.resize(59, 20);
    f.Texts = {"", "Main", "Side", "Off"};
    f.Chars = {"", "M", "S", "O"};
    f.TextHint = "Weight";
    int clicks = 0;
    f.OnClick = [&] { ++clicks; };
    f.Click(); // state 0 -> 1
    EXPECT_EQ(f.State(), 1);
    EXPECT_EQ(f.Caption(), "M");
    EXPECT_EQ(f.BackgroundColour(), 0x0000FF);
    EXPECT_EQ(f.toolTip().toStdString(), "Weight: Main");
    f.SetGewicht(3);
    f.Click();
    EXPECT_EQ(f.State(), 1);
    EXPECT_EQ(clicks, 2);
    f.SetGewicht(7);
    EXPECT_EQ(f.State(), 2);
    f.SetGewicht(0);
    EXPECT_EQ(f.State(), 2);
    EXPECT_EQ(f.Caption(), "");
    EXPECT_EQ(f.BackgroundColour(), 0x00FFFF);
    f.resize(60, 20);
    f.SetGewicht(2);
    EXPECT_EQ(f.Caption(), "Side");
    EXPECT_EQ(f.GetGewicht(), 2);

    VU_Element v;
    v.SetLevel(-6);
    EXPECT_EQ(v.GetLevel(), -6.0);
    EXPECT_TRUE(v.Update(0.502));
    EXPECT_EQ(v.BrushColour(), v.Pon);
    EXPECT_FALSE(v.Update(0.501));
    EXPECT_EQ(v.BrushColour(), v.Poff);
}

TEST_F(PaintersTest, TranslucentBandAndBandRange) {
    QImage image = NewImage(40, 10);
    QPainter painter(&image);
    TCanvas canvas(painter);
    EXPECT_FALSE(PaintTranslucentBand(canvas, 10, 11, 255, 0xFFFFFF, 10, 0));
    EXPECT_TRUE(PaintTranslucentBand(canvas, 10, 20, 255, 0xFFFFFF, 10, 0));
    painter.end();
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(HasColour(image, x, 5, 0xFFFFFF), x >= 11 && x <= 19) << x;

    QImage range = NewImage(400, 50);
    QPainter p2(&range);
    TCanvas c2(p2);
    double centre = 0, edge = 0, bandwidth = 0;
    const double xScale = 400 / std::log(1000.0);
    PaintBandRange(c2, 0, 50, xScale, 500, 1000, 20, 2, kCursor, kBand, 128, centre, edge,
                   bandwidth);
    p2.end();
    EXPECT_DOUBLE_EQ(edge, 2000);
    EXPECT_DOUBLE_EQ(centre, 1000);
    const int xEdge = static_cast<int>(std::nearbyint(std::log(2000 / 20.0) * xScale));
    const int xCentre = static_cast<int>(std::nearbyint(std::log(1000 / 20.0) * xScale));
    EXPECT_TRUE(HasColour(range, xEdge, 25, kCursor));
    EXPECT_TRUE(HasColour(range, xCentre, 0, kCursor)); // dotted: rows 0, 1, 5, 6 ...
    EXPECT_TRUE(HasColour(range, xCentre, 6, kCursor));
    EXPECT_FALSE(HasColour(range, xCentre, 3, kCursor));
}

TEST_F(PaintersTest, ComboItemsInTheScheme) {
    QComboBox combo;
    combo.addItems({"one", "two"});
    QImage image = NewImage(60, 20);
    QPainter painter(&image);
    scheme_->SetColor(25, 0x00FF00);
    scheme_->SetColor(26, 0x0000FF);
    DrawComboItem(painter, combo, 1, QRect(0, 0, 60, 20), scheme_.get(), false);
    EXPECT_TRUE(HasColour(image, 58, 18, 0x00FF00));
    DrawComboItem(painter, combo, 0, QRect(0, 0, 60, 20), scheme_.get(), true);
    EXPECT_TRUE(HasColour(image, 58, 18, 0x0000FF));
    DrawComboItem(painter, combo, 5, QRect(0, 0, 60, 20), scheme_.get(), false); // past the list
    painter.end();
    EXPECT_TRUE(HasColour(image, 58, 18, 0x0000FF));
    scheme_->LoadDefaults();
}

// ----- golden images

// Compares with the reference image in tests/data/graphics/golden; at most 1.5 % of the pixels
// may differ by more than 48 in a channel (text rendering varies slightly between font versions).
// QUORVEL_UPDATE_GOLDEN=1 writes the references instead.
void expectGolden(const QImage& image, const std::string& name,
                  const std::function<void(const QImage&)>& checkPositions) {
    const QString path = QString::fromStdString(std::string(QUORVEL_TEST_DIR) +
                                                "/data/graphics/golden/" + name + ".png");
    if (!qEnvironmentVariableIsEmpty("QUORVEL_UPDATE_GOLDEN")) {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(image.save(path));
    }
    const QString previewDir = qEnvironmentVariable("QUORVEL_PAINTER_PNG_DIR");
    if (!previewDir.isEmpty()) image.save(previewDir + "/" + QString::fromStdString(name) + ".png");
    QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    reference = reference.convertToFormat(QImage::Format_RGB32);
    // The reference itself must show the computed positions, so a wrong golden image is caught.
    checkPositions(reference);
    checkPositions(image);
    ASSERT_EQ(reference.size(), image.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor a(image.pixel(x, y)), b(reference.pixel(x, y));
            if (std::abs(a.red() - b.red()) > 48 || std::abs(a.green() - b.green()) > 48 ||
                std::abs(a.blue() - b.blue()) > 48)
                ++differing;
        }
    EXPECT_LE(differing, image.width() * image.height() * 15 / 1000) << name;
}

TEST_F(PaintersTest, GoldenImagesOfEachPainterFamily) {
    const int w = 320, h = 200;
    const double s = w / std::log(1000.0);
    const auto x = [&](double f) { return static_cast<int>(std::nearbyint(std::log(f / 20) * s)); };
    const auto y = [&](double db) {
        return static_cast<int>(std::nearbyint(h - (db + 40) * h / 60.0));
    };

    const TransferScene transfer = RenderTransferScene(w, h);
    expectGolden(transfer.image, "transfer_graph", [&](const QImage& img) {
        EXPECT_TRUE(HasColour(img, x(1000), 10, kGrid) || HasColour(img, x(1000), 10, kCursor));
        EXPECT_TRUE(HasColour(img, x(100), 10, kGrid));
        EXPECT_TRUE(HasColour(img, x(200), y(-6), kCurve));
        const int cx =
            static_cast<int>(std::nearbyint(s * std::log(transfer.readout.Frequency / 20)));
        EXPECT_TRUE(HasColour(img, cx, 3, kCursor));
    });
    expectGolden(RenderBandAndImpedanceScene(w, h), "band_impedance", [&](const QImage& img) {
        EXPECT_TRUE(HasColour(img, (x(62.5) + x(125)) / 2, y(0), kBand));
        EXPECT_EQ(CountColour(img, QRect(x(250) + 3, 0, x(1000) - x(250) - 6, h), kBand), 0);
        EXPECT_GT(CountColour(img, QRect(x(80) - 3, h - 30 * h / 40 - 2, 7, 5), kImpedance), 0);
    });
    expectGolden(RenderSpectrumScene(w, h, 4096), "spectrum", [&](const QImage& img) {
        EXPECT_GT(CountColour(img, QRect(x(1000) - 1, y(-6) - 1, 3, 3), kCurve), 0);
    });
    expectGolden(RenderScaleStripScene(w, 20), "scale_strip", [&](const QImage& img) {
        int text = 0;
        for (int yy = 0; yy < 20; ++yy)
            for (int dx = -6; dx <= 6; ++dx)
                text += HasColour(img, x(1000) + dx, yy, kBackground) ? 0 : 1;
        EXPECT_GT(text, 3);
    });
    expectGolden(RenderInfoHeaderScene(w), "info_header", [&](const QImage& img) {
        EXPECT_EQ(img.height(), TInfoHeader::kHeight);
        EXPECT_GT(CountColour(img, img.rect(), kCurve), 20);  // the marker box
        EXPECT_GT(CountColour(img, img.rect(), kSecond), 20); // its second colour
    });
    expectGolden(RenderSmallElementsScene(), "small_elements", [&](const QImage& img) {
        EXPECT_TRUE(HasColour(img, 10, 40, 0x0000FF)); // the weight button in state 1
        EXPECT_TRUE(HasColour(img, 95, 46, 0x00FF00)); // the lit meter segment
    });
    // Full-size pictures to look at, when asked for.
    const QString previewDir = qEnvironmentVariable("QUORVEL_PAINTER_PNG_DIR");
    if (!previewDir.isEmpty()) {
        RenderTransferScene(1600, 900).image.save(previewDir + "/large_transfer_graph.png");
        RenderBandAndImpedanceScene(1000, 500).save(previewDir + "/large_band_impedance.png");
        RenderSpectrumScene(1000, 500, 32768).save(previewDir + "/large_spectrum.png");
        RenderScaleStripScene(1000, 20).save(previewDir + "/large_scale_strip.png");
    }
}

TEST_F(PaintersTest, ACurvePainterWaitsForPaintLogAtMostAFrame) {
    // "PaintLog" held by another thread: the painter leaves the curve out of this frame instead
    // of freezing the window until the holder lets go.
    platform::Event taken(platform::EventReset::Manual, false);
    platform::Event letGo(platform::EventReset::Manual, false);
    std::thread holder([&] {
        if (!platform::WaitForSingle(PaintLogMutex(), 5000).Acquired()) return;
        taken.Set();
        platform::WaitForSingle(letGo, 120000);
        PaintLogMutex().Release();
    });
    ASSERT_TRUE(platform::WaitForSingle(taken, 5000).Acquired());
    QImage image = NewImage(kW, kH);
    QPainter painter(&image);
    TCanvas canvas(painter);
    CurveArgs a = sceneCurveArgs();
    a.valueMode = 1;
    CursorReadout r;
    const auto start = std::chrono::steady_clock::now();
    DrawTraceCurve(canvas, FlatCurve(-6, 0.2), a, TestHeader(), r);
    const auto waited = std::chrono::steady_clock::now() - start;
    painter.end();
    letGo.Set();
    holder.join();
    // A frame's wait; the bound is far above it so that a loaded machine passes.
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_FALSE(HasColour(image, sceneX(1000), sceneY(-6), kCurve));
}

} // namespace
} // namespace quorvel
