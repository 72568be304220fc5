// The coordinate arithmetic of the frequency graphs against closed forms
// (tests/oracles/graph_axes.py) and the worked examples of the grid and scale strips.

#include "graphics/display_elements.h"
#include "graphics/graph_axes.h"
#include "graphics/info_header.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Returns the rows of one kind with the kind and its blank cut off. The blank is part of the
// match, so a kind that merely begins with the same letters is not picked up.
std::vector<std::string> oracleLines(const std::string& kind) {
    std::istringstream in(
        test::readFile(std::string(QUORVEL_TEST_DIR) + "/data/graphics/graph_axes_cases.txt"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    return out;
}

TEST(GraphAxes, LogarithmicAxisMatchesClosedForm) {
    const auto cases = oracleLines("logx");
    ASSERT_GT(cases.size(), 20u);
    for (const std::string& c : cases) {
        std::istringstream in(c);
        double fStart, fEnd, width, f;
        int x;
        in >> fStart >> fEnd >> width >> f >> x;
        // The scale is pixels per unit of natural logarithm, so the axis start has to be passed as
        // a natural logarithm as well. CurveAxis derives both from the plain frequencies and must
        // land on the same pixel.
        const double s = LogFrequencyScale(width, fStart, fEnd);
        EXPECT_EQ(LogAxisX(f, std::log(fStart), s), x) << c;
        EXPECT_EQ(CurveAxis(true, fStart, fEnd, width).X(f), x) << c;
    }
}

TEST(GraphAxes, LinearAndValueAxesMatchClosedForms) {
    for (const std::string& c : oracleLines("linx")) {
        std::istringstream in(c);
        double fStart, fEnd, width, f;
        int x;
        in >> fStart >> fEnd >> width >> f >> x;
        // The start frequency is rounded to a whole number for the origin, but the scale is
        // computed from the unrounded one.
        EXPECT_EQ(LinearAxisX(f, std::nearbyint(fStart), LinearFrequencyScale(width, fStart, fEnd)),
                  x)
            << c;
    }
    for (const std::string& c : oracleLines("valy")) {
        std::istringstream in(c);
        double h, vmin, vmax, v;
        int y;
        in >> h >> vmin >> vmax >> v >> y;
        // The last argument is pixels per unit of value, here the height divided by the value
        // range.
        EXPECT_EQ(ValueAxisY(v, h, vmin, h / (vmax - vmin)), y) << c;
    }
}

TEST(GraphAxes, WorkedExampleOfTheGrid) {
    const double s = LogFrequencyScale(1000, 20, 20000);
    // 1000 / ln(20000/20) = 1000 / 6.908 = 144.76. The 1 kHz line then falls at ln(50) · 144.76 =
    // 566.3, drawn at 566.
    EXPECT_NEAR(s, 144.76, 0.005);
    EXPECT_NEAR(s * std::log(10.0), 333.3, 0.05); // pixels per decade
    EXPECT_EQ(LogAxisX(1000, std::log(20.0), s), 566);
    EXPECT_EQ(DecadeGridLines(s).size(), 30u); // the standard set below 300
    // The limit itself already selects the dense set: a scale of exactly 300 gives 42 lines.
    EXPECT_EQ(DecadeGridLines(300).size(), 42u);
    // The dense set: majors at the decades only, no 15 Hz or 15 kHz line.
    for (const GridLineSpec& line : DecadeGridLines(300)) {
        const double decade = std::log10(line.frequency);
        EXPECT_EQ(line.major, decade == std::floor(decade)) << line.frequency;
        EXPECT_NE(line.frequency, 15.0);
        EXPECT_NE(line.frequency, 15000.0);
    }
    // Nothing fits a 32-bit integer beyond its range.
    EXPECT_THROW(RoundPixel(3e9), std::range_error);
    // NaN compares false with any bound, so a plain range check would let it through to the
    // integer conversion. Exact halves go to the even neighbour, as the next two lines show.
    EXPECT_THROW(RoundPixel(std::nan("")), std::range_error);
    EXPECT_EQ(RoundPixel(2.5), 2);
    EXPECT_EQ(RoundPixel(-3.5), -4);
    // Empty ranges give no scale (and so no division by zero later).
    EXPECT_EQ(LogFrequencyScale(1000, 20, 20), 0.0);
    // A start at 0 Hz has no logarithm, and the reversed range below would give a negative scale.
    // Both count as empty.
    EXPECT_EQ(LogFrequencyScale(1000, 0, 20), 0.0);
    EXPECT_EQ(LinearFrequencyScale(1000, 30, 20), 0.0);
}

TEST(GraphAxes, LinearStepsAndBandSetsMatchClosedForms) {
    for (const std::string& c : oracleLines("linstep")) {
        std::istringstream in(c);
        double fStart, fEnd;
        int step, halvings;
        in >> fStart >> fEnd >> step >> halvings;
        std::vector<double> expected;
        // The rest of the row is a list of varying length; reading stops when no further number
        // can be extracted.
        for (double f; in >> f;)
            expected.push_back(f);
        // Preset to −1 so that a call which does not write the count is noticed.
        std::int32_t h = -1;
        EXPECT_EQ(LinearGridStep(fStart, fEnd, &h), step) << c;
        EXPECT_EQ(h, halvings) << c;
        EXPECT_EQ(LinearGridFrequencies(fStart, fEnd), expected) << c;
    }
    for (const std::string& c : oracleLines("band")) {
        std::istringstream in(c);
        int mode;
        std::string kind;
        in >> mode >> kind;
        std::vector<double> expected;
        for (double f; in >> f;)
            expected.push_back(f);
        const auto got = BandGridFrequencies(mode, kind == "centres");
        // The sizes must agree before the loop indexes both lists together.
        ASSERT_EQ(got.size(), expected.size()) << c;
        // The tolerance is relative, since band frequencies span several powers of ten and a fixed
        // one would be too loose at the low end or too tight at the high end.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-9 * expected[i]) << c << " #" << i;
    }
    // Any band mode other than 0 and 1 is a third-octave grid.
    EXPECT_EQ(BandGridFrequencies(7, true), BandGridFrequencies(2, true));
}

TEST(GraphAxes, ValueGridOffsetsAndSteps) {
    // Values start at vmin − offset and advance by the step, stopping short of vmax. With −45 to
    // 15 and step 10, alignment gives offset −5, so the lines run from −40 to 10 and hit 0.
    // Without it they run from −45 to 5, and 15 is left out because it is the upper edge.
    struct Case {
        double vmin, vmax;
        int step;
        bool align;
        double offset;
        std::vector<double> values;
    } cases[] = {
        {-45, 15, 10, true, -5, {-40, -30, -20, -10, 0, 10}},
        {-45, 15, 10, false, 0, {-45, -35, -25, -15, -5, 5}},
        {-40, 20, 10, true, 0, {-40, -30, -20, -10, 0, 10}},
        {10, 40, 10, true, 0, {10, 20, 30}}, // does not span 0
    };
    for (const Case& c : cases) {
        const double offset = ValueGridOffset(c.vmin, c.vmax, c.step, c.align);
        EXPECT_EQ(offset, c.offset) << c.vmin;
        // The offset comes from ValueGridOffset, so this checks the two functions as a pair. The
        // pixel rows are then compared with ValueAxisY, which keeps the grid on the same scale as
        // the curves.
        const ValueGrid grid = MakeValueGrid(600, 600, c.vmin, c.vmax, c.step, offset);
        EXPECT_EQ(grid.values, c.values) << c.vmin << " " << c.align;
        for (std::size_t i = 0; i < grid.lines.size(); ++i)
            EXPECT_EQ(grid.lines[i],
                      ValueAxisY(grid.values[i], 600, c.vmin, 600 / (c.vmax - c.vmin)));
    }
    // A step of zero or less would never reach the top of the range, so 2 takes its place; 1 is a
    // valid step and is kept.
    EXPECT_EQ(EffectiveGridStep(0), 2);
    EXPECT_EQ(EffectiveGridStep(-3), 2);
    EXPECT_EQ(EffectiveGridStep(1), 1);
    // No division for an empty value range.
    EXPECT_TRUE(MakeValueGrid(600, 600, 10, 10, 10, 0).lines.empty());
    EXPECT_TRUE(MakeValueGrid(600, 600, 20, 10, 10, 0).lines.empty());
}

TEST(GraphAxes, ValueModesAndTheirLabels) {
    // The bytes C2 B0 in the expected labels are the degree sign in UTF-8.
    struct Case {
        int mode;
        double divisor;
        std::string labelAtTop;
        std::string labelAtMiddle;
    } cases[] = {
        {0, 2 * M_PI, "", ""},
        {1, 2 * M_PI, "180\xC2\xB0", "0\xC2\xB0"},
        {2, 2 * M_PI, "360\xC2\xB0", "180\xC2\xB0"},
        {3, 10, "0.5ms", "0.0ms"},
        {7, 1000, "8.0ms", "0.0ms"},
        {9, 0.5, "32.0ms", "0.0ms"},
        {20, 1.0, "", ""},
        {21, 1.0, "", ""},
        {11, 2 * M_PI, "180\xC2\xB0", "0\xC2\xB0"}, // the full phase view
        {55, 1.0, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(SecondScaleDivisor(c.mode), c.divisor) << c.mode;
        // The sign of the mode does not affect the divisor, but a negative mode has no right-hand
        // label, as the last check of the loop shows.
        EXPECT_DOUBLE_EQ(SecondScaleDivisor(-c.mode), c.divisor) << c.mode;
        EXPECT_EQ(RightHandValueLabel(c.mode, 1.0), c.labelAtTop) << c.mode;
        EXPECT_EQ(RightHandValueLabel(c.mode, 0.5), c.labelAtMiddle) << c.mode;
        EXPECT_EQ(RightHandValueLabel(-c.mode, 1.0), "") << c.mode;
    }
    // The fraction runs from minus the half range at 0.0 to plus the half range at 1.0. Mode 4 has
    // a half range of 0.001 s, checked below, hence −1.0ms here.
    EXPECT_EQ(RightHandValueLabel(4, 0.0), "-1.0ms");
    // One blank is put in front whatever the length; the text is not padded to a fixed width, so "
    // -6" has three characters.
    EXPECT_EQ(LeftValueLabel(-40), " -40");
    EXPECT_EQ(LeftValueLabel(100), " 100");
    EXPECT_EQ(LeftValueLabel(-5.5), " -6"); // no decimals, halves away from zero
    EXPECT_DOUBLE_EQ(SecondQuantityHalfRange(4), 0.001);
    EXPECT_DOUBLE_EQ(SecondQuantityHalfRange(-1), 180.0);
    // The full phase view draws the phase, not a level.
    EXPECT_TRUE(IsPhaseValueMode(kFullPhaseValueMode));
    EXPECT_DOUBLE_EQ(SecondQuantityHalfRange(kFullPhaseValueMode), 180.0);
    EXPECT_FALSE(IsGroupDelayValueMode(kFullPhaseValueMode));
}

TEST(GraphAxes, PhaseAxisLabelsEvery45Degrees) {
    struct Case {
        double halfRange;
        std::vector<std::string> texts;
    } cases[] = {
        {180.0, {"180", "135", "90", "45", "0", "-45", "-90", "-135", "-180"}},
        // The impedance phase: a passive device stays within +-90 degrees.
        {90.0, {"90", "45", "0", "-45", "-90"}},
    };
    for (const Case& c : cases) {
        // Two half ranges divided by 45 plus one give the count: 9 labels for 180 degrees, 5 for
        // 90. The position runs opposite to the fraction of RightHandValueLabel: here 0 belongs to
        // the largest value, there 1 does.
        const std::vector<AxisLabel> labels = PhaseAxisLabels(c.halfRange);
        ASSERT_EQ(labels.size(), c.texts.size()) << c.halfRange;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(labels[i].text, c.texts[i] + "\xC2\xB0");
            // Evenly from the top (p = 0) to the bottom (p = 1), 0 degrees in the middle.
            EXPECT_DOUBLE_EQ(labels[i].p, static_cast<double>(i) / (labels.size() - 1));
        }
    }
}

TEST(GraphAxes, PhaseWrapsWithAsManyTurnsAsNeeded) {
    // 1000 needs three turns (1000 − 1080 = −80), and a million degrees needs 2778, so a single
    // correction of 360 is not enough. Both ends of the range are kept: 180 stays 180 and −180
    // stays −180, although they are the same angle.
    struct Case {
        double in, lo, out;
    } cases[] = {{200, -180, -160},
                 {215, -180, -145},
                 {1000, -180, -80},
                 {-900, -180, -180},
                 {-1e6, -180, -1e6 + 2778 * 360.0},
                 {35, -180, 35},
                 {-90, -225, -90},
                 {180, -180, 180},
                 {-180, -180, -180}};
    for (const Case& c : cases) {
        const double v = WrapDegrees(c.in, c.lo);
        EXPECT_NEAR(v, c.out, 1e-6) << c.in;
        EXPECT_GE(v, c.lo);
        EXPECT_LE(v, c.lo + 360.0);
    }
}

TEST(GraphAxes, PinkSlopeLinesFallThreeUnitsPerOctave) {
    // 20 Hz to 20 kHz: about 9.97 octaves, ±14.9 units about each grid line.
    const double k = 600.0 / 60.0;
    // `k` is pixels per unit of value, 600 pixels over 60 units, so the lines are 10 units or 100
    // pixels apart.
    const auto lines = PinkSlopeLines(1000, 600, 20, 20000, 10 * k, 0, k);
    ASSERT_FALSE(lines.empty());
    const double half = std::log2(1000.0) / 2.0 * 3.0;
    EXPECT_NEAR(half, 14.95, 0.01);
    int visible = 0;
    for (const PinkSlopeLine& l : lines) {
        if (l.y0 >= 600 || l.x1 != 999) continue; // starts below the graph or leaves its bottom
        ++visible;
        EXPECT_GE(l.x0, 0);
        EXPECT_LT(l.x0, 1000);
        EXPECT_GT(l.y1, l.y0); // falling to the right
        // Screen rows grow downwards, so a falling line has a positive slope: 29.9 units · 10 /
        // 1000 columns = 0.299. The tolerance covers the rounding of the end points to whole
        // pixels.
        const double slope = static_cast<double>(l.y1 - l.y0) / (l.x1 - l.x0);
        EXPECT_NEAR(slope, 2 * half * k / 1000, 0.02);
    }
    // Keeps the loop from passing merely because its filter skipped nearly all the lines.
    EXPECT_GE(visible, 3);
}

TEST(GraphAxes, ScaleStripLabelSets) {
    // Logarithmic decade strip 20 Hz to 20 kHz: "15" and "20" are not above fStart.
    const auto decade = FrequencyStripLabels(0, 1000, 1, 3, false, 20, 20000, 1);
    ASSERT_FALSE(decade.empty());
    EXPECT_EQ(decade.front().text, "30");
    // The strip spans three decades in 1000 pixels, so 30 Hz lies at log10(1.5) · 333.3 = 58.7.
    EXPECT_NEAR(decade.front().x, std::log10(30.0 / 20.0) * 1000 / 3.0, 1e-9);
    EXPECT_EQ(decade.back().text, "20k"); // at fEnd: on the right edge
    // Linear 20 Hz to 1020 Hz: four halvings, one decimal.
    const auto linear = FrequencyStripLabels(5, 1000, 1, 3, false, 20, 1020, 0);
    ASSERT_EQ(linear.size(), 8u);
    EXPECT_EQ(linear.front().text, "125.0Hz");
    // 1000 Hz over 1000 pixels is one pixel per hertz, so 125 Hz lies 105 pixels from the start.
    // The first argument, 5, is the left origin added to it.
    EXPECT_NEAR(linear.front().x, 5 + 105.0, 1e-9);
    EXPECT_EQ(linear.back().text, "1,000.0Hz");
    // Sets by view type and band mode.
    struct Case {
        int type, bandMode;
        bool flag;
        std::size_t count;
        std::string first;
    } cases[] = {{1, 0, false, 10, "32"}, {2, 1, false, 16, "16"}, {7, 2, false, 32, "16"},
                 {1, 3, false, 20, "15"}, {3, 2, false, 10, "32"}, {4, 0, false, 16, "16"},
                 {5, 0, false, 32, "16"}, {8, 2, false, 0, ""},    {8, 2, true, 32, "16"},
                 {1, 4, false, 0, ""},    {9, 2, false, 0, ""},    {6, 2, false, 0, ""}};
    for (const Case& c : cases) {
        const auto set = ScaleStripLabels(c.type, c.bandMode, c.flag);
        EXPECT_EQ(set.size(), c.count) << c.type << "/" << c.bandMode;
        if (!set.empty()) {
            EXPECT_EQ(set.front().text, c.first);
        }
    }
    // Some labels show a rounded name while the line sits at another frequency, so the position
    // must be taken from `frequency` and not parsed from the text.
    for (const ScaleLabel& l : ScaleStripLabels(5, 0, false)) {
        if (l.text == "32") {
            EXPECT_EQ(l.frequency, 31.75);
        }
        if (l.text == "6.3k") {
            EXPECT_EQ(l.frequency, 6200.0);
        }
    }
    // Time labels: 48000 samples at 48 kHz, a step of 41.7 ms.
    const auto times = TimeStripLabels(1200, 48000, 48000);
    ASSERT_EQ(times.size(), 11u);
    // Five steps of 1/24 s on each side of zero give 208.3 ms, and index 5 is the centre. A tenth
    // of the samples gives 20.83 ms with two decimals, ten times as many gives 2.08 in seconds,
    // and a sample rate of 0 gives no labels.
    EXPECT_EQ(times.front().text, "-208.3ms");
    EXPECT_EQ(times[5].text, "0.0ms");
    EXPECT_EQ(times.back().text, "208.3ms");
    EXPECT_DOUBLE_EQ(times.front().x, 100.0);
    EXPECT_TRUE(TimeStripLabels(1200, 48000, 0).empty());
    EXPECT_EQ(TimeStripLabels(1200, 4800, 48000)[0].text, "-20.83ms");
    EXPECT_EQ(TimeStripLabels(1200, 480000, 48000)[10].text, "2.08s");
}

TEST(DisplayElements, ColourBlendsAndGradients) {
    EXPECT_EQ(BlendColors(0x000000, 0xFFFFFF, 0.5), 0x808080u); // 127.5 rounds to even 128
    // The fraction is the weight of the second colour: the high byte is 0.25 · 255 = 63.75,
    // rounded to 0x40, and the low byte 191.25, rounded to 0xBF.
    EXPECT_EQ(BlendColors(0x0000FF, 0xFF0000, 0.25), 0x4000BFu);
    EXPECT_THROW(BlendColors(0x000000, 0xFFFFFF, 1.5), std::out_of_range);
    const std::uint32_t one[] = {0x123456};
    // A gradient needs two colours to interpolate; a single one gives 0, not that colour. Unlike
    // BlendColors, which throws, the gradient accepts a position below 0 and returns its first
    // colour.
    EXPECT_EQ(GradientColorAt(one, 0.3), 0u);
    const std::uint32_t three[] = {0x0000FF, 0x00FF00, 0xFF0000};
    EXPECT_EQ(GradientColorAt(three, 0.5), 0x00FF00u);
    EXPECT_EQ(GradientColorAt(three, -0.1), 0x0000FFu);
    EXPECT_EQ(GradientColorAt(three, 1.0), 0xFF0000u);
    // Three colours form two equal segments, so 0.25 of the whole is the middle of the first.
    EXPECT_EQ(GradientColorAt(three, 0.25), BlendColors(0x0000FF, 0x00FF00, 0.5));
}

TEST(DisplayElements, BandsAndMeterSegments) {
    BandColumns columns{};
    // The edges themselves are not part of the band: 10 and 11 have no column between them, while
    // 20 and 10, accepted in either order, leave 11 to 19.
    EXPECT_FALSE(TranslucentBandColumns(10, 11, 128, 1000, columns));
    EXPECT_FALSE(TranslucentBandColumns(10, 20, 0, 1000, columns));
    ASSERT_TRUE(TranslucentBandColumns(20, 10, 128, 1000, columns));
    EXPECT_EQ(columns.left + 1, 11);
    EXPECT_EQ(columns.right - 1, 19);
    ASSERT_TRUE(TranslucentBandColumns(-5, 2000, 128, 640, columns));
    EXPECT_EQ(columns.left, 0);
    EXPECT_EQ(columns.right, 640);

    // With a last argument of 2 the second frequency is the centre and the other edge is its
    // mirror on the logarithmic axis, 1000² / 500 = 2000. With 1 it is the edge itself, and the
    // centre is the geometric mean √(500 · 2000) = 1000.
    const BandRange two = ComputeBandRange(500, 1000, 20, 2);
    EXPECT_DOUBLE_EQ(two.otherEdge, 2000.0);
    EXPECT_DOUBLE_EQ(two.centre, 1000.0);
    EXPECT_DOUBLE_EQ(two.bandwidth, 1500.0);
    EXPECT_TRUE(two.draw);
    const BandRange one = ComputeBandRange(500, 2000, 20, 1);
    EXPECT_DOUBLE_EQ(one.centre, 1000.0);
    const BandRange low = ComputeBandRange(500, 2000, 4, 1);
    EXPECT_FALSE(low.draw);
    // When nothing is to be drawn, the centre falls back to the first frequency and the width to
    // 0.
    EXPECT_EQ(low.centre, 500.0);
    EXPECT_EQ(low.bandwidth, 0.0);
    EXPECT_FALSE(ComputeBandRange(500, 501, 20, 1).draw); // within 2 Hz
    EXPECT_EQ(BandRangeX(10, 20, 100), 0);
    // ln(40/20) · 100 = 69.3. A frequency below the start is held at column 0, as the line above
    // shows.
    EXPECT_EQ(BandRangeX(40, 20, 100), 69);

    // 10^(−6/20) = 0.50119, an amplitude ratio. A threshold of 0 would have a logarithm of minus
    // infinity and is reported as −100 instead.
    const double t = VuThresholdFromDb(-6);
    EXPECT_NEAR(t, 0.50119, 1e-5);
    EXPECT_TRUE(0.502 > t);
    EXPECT_FALSE(0.501 > t);
    EXPECT_EQ(VuDbFromThreshold(t), -6.0);
    EXPECT_EQ(VuDbFromThreshold(0), -100.0);
    // The states cycle 1, 2, 3 and back to 1; 0 also leads into the cycle at 1.
    EXPECT_EQ(NextWeightState(3), 1);
    EXPECT_EQ(NextWeightState(0), 1);
    EXPECT_EQ(NextWeightState(1), 2);
}

TEST(InfoHeader, RepaintsOnlyAfterAChange) {
    TInfoHeader header(0x202020, 0xFFFFFF);
    TBitmap32 bitmap;
    bitmap.SetSize(300, 10);
    EXPECT_EQ(header.GetLeftColumnWidth(), 100); // before the first paint
    EXPECT_TRUE(header.PaintTo(&bitmap));
    // Painting sets the bitmap to the header's own height, whatever height it had before.
    EXPECT_EQ(bitmap.Height(), TInfoHeader::kHeight);
    EXPECT_FALSE(header.PaintTo(&bitmap));
    EXPECT_FALSE(header.PaintTo(nullptr));

    // A marker colour the header does not use, so a pixel that still has it shows that nothing was
    // painted.
    bitmap.Clear(0xFFFF00FFu);
    // The steps share one header and depend on their order: "same title" needs the title set just
    // before it, and the first clear must run while the left column is still empty. The flag alone
    // counts as a change for the right bottom text but not for the bottom text.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool repaints;
    } steps[] = {
        {"title", [&] { header.SetTitle("FFT"); }, true},
        {"same title", [&] { header.SetTitle("FFT"); }, false},
        {"bottom", [&] { header.SetBottomText("b", true); }, true},
        {"bottom flag only", [&] { header.SetBottomText("b", false); }, false},
        {"right bottom flag", [&] { header.SetRightBottomText("", true); }, true},
        {"marker colours", [&] { header.SetMarkerColors(0xFF, 0xFF00, true); }, false},
        {"clear empty left column", [&] { header.ClearLeftColumn(); }, false},
        {"left top", [&] { header.SetLeftTopText("L"); }, true},
        {"clear left column", [&] { header.ClearLeftColumn(); }, true},
        {"invalidate", [&] { header.Invalidate(); }, true},
    };
    for (const Step& s : steps) {
        s.change();
        // Has to be read before PaintTo, since a successful paint resets the changed state.
        EXPECT_EQ(header.Changed(), s.repaints) << s.what;
        const TColor32 before = bitmap.ReadPixel(5, 5);
        EXPECT_EQ(header.PaintTo(&bitmap), s.repaints) << s.what;
        if (!s.repaints) {
            EXPECT_EQ(bitmap.ReadPixel(5, 5), before) << s.what;
        }
        bitmap.Clear(0xFFFF00FFu);
    }
}

} // namespace
} // namespace quorvel
