// The ASCII export of the transfer-function display, line for line against an independent Python
// formatter of the export's rules; and the scale strips beside the plot.

#include "transfer/ascii_export.h"
#include "transfer/fft_display_data.h"
#include "transfer/fft_scales.h"

#include "core/error_log.h"
#include "platform/sync/waitable_object.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace quorvel {
namespace {

// Checks the text lines of the transfer export against a Python formatter, and the label and
// spacing helpers of the plot's scales against fixed numbers. An export test fills a
// TFftDisplayData by hand, calls the export, builds the rows it expects from the same data and
// compares both outputs as whole vectors of strings. The fixture's temporary folder carries input,
// output and log between test and script. The scale tests use plain argument structs and need
// neither folder nor script.
class AsciiExport : public ::testing::Test {
protected:
    test::TempDir dir;

    // Runs the oracle on (frequency, magnitude, phase) rows and returns its lines.
    std::vector<std::string> oracle(double reference, double dBOffset, double levelOffset,
                                    const std::vector<TTracePoint>& rows) {
        const auto in = dir.path() / "in.txt";
        const auto out = dir.path() / "out.txt";
        {
            // The inner block ends the stream's life, which flushes and closes the file before the
            // script opens it.
            std::ofstream f(in);
            // 17 significant digits bring a double back exactly from decimal text, so the script
            // formats the same values as the code under test.
            f.precision(17);
            f << reference << ' ' << dBOffset << ' ' << levelOffset << '\n';
            for (const TTracePoint& p : rows)
                f << p.freq << ' ' << p.mag << ' ' << p.phase << '\n';
        }
        // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void.
        // After a failed run the code goes on, and the caller compares with whatever lines out.txt
        // yields.
        EXPECT_TRUE(test::runOracle("ascii_export.py", {in.string(), out.string()},
                                    dir.path() / "oracle.log"))
            << test::readLines(dir.path() / "oracle.log").size();
        std::vector<std::string> lines = test::readLines(out);
        // A carriage return left over from a CRLF line end would make the string comparison fail,
        // so it is stripped.
        for (std::string& l : lines)
            if (!l.empty() && l.back() == '\r') l.pop_back();
        return lines;
    }
};

TEST_F(AsciiExport, LinearSpectrumLinesMatchTheFormatterAndStopAtTheLastBin) {
    TFftDisplayData d;
    d.DisplayRate = 48000;
    d.FFTLength = 1024;
    d.BinCount = 512;
    d.ValidFromFreq = 200.0;
    // DataType 1 selects the linear spectrum; the grid curve test below uses 2.
    d.FFTMessInfo.DataType = 1;
    d.FFTMessInfo.Smoothing = 0;
    d.FFTMessInfo.ZeroRef = 0.37;
    d.FFTMessInfo.LevelCorrection = 3.25;
    d.MainSpectrum.assign(512, TPolar{});
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> mag(0.001, 40.0), ph(-3.1, 3.1);
    for (TPolar& b : d.MainSpectrum)
        b = TPolar{mag(rng), ph(rng)};
    d.MainSpectrum[300].mag = 0.0; // no level: -80
    const std::vector<std::string> ours = AsciiExportLines(d, 80.0);
    const double bw = 48000.0 / 1024;
    // The start is rounded to the nearest bin, not up: 200 / 46.875 = 4.27 gives bin 4 at 187.5
    // Hz, slightly below ValidFromFreq, and so 512 - 4 = 508 lines.
    const int first = static_cast<int>(std::lround(200.0 / bw));
    std::vector<TTracePoint> rows;
    for (int b = first; b < 512; ++b)
        rows.push_back({b * bw, d.MainSpectrum[b].mag, d.MainSpectrum[b].phase});
    const std::vector<std::string> expected = oracle(0.37, 3.25, 80.0, rows);
    ASSERT_EQ(ours.size(), 512u - first); // one line per bin that exists, none past the end
    EXPECT_EQ(ours, expected);
}

TEST_F(AsciiExport, GridCurveLinesFromTheValidFrequencyToHalfTheRate) {
    TFftDisplayData d;
    d.DisplayRate = 44100;
    d.ValidFromFreq = 45.0;
    d.FFTMessInfo.DataType = 2;
    d.FFTMessInfo.Smoothing = 0;
    d.FFTMessInfo.ZeroRef = 1.0;
    d.FFTMessInfo.LevelCorrection = 0.0;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> mag(0.01, 5.0), ph(-3.1, 3.1);
    std::vector<TTracePoint> rows;
    for (std::size_t i = 0; i < kGridPoints; ++i) {
        // The last grid point lies at the full rate, beyond the 22050 Hz limit. At the low end 10
        // * 1.02^76 = 45.04 Hz is the first point to pass, while point 75 at 44.16 Hz is dropped.
        const double f = i + 1 == kGridPoints ? 44100.0 : 10.0 * std::pow(1.02, double(i));
        d.DisplayGridCurve[i] = TTracePoint{f, mag(rng), ph(rng)};
        if (f >= 45.0 && f <= 22050.0) rows.push_back(d.DisplayGridCurve[i]);
    }
    EXPECT_EQ(AsciiExportLines(d, -2.5), oracle(1.0, 0.0, -2.5, rows));
}

TEST_F(AsciiExport, ALockTimeOutWritesNothingAndSaysSo) {
    TFftDisplayData d;
    d.DisplayRate = 48000;
    d.FFTLength = 64;
    d.BinCount = 32;
    d.FFTMessInfo.DataType = 1;
    d.FFTMessInfo.ZeroRef = 1.0;
    d.MainSpectrum.assign(32, TPolar{1.0, 0.0});
    const auto file = dir.path() / "out.frd";
    // An export with the lock free comes first: it shows that data and path are usable, so the
    // later failure can be put down to the lock. The file is then removed so that the final check
    // can detect a new one.
    EXPECT_EQ(ExportAscii(file.string(), d, 0.0), kExportWritten);
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
    // Another thread holds "LOK2" until the export has given up.
    platform::Mutex& lok2 = *d.Lok2Mutex;
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        ASSERT_TRUE(platform::WaitForSingle(lok2, 5000).Acquired());
        taken = true;
        while (!done)
            std::this_thread::yield();
        lok2.Release();
    });
    // Waiting for taken rules out a race in which the export gets the mutex before the holder
    // does.
    ASSERT_TRUE(test::PollUntil([&] { return taken.load(); }, std::chrono::seconds(10)));
    EXPECT_EQ(ExportAscii(file.string(), d, 0.0, 50), kExportLockTimeout);
    // The holder spins until done is set, so this must come before join, which would otherwise not
    // return.
    done = true;
    holder.join();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(FftScales, LabelsFallOnTheLeftScalesGridLines) {
    ScaleArgs a;
    a.lowDB = -37;
    a.rangeDB = 60;
    a.gridStepDB = 5;
    a.height = 600;
    const std::vector<TransferScaleLabel> left = LeftScaleLabels(a);
    ASSERT_FALSE(left.empty());
    // 600 px for 60 dB is 10 px per dB. The lowest multiple of 5 above -37 is -35, 2 dB up, so its
    // label sits at y = 580, with y counted downwards from the top.
    EXPECT_EQ(left.front().text, "-35dB");
    EXPECT_DOUBLE_EQ(left.front().y, 600 - 2 * 10.0);
    // 0 dB gets a label.
    bool zero = false;
    for (const TransferScaleLabel& l : left)
        zero = zero || l.text == "0dB";
    EXPECT_TRUE(zero);
    // The right scale has to share the left one's grid lines in these modes, so labels are
    // compared by position and not by text.
    for (std::int32_t mode : {1, 2, 3, 7, 21}) {
        const std::vector<TransferScaleLabel> right = RightScaleLabels(mode, a);
        ASSERT_EQ(right.size(), left.size()) << mode;
        for (std::size_t i = 0; i < right.size(); ++i)
            EXPECT_DOUBLE_EQ(right[i].y, left[i].y) << mode;
    }
    // Phase: -180 at the bottom; the first label 2 dB up is 2/60 of 360 degrees higher.
    EXPECT_EQ(RightScaleLabels(1, a).front().text, "-168°");
    // Values go in as microseconds: -1000 reads -1.00ms and 32000 reads 32ms, while 450 stays in
    // us.
    EXPECT_EQ(PhaseScaleText(4, -1000), "-1.00ms");
    EXPECT_EQ(PhaseScaleText(3, 450), "450us");
    EXPECT_EQ(PhaseScaleText(9, 32000), "32ms");
    EXPECT_TRUE(RightScaleLabels(0, a).empty());
}

