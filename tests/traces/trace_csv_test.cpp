// The CSV import of a curve: lines against numpy's values and the lines refused, the file's
// points in rising frequency with the count of refused lines, a long curve resampled onto the
// trace's grid (numpy, and a closed form for a file of 200,000 lines), the trace's name, and what
// the user is told.
#include "traces/trace_csv.h"

#include "core/message_box.h"
#include "support/oracle.h"
#include "trace_test_support.h"
#include "traces/mem_trace.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

namespace quorvel {
namespace {

using test::writeFile;

class TraceCsv : public test::TraceTest {};

TEST_F(TraceCsv, LinesGiveThePointsNumpyComputes) {
    const auto lines =
        test::readLines(std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "trace_csv_points.txt");
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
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
    for (const char* bad : {"1000;-6.0206;90", "1000,-6.0206", "a,b,c", "", "1000,-6,90,1",
                            // no finite point: infinite magnitude, frequencies not above 0,
                            // numbers that are none, a magnitude below the smallest double
                            "5000,1e308,0", "-10,0,0", "0,0,0", "nan,nan,nan", "INF,0,0",
                            "100,0,-inf", "100,-8000,0", "100,0,1e400"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseTraceCsvLine(bad).has_value());
    }
}

// The points rise in frequency; every line that is not blank and gives none counts as refused,
// and the curve made of the rest draws.
TEST_F(TraceCsv, FilesKeepRisingFrequenciesAndCountTheLinesRefused) {
    const std::string text = "f,L,P\r\n100,0,0\r\n\r\n  \r\n1000,-6.0206,90\r\n500,0,0\r\n"
                             "1000,1,1\r\n5000,1e308,0\r\n-10,0,0\r\nnan,nan,nan\r\n2000,-20,45";
    const TraceCsvContent parsed = ParseTraceCsv(text);
    const auto file = dir.path() / "mixed.csv";
    writeFile(file, text);
    const std::optional<TraceCsvContent> read = ReadTraceCsvFile(file.string());
    ASSERT_TRUE(read.has_value());
    for (const TraceCsvContent* c : {&parsed, &*read}) {
        ASSERT_EQ(c->points.size(), 3u);
        EXPECT_EQ(c->points[0].freq, 100.0);
        EXPECT_EQ(c->points[1].freq, 1000.0);
        EXPECT_EQ(c->points[2].freq, 2000.0);
        EXPECT_NEAR(c->points[2].mag, 0.1, 1e-15);
        EXPECT_EQ(c->refused, 6);
    }

    TMemTrace trace(1);
    ASSERT_TRUE(SetTraceFromCsv(trace, "mixed", *read));
    const auto points = trace.GetData(false);
    ASSERT_EQ(points.size(), 4u); // and the closing point at the rate
    EXPECT_EQ(points[3].freq, kTraceCsvRate);
    trace.Show();
    TraceDrawCopy copy;
    EXPECT_TRUE(trace.PrepareDraw(copy, false));
    EXPECT_EQ(logText().find("MemTrace 981"), std::string::npos);
}

TEST_F(TraceCsv, TheTraceIsNamedAfterTheFileAndAFileWithoutAPointMakesNone) {
    const auto file = dir.path() / "woofer.csv.near.csv";
    writeFile(file, "f,L,P\r\n100,0,0\r\n1000,-6.0206,90\r\nbroken\r\n");
    EXPECT_EQ(TraceCsvName(file.string()), "woofer.csv.near");
    TMemTrace trace(1);
    ASSERT_TRUE(
        SetTraceFromCsv(trace, TraceCsvName(file.string()), *ReadTraceCsvFile(file.string())));
    EXPECT_EQ(trace.GetDisplayName(false), "woofer.csv.near");

    // Bytes that are no text: lines, but no point.
    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 151 + 7) % 256);
    const auto bin = dir.path() / "bin.csv";
    writeFile(bin, binary);
    const std::optional<TraceCsvContent> content = ReadTraceCsvFile(bin.string());
    ASSERT_TRUE(content.has_value());
    EXPECT_TRUE(content->points.empty());
    EXPECT_EQ(content->refused,
              static_cast<int>(std::count(binary.begin(), binary.end(), '\n')) + 1);
    TMemTrace untouched(2);
    EXPECT_FALSE(SetTraceFromCsv(untouched, "bin", *content));
    EXPECT_EQ(untouched.GetState(), 0);
    // Points from half the trace's rate up: nothing a trace can show.
    EXPECT_FALSE(SetTraceFromCsv(untouched, "high", ParseTraceCsv("24000,0,0\n30000,0,0\n")));
    EXPECT_EQ(untouched.GetState(), 0);
    EXPECT_FALSE(ReadTraceCsvFile((dir.path() / "missing.csv").string()).has_value());
}

