// The target curve: the X-curve's corners for the room sizes, ".QTT" files written by an
// independent writer, and the settings it keeps.

#include "traces/target_trace.h"

#include "core/byte_io.h"
#include "dsp/test_signals.h"
#include "platform/ini.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace quorvel {
namespace {

// Checks the target curve on three levels: the X-curve's corner tables, the parser for ".QTT"
// bytes, and TTargetTrace, which joins both with its settings and turns the active curve into
// pixels. Tests on this fixture build their trace on one settings path, so a second trace made in
// the same test starts from what the first one left there. File contents are compared with a text
// oracle that holds the same points as separate blocks. Geometry is checked against hand-computed
// pixels.
class TargetTraceTest : public test::TraceTest {
protected:
    std::string settings() const { return path("ZORSettings140.ini"); }
    std::map<std::string, std::vector<double>> oracle() const {
        return test::readOracleBlocks(golden("target_files.txt").string());
    }
    // A missing block makes at() throw. The size check guards the indexing below, but a fatal
    // assertion only leaves this helper, so the calling test runs on. Values are compared exactly,
    // so the oracle's text needs enough digits to give back the same doubles.
    void expectPoints(const TTargetTrace& t, const std::string& stem) const {
        const auto blocks = oracle();
        const auto& f = blocks.at(stem + " frequency");
        ASSERT_EQ(t.Points().size(), f.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            EXPECT_EQ(t.Points()[i].Frequency, f[i]);
            EXPECT_EQ(t.Points()[i].Level, blocks.at(stem + " level")[i]);
            EXPECT_EQ(t.Points()[i].Second, blocks.at(stem + " second")[i]);
        }
    }
};

TEST(XCurve, CornersForFiveHundredAndThirtySeats) {
    // The smaller room is 1 dB per octave less steep above 2 kHz. 10 kHz lies log2(10000/2000) =
    // 2.32 octaves up, so -7 becomes -4.68; 16 kHz lies 3 octaves up, so -11 becomes -8.
    const struct {
        std::int32_t seats;
        std::array<double, 5> levels;
    } cases[] = {{3, {-2, 0, 0, -7, -11}}, {1, {-2, 0, 0, -7 + std::log2(5.0), -8}}};
    const std::array<double, 5> freqs = {40, 63, 2000, 10000, 16000};
    for (const auto& c : cases) {
        const auto line = XCurveLine(c.seats);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(line[i].Frequency, freqs[i]);
            EXPECT_NEAR(line[i].Level, c.levels[i], 1e-12) << c.seats << " " << i;
        }
    }
    EXPECT_NEAR(XCurveLine(1)[3].Level, -4.678, 0.001);
    // The band of 30 seats at 16 kHz: -8 + 3 and -17 + 3 dB.
    EXPECT_EQ(XCurveBand(1)[4].Level, -5.0);
    // Entries 4 and 5 share 16 kHz: the outline runs out along the upper edge and turns back along
    // the lower one, so the order of the entries matters.
    EXPECT_EQ(XCurveBand(1)[5].Level, -14.0);
    EXPECT_EQ(XCurveSlopeCorrection(7), 0.0);
}

