// The live analyser's text exports and the CSV reading: the formats per mode, the level of a
// silent point, the transfer mode's threshold rule, the impulse export's time axis, the file
// names, and reading back what the CSV export wrote.

#include "rta/rta_export.h"

#include "support/temp_dir.h"
#include "traces/trace_csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace quorvel::test {
namespace {

TEST(LiveExport, LevelOfSilenceAndOfAZeroReference) {
    EXPECT_DOUBLE_EQ(ExportLevel(0.0, 1.0), -200.0);
    EXPECT_DOUBLE_EQ(ExportLevel(-1.0, 1.0), -200.0);
    EXPECT_NEAR(ExportLevel(0.1, 0.0), -20.0, 1e-12);
    EXPECT_NEAR(ExportLevel(0.1, 0.5), 20.0 * std::log10(0.2), 1e-12);
}

TEST(LiveExport, SpectrumLinesStopAtHalfTheSampleRate) {
    std::vector<TTracePoint> curve = {
        {100.0, 0.1, 0.3}, {1000.0, 0.0, 0.0}, {24000.0, 1.0, 0.0}, {30.0, 1.0, 0.0}};
    const auto csv = SpectrumExportLines(curve, 48000.0, 1.0, 3.0, true);
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[0], "100.00,-17.00,0.00");
    EXPECT_EQ(csv[1], "1000.00,-197.00,0.00");
    const auto txt = SpectrumExportLines(curve, 48000.0, 1.0, 3.0, false);
    EXPECT_EQ(txt[0], "100.00   -17.00   0.00");
}

TEST(LiveExport, TransferLinesNeedACountAndTheirThreshold) {
    CoherenceThresholds t{};
    t.fill(0.5);
    std::vector<TTransferPoint> p(4);
    const auto set = [&](int i, double f, double c, int count, double mag) {
        p[i].freq = f;
        p[i].coherence = c;
        p[i].count = count;
        p[i].magDb = mag;
        p[i].phase = std::numbers::pi / 2.0;
    };
    set(0, 100.0, 0.9, 3, 1.0);  // written
    set(1, 200.0, 0.4, 3, 1.0);  // below its threshold
    set(2, 300.0, 0.99, 0, 1.0); // no count
    set(3, 400.0, 0.5, 1, 0.5);  // at the threshold: written
    const auto lines = TransferExportLines(p, t, 0.0, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "100.00,0.00,90.00");
    EXPECT_EQ(lines[1].substr(0, 12), "400.00,-6.02");
    // A threshold of 0 (off) writes every line that has a count.
    t.fill(0.0);
    EXPECT_EQ(TransferExportLines(p, t, 0.0, true).size(), 3u);
}

TEST(LiveExport, ImpulseLinesStartAQuarterBlockBeforeZero) {
    std::vector<double> block(4096, 0.0);
    block[2048] = 0.25;
    const auto csv = ImpulseExportLines(block, 8192, 48000.0, true);
    ASSERT_EQ(csv.size(), 4097u);
    EXPECT_EQ(csv[0], "; SAMPLERATE 48000.00");
    EXPECT_EQ(csv[1], "-42.667,0.0000");
    // Sample 2048 lies at 2048/48 - 42.667 = 0 ms.
    EXPECT_EQ(csv[2049], "0.000,0.2500");
    const auto txt = ImpulseExportLines(block, 8192, 48000.0, false);
    EXPECT_EQ(txt[1], "-42.667   0.0000");
}

TEST(LiveExport, FileNamesGetTheirExtensionOnlyWhenTheyHaveNone) {
    EXPECT_EQ(ExportFileName("/tmp/curve", true), "/tmp/curve.CSV");
    EXPECT_EQ(ExportFileName("/tmp/curve", false), "/tmp/curve.TXT");
    EXPECT_EQ(ExportFileName("/tmp/curve.txt", true), "/tmp/curve.txt");
}

TEST(LiveExport, CsvReadsBackWhatTheExportWrote) {
    TempDir temp;
    const std::string file = (temp / "curve.csv").string();
    std::vector<TTracePoint> curve = {{100.0, 0.1, 0.0}, {1000.0, 0.5, 0.0}};
    std::vector<std::string> lines = SpectrumExportLines(curve, 48000.0, 1.0, 0.0, true);
    lines.insert(lines.begin(), "; SAMPLERATE 48000.00");
    lines.push_back("5000.00,-3.00");     // two columns: skipped
    lines.push_back("6000.00,abc,10.00"); // not a number: skipped
    lines.push_back("7000.00,-6.02,-90.00");
    ASSERT_TRUE(WriteExportLines(file, lines));
    const auto content = ReadTraceCsvFile(file);
    ASSERT_TRUE(content.has_value());
    const std::vector<TTracePoint>& points = content->points;
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(content->refused, 3); // the sample-rate line, two columns, not a number
    EXPECT_NEAR(points[0].freq, 100.0, 1e-9);
    EXPECT_NEAR(points[0].mag, 0.1, 1e-4);
    EXPECT_EQ(points[1].phase, 0.0);
    EXPECT_NEAR(points[2].phase, -std::numbers::pi / 2.0, 1e-9);
    EXPECT_NEAR(points[2].mag, 0.5, 1e-3);
    // An empty file reads as no points; a missing one as nothing.
    const std::string empty = (temp / "empty.csv").string();
    ASSERT_TRUE(WriteExportLines(empty, {}));
    EXPECT_TRUE(ReadTraceCsvFile(empty)->points.empty());
    EXPECT_FALSE(ReadTraceCsvFile((temp / "missing.csv").string()).has_value());
}

} // namespace
} // namespace quorvel::test
