// The live analyser's geometry: mode set-up, start mode, split layout, cursor start, bands.

#include "live/live_analyser_data.h"
#include "rta/rta_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::test {
namespace {

TEST(RTAModes, StoredModeToStart) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4},  {5, 5}, {6, 2},
                                         {7, 2}, {8, 8}, {0, 2}, {-1, 2}, {66, 2}};
    for (const auto& [stored, started] : cases)
        EXPECT_EQ(StartModeFor(stored), started) << stored;
}

TEST(RTAModes, SetUpTableRows) {
    EXPECT_EQ(ModeSetupFor(kModeTransfer).dataType, 8);
    EXPECT_EQ(ModeSetupFor(kModeTransfer).layout, 2);
    EXPECT_EQ(ModeSetupFor(kModeRta10).stripScale, 0);
    EXPECT_EQ(ModeSetupFor(kModeRta15).stripScale, 1);
    EXPECT_EQ(ModeSetupFor(kModeRta32).stripScale, 2);
    EXPECT_EQ(ModeSetupFor(kModeImpedance).headerText, 890);
    EXPECT_EQ(ModeSetupFor(kModeImpulse).markerKind, 2);
    EXPECT_EQ(ModeSetupFor(99).mode, kModeTransfer);
}

TEST(RTAModes, CursorStartsAtTheGeometricCentreOfTheRange) {
    EXPECT_NEAR(CursorStartFrequency(20.0, 20000.0), std::sqrt(20.0 * 20000.0), 1e-9);
    EXPECT_NEAR(CursorStartFrequency(100.0, 10000.0), 1000.0, 1e-9);
    EXPECT_DOUBLE_EQ(CursorStartFrequency(0.0, 10000.0), 1000.0);
}

TEST(RTALayout, SplitByModeAndView) {
    struct Case {
        int mode;
        ViewFlags view;
        double fraction;
        bool visible;
        int top, upper, lower, coherence;
    };
    const Case cases[] = {
        {kModeTransfer, {}, 0.5, true, 488, 488, 488, 488},
        {kModeTransfer, {}, 0.05, true, 488, 488, 488, 488}, // out of range: 0.5
        {kModeTransfer, {}, 0.25, true, 238, 238, 738, 238},
        {kModeTransfer, {true, false}, 0.5, false, 0, 1000, 0, 500},
        {kModeTransfer, {false, true}, 0.5, false, 0, 1000, 0, 1000},
        {kModeImpedance, {}, 0.75, true, 738, 738, 238, 738},
        {kModeMixed, {}, 0.4, true, 388, 388, 588, 388},
        {kModeRta32, {}, 0.5, false, 0, 1000, 0, 1000},
        {kModeFFT, {}, 0.5, false, 0, 1000, 0, 1000},
        {kModeImpulse, {false, false, true}, 0.5, false, 0, 1000, 0, 1000},
    };
    for (const Case& c : cases) {
        const SplitLayout l = ComputeSplitLayout(c.mode, c.view, c.fraction, 1000, 24);
        EXPECT_EQ(l.splitVisible, c.visible) << c.mode;
        EXPECT_EQ(l.boxTop, c.top) << c.mode;
        EXPECT_EQ(l.upperHeight, c.upper) << c.mode;
        EXPECT_EQ(l.lowerHeight, c.lower) << c.mode;
        EXPECT_EQ(l.coherenceHeight, c.coherence) << c.mode;
        if (c.visible) {
            EXPECT_EQ(l.boxBottom, l.boxTop + 24);
        }
    }
}

TEST(RTABands, TransformLinesOfTheBandEdges) {
    constexpr double fs = 48000.0;
    for (int mode : {kModeRta10, kModeRta15, kModeRta32}) {
        const auto bands = BuildBands(mode, fs, {});
        ASSERT_EQ(static_cast<int>(bands.size()), BandSetupFor(mode).records);
        EXPECT_EQ(bands.front().lowerBin, 2);
        for (std::size_t k = 0; k + 1 < bands.size(); ++k) {
            // The upper edge is the geometric mean of neighbouring centres, on 32768 lines.
            const double edge = std::sqrt(bands[k].centre * bands[k + 1].centre);
            EXPECT_LE(std::abs(bands[k].upperBin - edge / fs * 32768.0), 0.5) << k;
            EXPECT_EQ(bands[k + 1].lowerBin, bands[k].upperBin + 1);
            EXPECT_LE(bands[k].label.size(), 10u);
        }
    }
    // Octave band 1 kHz (record 8): lines 484..965 (707 Hz and 1414 Hz at 1.4648 Hz a line).
    const auto octave = BuildBands(kModeRta10, fs, {});
    EXPECT_DOUBLE_EQ(octave[7].centre, 1000.0);
    EXPECT_EQ(octave[7].upperBin, 965);
    EXPECT_EQ(octave[7].lowerBin, 484);
}

TEST(RTABands, CorrectionsByRecord) {
    std::vector<double> corr(34);
    for (std::size_t i = 0; i < corr.size(); ++i)
        corr[i] = static_cast<double>(i) * 0.5;
    const auto bands = BuildBands(kModeRta32, 48000.0, corr);
    EXPECT_DOUBLE_EQ(bands[18].centre, 1000.0);
    EXPECT_DOUBLE_EQ(bands[18].correction, 9.0);
    EXPECT_DOUBLE_EQ(BuildBands(kModeRta10, 48000.0, {}).back().correction, 0.0);
}

