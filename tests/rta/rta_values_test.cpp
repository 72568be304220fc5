// The live analyser's display values: the setters' rules as tables of cases (what each change
// stores and whether the averages start afresh), the automatic gain against the closed form,
// the preset menus and the impulse view's length change.

#include "core/language_texts.h"
#include "live/live_analyser_data.h"
#include "rta/rta_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::test {
namespace {

// Drives the setters of the analyser's display values and the functions that fill its menus. A
// setter changes the settings structs held beside it here and returns flags for what the caller
// must do next: restart the averages, refresh the threads or lay the view out again. The tests
// therefore check two things, the stored value and the flags. The mode given to the constructor
// decides which of the per-mode settings a call reads and writes. The presets, the automatic gain
// and the impulse positions are free functions that get their inputs as arguments; the coherence
// text also needs the language texts loaded.
struct Values {
    RTASettings s;
    RTAProgramSettings p;
    // Works directly on the s and p above, which is why the tests can look there for the result.
    // They must be declared before it, and a copied Values would still change the original's
    // settings.
    RTAValues v{s, p};
    explicit Values(int mode) { v.liveMode = v.runningMode = mode; }
};

TEST(RTAValues, RaisingTheLevelLimitRestartsTheTransferAveragesLoweringDoesNot) {
    struct Case {
        int mode, from, to;
        bool restart, refresh, relayout, changed;
    };
    // Only the transfer mode refreshes the threads, and of its changes only a higher limit
    // restarts the averages. FFT and mixed mode just lay out again, and the band mode reports no
    // more than the change. Setting the same value has no effect at all.
    const Case cases[] = {
        {kModeTransfer, -80, -60, true, true, false, true},
        {kModeTransfer, -60, -80, false, true, false, true},
        {kModeTransfer, -60, -60, false, false, false, false},
        {kModeFFT, -80, -60, false, false, true, true},
        {kModeMixed, -80, -300, false, false, true, true},
        {kModeRta10, -80, -60, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ": " + std::to_string(c.from) + " to " +
                     std::to_string(c.to));
        Values t(c.mode);
        t.s.LevelLimit = c.from;
        const RTAValueEffects e = t.v.SetLevelLimit(c.to);
        // The limit is stored as given; even -300 is not clamped here.
        EXPECT_EQ(t.s.LevelLimit, c.to);
        EXPECT_EQ(e.restart, c.restart);
        EXPECT_EQ(e.refreshThreads, c.refresh);
        EXPECT_EQ(e.relayout, c.relayout);
        EXPECT_EQ(e.changed, c.changed);
    }
}

TEST(RTAValues, AveragesRestartOnlyWhenTheRuleSays) {
    struct Case {
        int mode, before, value;
        bool restart;
        int stored; // the count of the mode afterwards
    };
    // FFT, band and impedance averages restart when the count falls, not when it rises. The
    // transfer mode restarts both ways, and the mixed mode does not even when going from 16 to 8.
    // The stored count is limited: 1 becomes 2 in transfer mode, and 100 becomes 64 in FFT mode.
    const Case cases[] = {
        {kModeFFT, 16, 8, true, 8},      {kModeFFT, 8, 16, false, 16},
        {kModeMixed, 16, 8, false, 8},   {kModeTransfer, 16, 32, true, 32},
        {kModeTransfer, 16, 8, true, 8}, {kModeTransfer, 16, 1, true, 2},
        {kModeRta15, 16, 4, true, 4},    {kModeRta32, 4, 16, false, 16},
        {kModeImpedance, 8, 2, true, 2}, {kModeImpedance, 2, 8, false, 8},
        {kModeFFT, 8, 100, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ": " + std::to_string(c.before) + " to " +
                     std::to_string(c.value));
        Values t(c.mode);
        // Each group has its own count, so all start alike and Averages() then reads the one that
        // belongs to the mode.
        t.s.FFTAverages = t.s.TransferAverages = t.s.BandAverages = t.s.ImpedanceAverages =
            c.before;
        EXPECT_EQ(t.v.SetAverages(c.value).restart, c.restart);
        EXPECT_EQ(t.v.Averages(), c.stored);
    }
}

TEST(RTAValues, AveragingPresetsEndUnlimitedAddingOfTheirModeGroup) {
    Values t(kModeTransfer);
    // Both adding flags are set, so that the test can show that only the transfer group's is
    // cleared.
    t.s.AddTrans = true;
    t.s.Add = true;
    t.s.TransferAverages = 8;
    const RTAValueEffects e = t.v.ChooseAverages(16);
    EXPECT_TRUE(e.restart);
    EXPECT_FALSE(t.s.AddTrans);
    EXPECT_TRUE(t.s.Add); // the FFT group keeps its own flag
    EXPECT_EQ(t.s.TransferAverages, 16);

    Values f(kModeFFT);
    f.s.FFTAverages = 8;
    EXPECT_FALSE(f.v.ChooseAverages(16).restart); // raising, not adding: nothing restarts
    // Switching the adding on restarts the averages, although raising the count just before did
    // not.
    EXPECT_TRUE(f.v.ToggleAdding().restart);
    EXPECT_TRUE(f.s.Add);
    EXPECT_TRUE(f.v.Adding());
}

TEST(RTAValues, RangeStepAndTopLevelGoToTheirMode) {
    struct Case {
        int mode, range;
        bool autoGrid;
        int step; // the grid step afterwards (10 before)
    };
    // The automatic step is a tenth of the range, at least 1: 60 gives 6, and 4 gives 1 instead of
    // 0. The transfer range counts both ways from the middle, so 30 spans 60 dB and also gives 6.
    // Without the automatic step the old 10 stays.
    const Case cases[] = {
        {kModeFFT, 60, true, 6},      {kModeFFT, 60, false, 10},
        {kModeTransfer, 30, true, 6}, {kModeImpedance, 150, true, 15},
        {kModeRta10, 25, true, 2},    {kModeRta10, 35, true, 4}, // halves go to the even
        {kModeMixed, 4, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ": " + std::to_string(c.range));
        Values t(c.mode);
        t.s.FFTScaleStep = t.s.TransferScaleStep = t.s.ImpedanceScaleStep = 10;
        t.v.autoGridStep = c.autoGrid;
        const RTAValueEffects e = t.v.SetRange(c.range, true, false);
        EXPECT_TRUE(e.relayout);
        EXPECT_EQ(t.v.Range(), c.range);
        EXPECT_EQ(t.v.ScaleStep(), c.step);
    }
    Values t(kModeFFT);
    t.v.SetRange(50, true, false);
    EXPECT_EQ(t.p.fftRange, 50);
    EXPECT_EQ(t.p.bandRange, 80); // other modes keep theirs
    // A step of 0 is stored as 1 and still reported as a change.
    EXPECT_EQ(t.v.SetScaleStep(0).changed, true);
    EXPECT_EQ(t.s.FFTScaleStep, 1);
    t.v.SetTopLevel(-20, true);
    EXPECT_EQ(t.p.fftTopLevel, -20);
    Values impulse(kModeImpulse);
    // The impulse mode has no grid step to set, so the call reports no change.
    EXPECT_FALSE(impulse.v.SetScaleStep(3).changed);
}

TEST(RTAValues, AutoGainBringsTheTransferMaximumToZeroDecibels) {
    // A peak of 4 over a reference of 0.5 is 18.06 dB; with 2 dB calibration the offset -20.
    EXPECT_EQ(AutoGainOffset(kModeTransfer, 4.0, 0.5, 2.0, 7), -20);
    // 0.1 over 1.0 is -20 dB and needs +20 to reach zero.
    EXPECT_EQ(AutoGainOffset(kModeTransfer, 0.1, 1.0, 0.0, 7), 20);
    // The last argument is the present offset. FFT mode does not keep the 7 but gets 0; only a
    // peak or reference of zero, as in the next two checks, returns the present offset.
    EXPECT_EQ(AutoGainOffset(kModeFFT, 4.0, 0.5, 2.0, 7), 0);
    EXPECT_EQ(AutoGainOffset(kModeTransfer, 0.0, 0.5, 0.0, 7), 7); // no data: unchanged
    EXPECT_EQ(AutoGainOffset(kModeTransfer, 1.0, 0.0, 0.0, -3), -3);
}

TEST(RTAValues, LevelOffsetIsKeptPerModeGroupInWholeDecibels) {
    Values t(kModeTransfer);
    t.v.SetLevelOffset(-6.6);
    EXPECT_EQ(t.s.LevelOffsetTransfer, -7);
    // Only liveMode changes while runningMode stays at transfer, so it is liveMode that picks the
    // group the offset goes to.
    t.v.liveMode = kModeRta15;
    t.v.SetLevelOffset(2.5);
    // Halves round to the even neighbour: 2.5 becomes 2, while -6.6 above became -7.
    EXPECT_EQ(t.s.LevelOffsetRTA, 2);
    t.v.liveMode = kModeMixed;
    t.v.SetLevelOffset(3);
    EXPECT_EQ(t.s.LevelOffsetFFT, 3);
    EXPECT_EQ(t.s.LevelOffsetTransfer, -7);
}

TEST(RTAValues, RmsAveragingSwitchesFullPhaseOff) {
    Values t(kModeTransfer);
    t.s.TransferAveraging = 1;
    t.s.FullPhase = true;
    // Neither the value 2 nor the 1 already stored counts as a change.
    EXPECT_FALSE(t.v.SetTransferAveraging(2).changed);
    EXPECT_FALSE(t.v.SetTransferAveraging(1).changed);
    const RTAValueEffects e = t.v.SetTransferAveraging(0);
    // Averaging 0 is the RMS kind. Choosing it restarts the averages and also clears FullPhase,
    // which changes the layout.
    EXPECT_TRUE(e.restart && e.relayout);
    EXPECT_FALSE(t.s.FullPhase);
}

TEST(RTAValuePresets, RangeCaptionsFollowTheRunningMode) {
    // The tag carries the number that a menu item stands for; the caption is text only, here
    // padded with spaces so that the numbers line up.
    const auto fft = RangePresets(kModeFFT, "Ohm");
    ASSERT_EQ(fft.size(), 7u);
    EXPECT_EQ(fft[0].caption, "  5 dB");
    EXPECT_EQ(fft[6].caption, "100 dB");
    EXPECT_EQ(fft[6].tag, 100);
    const auto imp = RangePresets(kModeImpedance, "Ohm");
    EXPECT_EQ(imp[2].tag, 50);
    EXPECT_EQ(imp[2].caption, "50 Ohm");
    const auto tr = RangePresets(kModeTransfer, "Ohm");
    EXPECT_EQ(tr[0].caption, "+/-  4 dB");
    EXPECT_EQ(tr[6].caption, "+/- 60 dB");
    EXPECT_EQ(RangePresets(kModeImpulse, "")[0].tag, 4);
}

TEST(RTAValuePresets, GapItemsGrowWithTheRange) {
    // Items that do not suit the range stay in the list and are only marked invisible, so the tags
    // of the visible ones are collected.
    const auto shown = [](const std::vector<RTAPreset>& p) {
        std::vector<int> v;
        for (const RTAPreset& x : p)
            if (x.visible) v.push_back(x.tag);
        return v;
    };
    // In these three cases the largest gap shown is at most half the range: 30 of 60, 4 of 8 and 5
    // of 12.
    EXPECT_EQ(shown(GapPresets(60, false, kModeFFT, "")),
              (std::vector<int>{4, 6, 9, 12, 15, 20, 30}));
    EXPECT_EQ(shown(GapPresets(8, false, kModeFFT, "")), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(shown(GapPresets(12, true, kModeFFT, "")), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(GapPresets(60, false, kModeFFT, "")[0].caption, "4 dB");
    EXPECT_EQ(GapPresets(100, false, kModeImpedance, "Ohm")[0].caption, "7 Ohm");
}

TEST(RTAValuePresets, TopLevelItemsAreAbsoluteOnlyWithReferenceLevels) {
    const auto abs = TopLevelPresets(true, kModeRta10);
    ASSERT_EQ(abs.size(), 10u);
    EXPECT_EQ(abs[0].caption, "140 dB");
    EXPECT_EQ(abs[3].caption, " 90 dB");
    EXPECT_FALSE(abs[8].visible);
    EXPECT_FALSE(abs[9].visible);
    // The first argument is true here as well, yet in transfer mode the items are relative: the
    // same fourth item reads "+5 dB" instead of " 90 dB".
    const auto rel = TopLevelPresets(true, kModeTransfer);
    EXPECT_FALSE(rel[0].visible);
    EXPECT_EQ(rel[3].caption, "+5 dB");
    EXPECT_EQ(rel[9].caption, "-50 dB");
    EXPECT_EQ(rel[9].tag, -50);
}

TEST(RTAValuePresets, CoherenceTextShowsPercentTableOrOff) {
    std::string file;
    for (int n = 0; n < 1400; ++n)
        file += "T" + std::to_string(n) + "\n";
    LoadLanguageText(file);
    // Only a positive threshold prints as a percentage; -1 and 0 each have a text of their own.
    EXPECT_EQ(CoherenceThresholdText(70), "70%");
    EXPECT_EQ(CoherenceThresholdText(-1), "T859");
    EXPECT_EQ(CoherenceThresholdText(0), "T135");
    // The language texts are shared by the whole program, so they are cleared to keep these
    // numbered ones out of later tests.
    ClearLanguageTexts();
}

TEST(RTAImpulseLength, PositionsKeepTheirTime) {
    struct Case {
        int position, from, to, expected;
    };
    // The time zero lies a quarter of the length into the block, so a position moves by a quarter
    // of the change in length: 3000 becomes 3000 - 2048 + 4096 = 5048. A result outside the new
    // block, such as 14000 - 2048 = 11952 in 8192, becomes -1. Positions of 0 and -1 mark no
    // position and are not moved.
    const Case cases[] = {
        {5000, 16384, 8192, 2952},                           // 5000 - 4096 + 2048
        {1000, 16384, 8192, -1},                             // before the new start
        {3000, 8192, 16384, 5048}, {14000, 16384, 8192, -1}, // beyond the new end
        {0, 16384, 8192, 0},                                 // not set
        {-1, 8192, 16384, -1},     {4000, 8192, 8192, 4000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepImpulsePosition(c.position, c.from, c.to), c.expected)
            << c.position << " " << c.from << "->" << c.to;
}

} // namespace
} // namespace quorvel::test