TEST(FftScales, PixelStepIsAtLeastOnePixel) {
    ScaleArgs a;
    a.lowDB = 0;
    a.rangeDB = 100;
    a.gridStepDB = 1;
    a.height = 40; // 0.4 px a step in exact arithmetic
    EXPECT_EQ(LabelPixelStep(a), 1.0);
    // With the step raised from 0.4 to 1 px, 40 px hold labels at offsets 0 to 40, both ends
    // included: 41, where 1 dB steps over 100 dB would ask for 101.
    EXPECT_EQ(LeftScaleLabels(a).size(), 41u);
    a.height = 350;
    EXPECT_DOUBLE_EQ(LabelPixelStep(a), 3.5); // not truncated to 3
}

TEST(FftScales, SpacingItemsByRange) {
    const auto tags = [](std::int32_t range, bool fixed) {
        std::vector<std::int32_t> v;
        for (const SpacingItem& i : SpacingItems(range, fixed))
            if (i.visible) v.push_back(i.tag);
        return v;
    };
    EXPECT_EQ(tags(100, true), (std::vector<std::int32_t>{1, 2, 3, 5, 6, 10, 12, 18, 20}));
    EXPECT_EQ(tags(5, true), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(tags(6, true), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(tags(20, false), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 7, 10}));
    // A range of 5 gives 1 and not 0, since a step of 0 would not advance along the scale.
    EXPECT_EQ(AutoSpaceStep(5), 1);
    EXPECT_EQ(AutoSpaceStep(60), 6);
}

} // namespace
} // namespace quorvel