TEST(RTABands, BarsSpanTheBandEdgesOnTheAxis) {
    auto bands = BuildBands(kModeRta10, 48000.0, {});
    const CurveAxis axis(true, 20.0, 20000.0, 1000);
    PlaceBandBars(bands, axis);
    // An octave on a three-decade axis of 1000 pixels is 100.3 pixels wide.
    for (std::size_t k = 3; k + 2 < bands.size(); ++k) {
        EXPECT_EQ(bands[k].rightPixel, axis.X(std::sqrt(bands[k].centre * bands[k + 1].centre)));
        EXPECT_EQ(bands[k].leftPixel, axis.X(std::sqrt(bands[k - 1].centre * bands[k].centre)) + 2);
        EXPECT_NEAR(bands[k].rightPixel - bands[k].leftPixel + 2, 1000.0 * std::log10(2.0) / 3.0,
                    1.0);
    }
    // The lowest band's lower edge mirrors its upper one about its centre.
    const double lowest = bands[0].centre * std::sqrt(bands[0].centre / bands[1].centre);
    EXPECT_EQ(bands[0].leftPixel, axis.X(lowest) + 2);
    // A bar is drawn only when both its edges lie on the graph: the 16 Hz octave reaches below
    // 20 Hz and the 16 kHz octave above 20 kHz, so neither is cut at the edge.
    for (std::size_t k = 0; k + 1 < bands.size(); ++k) {
        const double lower = k == 0 ? lowest : std::sqrt(bands[k - 1].centre * bands[k].centre);
        const double upper = std::sqrt(bands[k].centre * bands[k + 1].centre);
        EXPECT_EQ(BandBarShown(bands[k], 1000), lower >= 20.0 && upper <= 20000.0)
            << bands[k].centre << " Hz";
    }
    int shown = 0;
    for (std::size_t k = 0; k + 1 < bands.size(); ++k) {
        if (bands[k].centre == 16.0) {
            EXPECT_FALSE(BandBarShown(bands[k], 1000));
        }
        if (bands[k].centre == 31.5) {
            EXPECT_TRUE(BandBarShown(bands[k], 1000));
        }
        shown += BandBarShown(bands[k], 1000) ? 1 : 0;
    }
    EXPECT_EQ(shown, 9); // 31.5 Hz .. 8 kHz
}

TEST(RTAScales, LevelLabelsSitOnTheGridLines) {
    struct Case {
        double top, range;
        std::int32_t step;
        bool alignToZero, ohms;
        std::vector<double> values;
        double lowestAboveBottom; // dB (or ohms) of the lowest label above the axis bottom
    } cases[] = {
        // "Immer 0db": the labels pass through 0 dB, the lowest 5 dB above the bottom -15 dB.
        {10, 25, 10, true, false, {-10, 0, 10}, 5},
        // Without it they count from the bottom.
        {10, 25, 10, false, false, {-15, -5, 5}, 0},
        // A top of 0 dB: the bottom is on a line already.
        {0, 80, 10, true, false, {-80, -70, -60, -50, -40, -30, -20, -10, 0}, 0},
        // A range that is a multiple of the step leaves nothing to shift.
        {20, 60, 10, true, false, {-40, -30, -20, -10, 0, 10, 20}, 0},
        // Ohms count from 0.
        {40, 40, 10, true, true, {0, 10, 20, 30, 40}, 0},
    };
    constexpr double kHeight = 500.0;
    for (const Case& c : cases) {
        const std::vector<ScaleMark> marks =
            LevelScaleMarks(c.top, c.range, c.step, kHeight, c.alignToZero, c.ohms);
        ASSERT_EQ(marks.size(), c.values.size()) << c.top << "/" << c.range;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_DOUBLE_EQ(marks[i].value, c.values[i]);
            // Each label lies where the value is on the axis.
            const double bottom = c.ohms ? 0.0 : c.top - c.range;
            EXPECT_NEAR(marks[i].y, kHeight - (c.values[i] - bottom) * kHeight / c.range, 1e-9);
        }
        EXPECT_DOUBLE_EQ(marks.front().value - (c.ohms ? 0.0 : c.top - c.range),
                         c.lowestAboveBottom);
    }
    EXPECT_TRUE(LevelScaleMarks(10, 0, 10, kHeight, true, false).empty());
    EXPECT_TRUE(LevelScaleMarks(10, 25, 0, kHeight, true, false).empty());
}

TEST(RTAScales, LevelLimitMarkerAndCoherenceHandle) {
    // Top 0 dB, range 80 dB on 400 pixels: -60 dB lies 300 pixels down.
    EXPECT_DOUBLE_EQ(LevelLimitMarkerY(0, 80, -60, 400), 300.0);
    // Below the axis or at -100 dB and below: at the bottom.
    EXPECT_DOUBLE_EQ(LevelLimitMarkerY(0, 80, -90, 400), 400.0);
    EXPECT_DOUBLE_EQ(LevelLimitMarkerY(0, 200, -100, 400), 400.0);
    // 90 % on a scale of 200 pixels per unit of coherence: 20 pixels below 1.
    EXPECT_EQ(CoherenceHandleY(90, 200.0), 20);
    EXPECT_EQ(CoherenceHandleY(0, 200.0), 200);
}

} // namespace
} // namespace quorvel::test
