// The FFT and mixed modes' averages against numpy (the spectra in the order they came, no ring),
// the microphone correction's per-line rule, and the spectrogram's ring, colours and labels.

#include "rta/rta_spectra.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace quorvel::test {
namespace {

std::vector<double> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    double x;
    while (in >> x)
        v.push_back(x);
    return v;
}

// Feeds spectra into the measurement history as the calculation thread does: the counter runs
// 1..64 and wraps to 1 with the full flag; spectrum k goes into slot counter - 1.
void Feed(LiveAnalyserData& data, const std::vector<std::vector<double>>& spectra, int count) {
    TLiveTransferLine& record = data.lines[0];
    record.count = 0;
    record.ringFull = 0;
    for (int k = 0; k < count; ++k) {
        if (++record.count > kSpectrumSlots) {
            record.count = 1;
            record.ringFull = 1;
        }
        for (int i = 0; i < kLiveLines; ++i)
            data.HistoryB(record.count - 1, i) = {spectra[k][2 * i], spectra[k][2 * i + 1]};
    }
}

TEST(LiveSpectrum, AveragesMatchNumpyAcrossTheRingsWrap) {
    TempDir dir;
    ASSERT_TRUE(runOracle("live_spectrum_average.py", {dir.path().string()}, dir / "log"))
        << readFile(dir / "log");
    std::vector<std::vector<double>> spectra;
    for (const std::string& l : readLines(dir / "spectra.txt"))
        spectra.push_back(Numbers(l));
    ASSERT_EQ(spectra.size(), 70u);

    LiveAnalyserData data(platform::kNoWindow, LiveSettings{}, EmptyMessInfo());
    // Line frequencies rise to well below fs/2, so every line is averaged but the last, which
    // carries the end mark.
    for (int i = 0; i < kLiveLines; ++i)
        data.lines[i].freq = 20.0 * std::pow(1.02, i);
    constexpr double fs = 48000.0;
    struct Case {
        int count, n;
    };
    for (const Case c :
         {Case{3, 8}, Case{8, 8}, Case{64, 8}, Case{70, 8}, Case{70, 64}, Case{65, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " spectra, N " << c.n);
        Feed(data, spectra, c.count);
        const auto expected = readLines(
            dir / ("expected_" + std::to_string(c.count) + "_" + std::to_string(c.n) + ".txt"));
        ASSERT_EQ(expected.size(), 2u);
        SpectrumCopy copy;
        ASSERT_TRUE(CopySpectrum(data, true, 0, c.n, false, 1000, copy));
        EXPECT_EQ(copy.count, std::min(c.count, c.n));
        for (const auto& [mean, line] :
             {std::pair{SpectrumMean::Power, 0}, std::pair{SpectrumMean::Magnitude, 1}}) {
            const std::vector<double> want = Numbers(expected[static_cast<std::size_t>(line)]);
            AveragedSpectrum out;
            AverageSpectrum(copy, mean, fs, nullptr, out);
            ASSERT_EQ(out.points, kLiveLines - 1);
            for (int i = 0; i < kLiveLines - 1; ++i)
                ASSERT_NEAR(out.curve[i].mag, want[i], 1e-12 * want[i]) << "line " << i;
            EXPECT_DOUBLE_EQ(out.curve[kLiveLines - 1].freq, fs);
            // The newest spectrum for the dots and the peak hold.
            const auto& last = spectra[static_cast<std::size_t>(c.count - 1)];
            EXPECT_NEAR(out.newest[7].mag, std::hypot(last[14], last[15]), 1e-12);
        }
    }
}

TEST(LiveSpectrum, AverageCountAndCumulativeMean) {
    struct Case {
        int counter;
        bool full;
        int averages;
        bool cumulative;
        int n;
    };
    for (const Case c :
         {Case{0, false, 8, false, 0}, Case{3, false, 8, false, 3}, Case{8, false, 8, false, 8},
          Case{2, true, 8, false, 8}, Case{200, false, 8, true, 1}, Case{0, false, 8, true, 0},
          Case{5, false, 0, false, 1}})
        EXPECT_EQ(SpectrumAverageCount(c.counter, c.full, c.averages, c.cumulative), c.n)
            << c.counter << " " << c.full << " " << c.averages << " " << c.cumulative;

    // Cumulative: slot 0 the running mean, slot 1 the newest, whatever the counter.
    LiveAnalyserData data(platform::kNoWindow, LiveSettings{}, EmptyMessInfo());
    for (int i = 0; i < kLiveLines; ++i)
        data.lines[i].freq = 100.0 + i;
    data.lines[0].count = 150;
    data.HistoryB(0, 4) = {0.25, 0.0};
    data.HistoryB(1, 4) = {0.5, 0.0};
    SpectrumCopy copy;
    ASSERT_TRUE(CopySpectrum(data, true, 0, 8, true, 1000, copy));
    AveragedSpectrum out;
    AverageSpectrum(copy, SpectrumMean::Power, 48000.0, nullptr, out);
    EXPECT_DOUBLE_EQ(out.curve[4].mag, 0.25);
    EXPECT_DOUBLE_EQ(out.newest[4].mag, 0.5);
}

TEST(LiveSpectrum, MicrophoneCorrectionSkipsNonPositivePointsOnly) {
    std::vector<TTracePoint> corr(kLiveLines, TTracePoint{1000.0, 2.0, 0.0});
    corr[5].mag = 0.0;
    corr[6].mag = -1.0;
    const auto f = MicCorrectionFactors(corr, 4.0);
    EXPECT_DOUBLE_EQ(f[4], 2.0);
    EXPECT_DOUBLE_EQ(f[5], 1.0); // left uncorrected ...
    EXPECT_DOUBLE_EQ(f[6], 1.0);
    EXPECT_DOUBLE_EQ(f[7], 2.0); // ... and the correction goes on after it

    LiveAnalyserData data(platform::kNoWindow, LiveSettings{}, EmptyMessInfo());
    for (int i = 0; i < kLiveLines; ++i) {
        data.lines[i].freq = 100.0 + i;
        data.HistoryB(0, i) = {0.3, 0.4};
    }
    data.lines[0].count = 1;
    SpectrumCopy copy;
    ASSERT_TRUE(CopySpectrum(data, true, 0, 8, false, 1000, copy));
    AveragedSpectrum out;
    AverageSpectrum(copy, SpectrumMean::Power, 48000.0, &f, out);
    EXPECT_NEAR(out.curve[4].mag, 1.0, 1e-12);
    EXPECT_NEAR(out.curve[5].mag, 0.5, 1e-12);
    EXPECT_NEAR(out.newest[7].mag, 1.0, 1e-12);
}

TEST(Spectrogram, RingWrapsNewestRightAndSingleShotStops) {
    TSpectrogram s;
    s.Reset(4);
    EXPECT_TRUE(s.DisplayOrder().empty());
    // A counter seen before is no new column.
    ASSERT_TRUE(s.TakeCounter(1, 0));
    EXPECT_FALSE(s.TakeCounter(1, 10));
    s.SetValue(3, 0.1, 0.0);
    s.SetValue(4, 0.0, 0.0);
    EXPECT_NEAR(s.Value(0, 3), -20.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.Value(0, 4), -200.0); // zero magnitude is black
    s.Advance(true);
    EXPECT_EQ(s.DisplayOrder(), (std::vector<int>{0}));
    for (int c = 2; c <= 4; ++c) {
        ASSERT_TRUE(s.TakeCounter(c, c * 100));
        s.Advance(true);
    }
    // The fourth column filled the ring: it wrapped and, single shot, stopped.
    EXPECT_TRUE(s.Wrapped());
    EXPECT_TRUE(s.Stopped());
    EXPECT_EQ(s.DisplayOrder(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(s.ColumnTime(3), 400);
    EXPECT_FALSE(s.TakeCounter(6, 600)); // stands still until a reset
    s.Reset(4);
    EXPECT_TRUE(s.TakeCounter(6, 0));

    // Without single shot it runs on; the newest is always the last shown.
    s.Reset(3);
    for (int c = 1; c <= 5; ++c) {
        ASSERT_TRUE(s.TakeCounter(c, c));
        s.Advance(false);
    }
    EXPECT_FALSE(s.Stopped());
    const std::vector<int> order = s.DisplayOrder();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(s.ColumnTime(order.back()), 5);
    EXPECT_EQ(s.ColumnTime(order.front()), 3);
}

TEST(Spectrogram, ColoursRunFromRedAtTheTopToBlackAtTheBottom) {
    struct Case {
        double db;
        std::uint32_t colour;
    };
    // Top 0 dB, range 50 dB: five 10 dB segments; 0x00BBGGRR.
    for (const Case c : {Case{0.0, 0x0000FF}, Case{5.0, 0x0000FF}, Case{-10.0, 0x00FFFF},
                         Case{-20.0, 0x008000}, Case{-30.0, 0xFFFF00}, Case{-40.0, 0x800000},
                         Case{-50.0, 0x000000}, Case{-200.0, 0x000000}, Case{-5.0, 0x0080FF}})
        EXPECT_EQ(SpectrogramColour(c.db, 0.0, 50.0), c.colour) << c.db;
}

TEST(Spectrogram, TimeLabelsAtTheFirstColumnOfEachStep) {
    const std::vector<std::int32_t> t = {400, 900, 1100, 1600, 2050, 2500, 3000, 4999, 5000};
    const auto labels = SpectrogramTimeLabels(t, 1);
    ASSERT_EQ(labels.size(), 5u);
    EXPECT_EQ(labels[0].position, 2);
    EXPECT_EQ(labels[0].text, "1s");
    EXPECT_EQ(labels[1].position, 4);
    EXPECT_EQ(labels[2].text, "3s");
    EXPECT_EQ(labels[3].text, "4s");
    EXPECT_EQ(labels[4].text, "5s");
    EXPECT_EQ(SpectrogramTimeLabels(t, 2).size(), 2u); // 2s and 4s
    EXPECT_TRUE(SpectrogramTimeLabels(t, 0).empty());
    // 100 ms per column, 2 pixels a column: 20 px a second; 30 px apart needs 2 s steps.
    std::vector<std::int32_t> even(50);
    for (int i = 0; i < 50; ++i)
        even[i] = i * 100;
    EXPECT_EQ(SpectrogramLabelStep(even, 2.0, 30.0), 2);
    EXPECT_EQ(SpectrogramLabelStep(even, 2.0, 10.0), 1);
}

} // namespace
} // namespace quorvel::test