TEST_F(TargetTraceTest, DrawsTheXCurveAndItsBandOnTheGraphsAxes) {
    TTargetTrace t(settings());
    EXPECT_EQ(t.GetMode(), kTargetXCurve);
    // The flag selects one of two separate offsets; Geometry takes the same flag as its second
    // argument.
    EXPECT_EQ(t.GetOffset(false), -30);
    EXPECT_EQ(t.GetOffset(true), 0);
    EXPECT_EQ(t.GetSeats(), 3);
    // x = 1000·log10(f/10), y = -10·(offset + L) on a 3000 × 600 graph, 0 to -60 dB.
    const TargetAxes axes{3000, 10.0, 10000.0, 600, 0.0, -60.0};
    EXPECT_FALSE(t.Geometry(axes, true).draw); // hidden
    ASSERT_TRUE(t.SetVisible(true));
    // The setters return whether the value changed, so repeating a call gives false.
    EXPECT_FALSE(t.SetVisible(true));
    const TargetDrawing d = t.Geometry(axes, true);
    ASSERT_TRUE(d.draw);
    EXPECT_EQ(d.lineWidth, 3);
    // Corners are not clipped to the graph: 16 kHz gives 1000·log10(1600) = 3204, beyond the width
    // of 3000.
    const std::vector<TargetPixel> line = {{602, 20}, {799, 0}, {2301, 0}, {3000, 70}, {3204, 110}};
    EXPECT_EQ(d.line, line);
    ASSERT_EQ(d.band.size(), 11u);
    // +1 dB at 40 Hz lies above the graph's top edge, hence the negative y.
    EXPECT_EQ(d.band[0], (TargetPixel{602, -10}));
    EXPECT_EQ(d.band[10], (TargetPixel{602, 90}));
    // The live analyser's offset moves it down by 30 dB.
    EXPECT_EQ(t.Geometry(axes, false).line[1], (TargetPixel{799, 300}));
    ASSERT_TRUE(t.SetTraceOnly(true));
    EXPECT_TRUE(t.Geometry(axes, true).band.empty());
    ASSERT_TRUE(t.SetSeats(1));
    // 30 seats raise the 16 kHz corner from -11 to -8 dB, so y goes from 110 to 80.
    EXPECT_EQ(t.Geometry(axes, true).line[4], (TargetPixel{3204, 80}));
    ASSERT_TRUE(t.SetMode(kTargetNone));
    EXPECT_FALSE(t.Geometry(axes, true).draw);
    // Axes that cannot be drawn on.
    t.SetMode(kTargetXCurve);
    // In turn: a lower frequency of 0, which has no logarithm, an empty frequency span and an
    // empty level span. The last two would divide by zero in the scaling.
    for (const TargetAxes& bad :
         {TargetAxes{3000, 0.0, 10000.0, 600, 0, -60}, TargetAxes{3000, 100.0, 100.0, 600, 0, -60},
          TargetAxes{3000, 10.0, 10000.0, 600, -60, -60}})
        EXPECT_FALSE(t.Geometry(bad, true).draw);
}

TEST_F(TargetTraceTest, ReadsUserCurvesInFileOrder) {
    TTargetTrace t(settings());
    ASSERT_TRUE(t.LoadTargetFile(golden("target_curve.qtt").string()));
    EXPECT_TRUE(t.IsLoaded());
    expectPoints(t, "target_curve");
    t.SetMode(kTargetUser);
    t.SetVisible(true);
    const TargetDrawing d = t.Geometry({3000, 10.0, 10000.0, 600, 0.0, -60.0}, true);
    ASSERT_EQ(d.line.size(), 10u);
    EXPECT_TRUE(d.band.empty());
    EXPECT_EQ(d.line[0], (TargetPixel{301, -30})); // 20 Hz at +3 dB
    EXPECT_TRUE(logText().empty());
}

TEST_F(TargetTraceTest, OneRecordIsNotALoadedCurve) {
    TTargetTrace t(settings());
    EXPECT_FALSE(t.LoadTargetFile(golden("target_single.qtt").string()));
    EXPECT_FALSE(t.IsLoaded());
    // The single point is kept although the load reports failure, and the missing file afterwards
    // does not clear it.
    expectPoints(t, "target_single");
    EXPECT_FALSE(t.LoadTargetFile(path("missing.qtt")));
    EXPECT_EQ(t.Points().size(), 1u);
}

