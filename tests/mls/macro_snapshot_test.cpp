// The snapshot of the present set-up into a measurement macro: the time window in microseconds
// by each anchoring mode (closed forms), the clamps of the name and the edge shape, and the round
// trip through the macro's file together with the signal's settings.

#include "mls/macro_snapshot.h"

#include "mls/signal_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::test {
namespace {

MacroSnapshot someSnapshot() {
    MacroSnapshot s;
    s.name = "Front fill, row 12, seat 4 / 2nd try"; // 36 characters
    s.useCal = true;
    s.useMic = true;
    s.micFile = "/data/mic.qmr";
    s.calFile = "/data/cal.qlc";
    s.measurementType = kMeasurePinkMls;
    s.fftSizeId = 100;
    s.roundEdge = true;
    s.windowShape = 3;
    s.fixedWindow = true;
    s.left = 250;
    s.right = 4250;
    s.peakPosition = 1200;
    s.syncPosition = 40;
    s.sampleRate = 44100;
    s.repeat = true;
    return s;
}

TEST(MacroSnapshot, TheTimeWindowIsKeptInMicrosecondsByItsAnchor) {
    TempDir dir;
    const MacroSnapshot base = someSnapshot();
    const double us = 1e6 / base.sampleRate;
    // Pre-time and post-time of each mode as the samples say (200 samples of pre-roll lie
    // before time zero in every response).
    struct Row {
        std::int32_t mode;
        double pre;
        double post;
    };
    const Row rows[] = {
        {0, (250 - 200) * us, (4250 - 250) * us},
        {1, (1200 + 200 - 250) * us, (4250 - 1200 - 200) * us},
        {2, (250 - 40) * us, (4250 - 250) * us},
    };
    for (const Row& r : rows) {
        TZorMakro macro(dir.path().string());
        ASSERT_TRUE(macro.Load(5));
        MacroSnapshot s = base;
        s.windowMode = r.mode;
        ApplyMacroSnapshot(macro, s);
        EXPECT_EQ(macro.FensterMode(), r.mode);
        EXPECT_EQ(macro.FensterStart(), std::lround(r.pre)) << "mode " << r.mode;
        EXPECT_EQ(macro.FensterEnde(), std::lround(r.post)) << "mode " << r.mode;
    }
}

TEST(MacroSnapshot, NameAndEdgeShapeAreClamped) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    ASSERT_TRUE(macro.Load(4));
    for (const auto& [shape, kept] : {std::pair{0, 0}, {1, 1}, {5, 5}, {6, 0}, {-1, 0}}) {
        MacroSnapshot s = someSnapshot();
        s.windowShape = shape;
        ApplyMacroSnapshot(macro, s);
        EXPECT_EQ(macro.FensterRE(), kept) << "shape " << shape;
    }
    EXPECT_EQ(macro.GetName(), someSnapshot().name.substr(0, 30));
    EXPECT_EQ(macro.GetName().size(), 30u);
}

TEST(MacroSnapshot, RoundTripsThroughTheMacroFileWithTheSignalSettings) {
    TempDir dir;
    const std::int32_t averages = mlsPink().Averages();
    mlsPink().SetAverages(averages == 7 ? 5 : 7);
    const std::int32_t written = mlsPink().Averages();
    {
        TZorMakro macro(dir.path().string());
        ASSERT_TRUE(macro.Load(11));
        macro.SetGlaettung(6); // not part of a snapshot: kept
        ApplyMacroSnapshot(macro, someSnapshot());
        ASSERT_TRUE(macro.Save());
    }
    mlsPink().SetAverages(averages);
    TZorMakro again(dir.path().string());
    ASSERT_TRUE(again.Load(11));
    const MacroSnapshot s = someSnapshot();
    EXPECT_EQ(again.GetName(), s.name.substr(0, 30));
    EXPECT_EQ(again.Modus(), kMeasurePinkMls);
    EXPECT_EQ(again.FFTSize(), 100);
    EXPECT_TRUE(again.RoundEdge());
    EXPECT_EQ(again.FensterRE(), 3);
    EXPECT_TRUE(again.FestesFenster());
    EXPECT_TRUE(again.Endlos());
    EXPECT_EQ(again.GetMic(), s.micFile);
    EXPECT_EQ(again.GetCal(), s.calFile);
    EXPECT_EQ(again.Glaettung(), 6);
    // The pink signal's settings went into the macro's own file.
    TmlsPink fromMacro;
    ASSERT_TRUE(fromMacro.Load(again.FileName()));
    EXPECT_EQ(fromMacro.Averages(), written);
}

} // namespace
} // namespace quorvel::test
