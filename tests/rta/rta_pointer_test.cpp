// The live analyser's cursor and pointer arithmetic: the cursor under a press, the impulse cursor
// and delay marker after a new delay or block length, the band and phase steps, the level drag,
// the zoom band, THD and the calibration EQ.

#include "rta/rta_pointer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvel::test {
namespace {

TEST(RTACursor, ImpulseCursorStaysInsideTheShownHalfBlock) {
    const std::pair<int, int> cases[] = {{0, 1},       {-5, 1},      {1, 1},
                                         {4095, 4095}, {4096, 4095}, {1 << 20, 4095}};
    for (const auto& [pos, clamped] : cases)
        EXPECT_EQ(ClampImpulseCursor(pos, 8192), clamped) << pos;
}

TEST(RTACursor, DelayAndBlockLengthMoveCursorAndMarkerTogether) {
    // The delay from 100 to 150 moves a cursor at 3000 to 2950; doubling the block then adds
    // 2048 to cursor and marker alike.
    RTACursor c;
    c.pos = 3000;
    c.marker = 2500;
    MoveCursorWithDelay(c, 100, 150, 8192, 8192);
    EXPECT_EQ(c.pos, 2950);
    EXPECT_EQ(c.marker, 2450);
    MoveCursorWithDelay(c, 150, 150, 16384, 8192);
    EXPECT_EQ(c.pos, 2950 + 2048);
    EXPECT_EQ(c.marker, 2450 + 2048);
    // Back to the shorter block: the distance between them is kept.
    MoveCursorWithDelay(c, 150, 150, 8192, 16384);
    EXPECT_EQ(c.pos - c.marker, 500);
    // An unset marker stays unset; a cursor past the new half block is held inside it.
    RTACursor d;
    d.pos = 8000;
    MoveCursorWithDelay(d, 0, 0, 8192, 16384);
    EXPECT_EQ(d.marker, -1);
    EXPECT_EQ(d.pos, 4095);
}

TEST(RTACursor, FrequencyUnderThePointer) {
    // A log axis of 600 pixels over 20 Hz .. 20 kHz: s = 600 / ln(1000).
    const double s = 600.0 / std::log(1000.0);
    for (double x : {0.0, 1.0, 300.0, 599.0}) {
        const double expected = 20.0 * std::pow(1000.0, x / 600.0);
        EXPECT_NEAR(CursorFrequencyAt(x, s, 20.0, true), expected, 1e-9 * expected) << x;
    }
    EXPECT_NEAR(CursorFrequencyAt(300.0, s, 20.0, true), std::sqrt(20.0 * 20000.0), 1e-6);
    // Linear: 0.5 pixels per Hz from 100 Hz.
    EXPECT_DOUBLE_EQ(CursorFrequencyAt(200.0, 0.5, 100.0, false), 500.0);
    EXPECT_DOUBLE_EQ(CursorFrequencyAt(200.0, 0.0, 100.0, true), -1.0);
}

TEST(RTACursor, BandCursorWrapsAndPhaseRotationCycles) {
    EXPECT_EQ(StepBandCursor(31, 32, +1), 1);
    EXPECT_EQ(StepBandCursor(1, 32, -1), 31);
    EXPECT_EQ(StepBandCursor(0, 32, +1), 17);
    EXPECT_EQ(StepBandCursor(0, 10, -1), 4);
    std::vector<int> up, down;
    for (int r = -4, k = 0; k < 9; ++k)
        up.push_back(r = RotatePhase(r, +1));
    for (int r = 4, k = 0; k < 9; ++k)
        down.push_back(r = RotatePhase(r, -1));
    EXPECT_EQ(up, (std::vector<int>{-3, -2, -1, 0, 1, 2, 3, -4, -3}));
    EXPECT_EQ(down, (std::vector<int>{3, 2, 1, 0, -1, -2, -3, 4, 3}));
}

TEST(RTAPointerDrag, LevelDragByHalfTheHeight) {
    // 400 pixels, 100 dB: half the height up is +50 dB (100 dB in the transfer mode).
    EXPECT_EQ(LevelDragOffset(300, 100, 400, 100.0, false, 0.0), 50);
    EXPECT_EQ(LevelDragOffset(300, 100, 400, 100.0, true, 0.0), 100);
    EXPECT_EQ(LevelDragOffset(100, 300, 400, 100.0, false, 7.0), -43);
    EXPECT_FALSE(LevelDragOffset(300, 0, 400, 100.0, false, 0.0));
    EXPECT_FALSE(LevelDragOffset(300, 400, 400, 100.0, false, 0.0));
    EXPECT_FALSE(LevelDragOffset(-1, 100, 400, 100.0, false, 0.0));
}

TEST(RTAPointerDrag, SidePanelDrags) {
    // A 500-pixel graph from 0 dB down 150 dB.
    struct LevelCase {
        double b;
        std::optional<std::int32_t> limit;
    };
    const LevelCase levels[] = {
        {0.0, std::nullopt}, {-4.0, std::nullopt}, {50.0, -30},  {100.0, -30},  {200.0, -60},
        {329.0, -99},        {330.0, -99},         {331.0, -99}, {334.0, -300}, {900.0, -300}};
    for (const LevelCase& c : levels)
        EXPECT_EQ(LevelLimitFromDrag(c.b, 500.0, 0.0, 150.0), c.limit) << c.b;
    // A coherence span of 200 pixels for the range 1: 90 percent at the top, never 100.
    struct CoherenceCase {
        double c;
        std::optional<std::int32_t> percent;
    };
    const CoherenceCase coherence[] = {{0.0, std::nullopt}, {1.0, 90},  {40.0, 80},
                                       {100.0, 50},         {199.0, 0}, {400.0, 0}};
    for (const CoherenceCase& c : coherence)
        EXPECT_EQ(CoherencePercentFromDrag(c.c, 200.0, 1.0), c.percent) << c.c;
    EXPECT_FALSE(CoherencePercentFromDrag(10.0, 200.0, 0.0));
    EXPECT_FALSE(CoherencePercentFromDrag(10.0, 0.5, 1.0));
    // The split box: dropped at 5 % of the height it stops at 10 %.
    EXPECT_DOUBLE_EQ(SplitFractionAt(20.0, 400.0), 0.1);
    EXPECT_DOUBLE_EQ(SplitFractionAt(200.0, 400.0), 0.5);
    EXPECT_DOUBLE_EQ(SplitFractionAt(390.0, 400.0), 0.9);
}

TEST(RTAPointerDrag, ZoomBandMapsToFrequencies) {
    // 200 pixels per decade from 20 Hz.
    const double ppd = 200.0;
    for (int x : {0, 100, 200, 450})
        EXPECT_NEAR(ZoomBandFrequency(x, ppd, 20.0, true), 20.0 * std::pow(10.0, x / ppd), 1e-9);
    const auto r = ZoomBandRange(400, 200, 600, ppd, 20.0, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->low, 200.0);
    EXPECT_EQ(r->high, 2000.0);
    // Five pixels or less, or a tenth of the width or less: no new range.
    EXPECT_FALSE(ZoomBandRange(100, 105, 600, ppd, 20.0, true));
    EXPECT_FALSE(ZoomBandRange(100, 160, 600, ppd, 20.0, true));
    EXPECT_TRUE(ZoomBandRange(100, 161, 600, ppd, 20.0, true));
    const auto lin = ZoomBandRange(100, 300, 600, 0.5, 100.0, false);
    ASSERT_TRUE(lin);
    EXPECT_EQ(lin->low, 300.0);
    EXPECT_EQ(lin->high, 700.0);
}

// A spectrum on a 10 Hz grid with given components at grid points (linear peak magnitudes).
std::vector<TTracePoint> Spectrum(std::initializer_list<std::pair<double, double>> parts) {
    std::vector<TTracePoint> p;
    for (int k = 1; k <= 2400; ++k)
        p.push_back(TTracePoint{k * 10.0, 0.0, 0.0});
    for (const auto& [f, m] : parts)
        p[static_cast<std::size_t>(std::lround(f / 10.0)) - 1].mag = m;
    return p;
}

TEST(RTATHD, OnePercentSecondHarmonicReadsOnePercent) {
    const auto p = Spectrum({{1000.0, 0.5}, {2000.0, 0.005}});
    const THDResult r = CalculateTHD(p, 1000.0, 48000.0, 5);
    EXPECT_NEAR(r.percent, 100.0 * std::sqrt(1e-4 / (1.0 + 1e-4)), 1e-9);
    EXPECT_NEAR(r.percent, 1.0, 1e-3);
    ASSERT_EQ(r.ratios.size(), 5u);
    EXPECT_NEAR(r.ratios[0], 0.01, 1e-12);
    EXPECT_EQ(r.ratios[1], 0.0);
}

TEST(RTATHD, SplitComponentsAndHarmonicsAboveHalfTheRate) {
    // The fundamental split over two grid points counts as their root sum of squares; the
    // third harmonic lies above fs/2 and adds nothing.
    const double a = 0.3, b = 0.4;
    const auto p = Spectrum({{990.0, a}, {1000.0, b}, {1990.0, 0.01}, {2990.0, 0.5}});
    const THDResult r = CalculateTHD(p, 995.0, 5000.0, 3);
    EXPECT_NEAR(r.fundamental, 0.5, 1e-12);
    ASSERT_EQ(r.ratios.size(), 3u);
    EXPECT_NEAR(r.ratios[0], 0.02, 1e-12);
    EXPECT_EQ(r.ratios[1], -1.0);
    EXPECT_EQ(r.ratios[2], -1.0);
    EXPECT_NEAR(r.percent, 100.0 * std::sqrt(4e-4 / (1.0 + 4e-4)), 1e-9);
}

TEST(RTACalibration, CorrectionsAgainstTheFirstBandFrom990Hz) {
    // Ten bands: the 1 kHz band at 0.5 and another at 0.25 gets +6.02 dB; level 0 keeps its value.
    const std::vector<double> centres = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    const std::vector<double> levels = {0.5, 0.25, 0.5, 0.0, 1.0, 0.5, 0.5, 0.5, 0.5, 0.5};
    const auto c = CalibrationCorrections(centres, levels);
    ASSERT_TRUE(c);
    EXPECT_NEAR(*(*c)[1], 20.0 * std::log10(2.0), 1e-12);
    EXPECT_NEAR(*(*c)[4], -20.0 * std::log10(2.0), 1e-12);
    EXPECT_EQ(*(*c)[5], 0.0);
    EXPECT_FALSE((*c)[3]);
    // No band reaches 990 Hz, or the reference has no level: refused.
    EXPECT_FALSE(
        CalibrationCorrections(std::vector<double>{100, 500, 980}, std::vector<double>{1, 1, 1}));
    EXPECT_FALSE(CalibrationCorrections(centres, std::vector<double>(10, 0.0)));
}

} // namespace
} // namespace quorvel::test
