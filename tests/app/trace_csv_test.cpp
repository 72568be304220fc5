// The CSV import of a curve: lines against numpy's values, skipped lines, the trace's name from
// the file name without its final extension, and a failure for a file without a point.
#include "app/trace_csv.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "traces/mem_trace.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel {
namespace {

TEST(TraceCsv, LinesGiveThePointsNumpyComputes) {
    const auto lines =
        test::readLines(std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "trace_csv_points.txt");
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        // The CSV text stands before the tab, the expected frequency, magnitude and phase after
        // it.
        const std::size_t tab = line.find('\t');
        std::istringstream expected(line.substr(tab + 1));
        double f = 0, m = 0, p = 0;
        expected >> f >> m >> p;
        const std::optional<TTracePoint> point = ParseTraceCsvLine(line.substr(0, tab));
        ASSERT_TRUE(point.has_value());
        EXPECT_DOUBLE_EQ(point->freq, f);
        EXPECT_NEAR(point->mag, m, 1e-15);
        EXPECT_NEAR(point->phase, p, 1e-15);
    }
    // A point needs exactly three numbers separated by commas, so semicolons, two or four fields,
    // words and an empty line are all refused.
    for (const char* bad : {"1000;-6.0206;90", "1000,-6.0206", "a,b,c", "", "1000,-6,90,1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseTraceCsvLine(bad).has_value());
    }
}

TEST(TraceCsv, TheTraceIsNamedAfterTheFileAndAnEmptyFileFails) {
    test::TempDir dir;
    // The name contains .csv twice, and only the last one may be cut off.
    const auto file = dir.path() / "woofer.csv.near.csv";
    test::writeFile(file, "f,L,P\r\n100,0,0\r\n1000,-6.0206,90\r\nbroken\r\n");
    TMemTrace trace(1);
    ASSERT_TRUE(ReadTraceCsv(file.string(), trace));
    EXPECT_EQ(trace.GetDisplayName(false), "woofer.csv.near");
    const auto points = trace.GetData(false);
    ASSERT_GE(points.size(), 2u);
    // The heading line gives no point, so index 1 is the second data line, 1000 Hz. The line
    // "broken" is skipped without failing the import.
    EXPECT_EQ(points[1].freq, 1000.0);

    const auto empty = dir.path() / "empty.csv";
    // Neither line parses, one having two words and the other semicolons, so the read fails and
    // the trace stays in state 0.
    test::writeFile(empty, "nothing,here\r\n1;2;3\r\n");
    TMemTrace untouched(2);
    EXPECT_FALSE(ReadTraceCsv(empty.string(), untouched));
    EXPECT_EQ(untouched.GetState(), 0);
    EXPECT_FALSE(ReadTraceCsv((dir.path() / "missing.csv").string(), untouched));
}

} // namespace
} // namespace quorvel