TEST_F(TargetTraceTest, DropsAPartialRecordAndPointsWithoutFrequency) {
    TTargetTrace t(settings());
    ASSERT_TRUE(t.LoadTargetFile(golden("target_damaged.qtt").string()));
    expectPoints(t, "target_damaged");
    const std::string log = logText();
    EXPECT_NE(log.find("incomplete last record of 11 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("3 points"), std::string::npos) << log;
}

TEST(TargetFile, CapsTheNumberOfPoints) {
    std::vector<std::uint8_t> bytes((kMaxTargetPoints + 5) * kTargetRecordSize);
    for (std::size_t i = 0; i < kMaxTargetPoints + 5; ++i) {
        // A record is three doubles, 24 bytes, with the frequency last at offset 16. Rising
        // frequencies show below that the first points are kept and the surplus five dropped.
        PutF64(bytes, i * 24, -1.0);
        PutF64(bytes, i * 24 + 8, 0.0);
        PutF64(bytes, i * 24 + 16, 20.0 + static_cast<double>(i));
    }
    TargetFileReport report;
    const auto points = ParseTargetFile(bytes, report);
    EXPECT_EQ(points.size(), kMaxTargetPoints);
    EXPECT_TRUE(report.capped);
    EXPECT_EQ(points.back().Frequency, 20.0 + static_cast<double>(kMaxTargetPoints - 1));
    // 47 bytes are one record of 24 and 23 left over. Reusing the report also proves that capped
    // is reset by each parse.
    ParseTargetFile(std::span(bytes).first(47), report);
    EXPECT_EQ(report.records, 1u);
    EXPECT_EQ(report.partialBytes, 23u);
    EXPECT_FALSE(report.capped);
}

TEST_F(TargetTraceTest, KeepsItsSettingsAndFallsBackWithoutAFile) {
    const std::string single = copyGolden("target_single.qtt");
    {
        // The inner block ends this trace before the file is read back, so the checks below see
        // only what reached the settings.
        TTargetTrace t(settings());
        t.SetMode(kTargetUser);
        t.SetSeats(5);
        t.SetWidth(5);
        t.SetOffset(-12, false);
        t.SetOffset(4, true);
        t.SetVisible(true);
        t.LoadTargetFile(single);
    }
    const platform::IniFile ini(settings());
    EXPECT_EQ(ini.ReadInteger("Target", "Mode", 0), kTargetUser);
    EXPECT_EQ(ini.ReadInteger("xCurve", "Seats", 0), 5);
    // The path is stored even though loading it failed.
    EXPECT_EQ(ini.ReadString("Target", "LoadFile", ""), single);
    // A file with one point does not load: the next start is back at the X-curve.
    TTargetTrace t(settings());
    // Only the mode falls back; seats, width, offsets and visibility keep their stored values.
    EXPECT_EQ(t.GetMode(), kTargetXCurve);
    EXPECT_EQ(t.GetSeats(), 5);
    EXPECT_EQ(t.GetWidth(), 5);
    EXPECT_EQ(t.GetOffset(false), -12);
    EXPECT_EQ(t.GetOffset(true), 4);
    EXPECT_TRUE(t.GetVisible());
    EXPECT_FALSE(t.SetWidth(5));
    EXPECT_FALSE(t.SetOffset(4, true));
}

TEST_F(TargetTraceTest, ModeNoneStartsAsAHiddenXCurve) {
    {
        // Scoped so that the ini object is gone before the trace reads the same file.
        platform::IniFile ini(settings());
        ini.WriteInteger("Target", "Mode", 0);
        ini.WriteBool("Target", "IsVisible", true);
    }
    const TTargetTrace t(settings());
    EXPECT_EQ(t.GetMode(), kTargetXCurve);
    // The stored IsVisible is true, yet mode 0 overrides it.
    EXPECT_FALSE(t.GetVisible());
}

TEST_F(TargetTraceTest, PreviewShowsThePlainXCurveAndRestores) {
    TTargetTrace t(settings());
    t.SetSeats(6);
    t.SetTraceOnly(true);
    // True puts the preview's values in place and false brings the user's back, so the calls come
    // in pairs. Seats and trace-only are changed first so that the restore differs from the
    // defaults.
    EXPECT_TRUE(t.SwapPreviewSettings(true));
    EXPECT_EQ(t.GetSeats(), 3);
    EXPECT_EQ(t.GetOffset(false), 0);
    EXPECT_FALSE(t.GetTraceOnly());
    EXPECT_TRUE(t.GetVisible());
    EXPECT_TRUE(t.SwapPreviewSettings(false));
    EXPECT_EQ(t.GetSeats(), 6);
    EXPECT_EQ(t.GetOffset(false), -30);
    EXPECT_TRUE(t.GetTraceOnly());
    EXPECT_FALSE(t.GetVisible());
}

} // namespace
} // namespace quorvel
