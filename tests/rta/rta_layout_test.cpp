// The live analyser's geometry: mode set-up, start mode, split layout, cursor start, bands.

#include "live/live_analyser_data.h"
#include "rta/rta_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::test {
namespace {

TEST(RTAModes, StoredModeToStart) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4},  {5, 5}, {6, 6},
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
    EXPECT_EQ(bands[0].leftPixel, 0);
}

} // namespace
} // namespace quorvel::test