// A curve longer than a trace holds: resampled onto the trace's grid as numpy resamples it.
TEST_F(TraceCsv, ALongCurveIsResampledOntoTheGrid) {
    const std::optional<TraceCsvContent> content =
        ReadTraceCsvFile(golden("trace_csv_resample.csv").string());
    ASSERT_TRUE(content.has_value());
    ASSERT_EQ(content->points.size(), 600u);
    EXPECT_EQ(content->refused, 0);
    TMemTrace trace(1);
    ASSERT_TRUE(SetTraceFromCsv(trace, "long", *content));
    const auto points = trace.GetData(false);
    const auto expected = test::readLines(golden("trace_csv_resample.txt"));
    ASSERT_EQ(points.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::istringstream line(expected[i]);
        double f = 0, m = 0, p = 0;
        line >> f >> m >> p;
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(points[i].freq, f);
        EXPECT_NEAR(points[i].mag, m, 1e-12 * m);
        EXPECT_NEAR(points[i].phase, p, 1e-9);
    }
    EXPECT_EQ(points.back().freq, kTraceCsvRate);
}

// 200,000 lines from 20 Hz to 20 kHz of the level 3 sin(2π log10 f) dB: the trace spans the
// whole file on its grid, each point at the level of its frequency.
TEST_F(TraceCsv, TwoHundredThousandLinesSpanTheirWholeRange) {
    constexpr int kLines = 200000;
    const auto level = [](double f) {
        return 3.0 * std::sin(2.0 * std::numbers::pi * std::log10(f));
    };
    const auto file = dir.path() / "long.csv";
    {
        std::ofstream out(file, std::ios::binary);
        char line[96];
        for (int i = 0; i < kLines; ++i) {
            const double f = 20.0 * std::pow(1000.0, i / double(kLines - 1));
            std::snprintf(line, sizeof line, "%.17g,%.17g,0\r\n", f, level(f));
            out << line;
        }
    }
    const std::optional<TraceCsvContent> content = ReadTraceCsvFile(file.string());
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->points.size(), std::size_t(kLines));
    TMemTrace trace(1);
    ASSERT_TRUE(SetTraceFromCsv(trace, "long", *content));
    const auto points = trace.GetData(false);
    std::vector<double> grid;
    for (std::size_t k = 0; k + 1 < kTraceGridPoints; ++k) {
        const double f = TraceGridFrequency(kTraceCsvRate, k);
        if (f >= 20.0 && f <= 20000.0) grid.push_back(f);
    }
    ASSERT_EQ(points.size(), grid.size() + 1);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        EXPECT_EQ(points[i].freq, grid[i]);
        EXPECT_NEAR(20.0 * std::log10(points[i].mag), level(grid[i]), 1e-6) << grid[i];
        EXPECT_EQ(points[i].phase, 0.0);
    }
}

// What the user is told: nothing for a clean file, the count beside a curve, and that no curve
// could be read (with the count) for a file without a point.
TEST_F(TraceCsv, TheUserIsToldWhatWasRefused) {
    std::string texts;
    for (int n = 0; n <= 2761; ++n)
        texts += (n == 2760 ? std::string("refused %d") : "T" + std::to_string(n)) + "\r\n";
    LoadLanguageText(texts);
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return MessageAnswer::Ok;
    });
    ReportTraceCsvImport("/a/clean.csv", 0, true);
    EXPECT_TRUE(boxes.empty());
    ReportTraceCsvImport("/a/some.csv", 3, true);
    ReportTraceCsvImport("/a/bin.csv", 17, false);
    ReportTraceCsvImport("/a/unreadable.csv", 0, false);
    SetMessageBoxHandler(previous);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].caption, "T1137");
    EXPECT_EQ(boxes[0].text, "T2761\r/a/some.csv\rrefused 3");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Information);
    EXPECT_EQ(boxes[1].text, "T1703\r/a/bin.csv\rrefused 17");
    EXPECT_EQ(boxes[1].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes[2].text, "T1703\r/a/unreadable.csv");
}

} // namespace
} // namespace quorvel
