// The crossover check window: labels for two numpy lines crossing at 2000 Hz, the group delays
// of two pure delays with points without a value among them (as a live curve has), and the text
// for curves that do not cross (with no frequency returned).
#include "dsp/ui/auto_cross.h"
#include "support/oracle.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>
#include <numbers>
#include <sstream>

namespace quorvel {
namespace {

std::vector<TTracePoint> column(int magnitude, int phase) {
    std::vector<TTracePoint> points;
    const auto lines =
        test::readLines(std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "crossover_lines.txt");
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::istringstream in(lines[k]);
        double v[7];
        for (double& x : v)
            in >> x;
        points.push_back({v[0], v[magnitude], phase < 0 ? 0.0 : v[phase]});
    }
    return points;
}

TMessInfo header() {
    TMessInfo h;
    h.SampleRate = 48000;
    h.DataType = kDataSmoothed;
    h.LowerFrequencyLimit = 20.0;
    h.ZeroRef = 1.0;
    h.EvalDelay = kNoDelay;
    return h;
}

TEST(AutoCross, TheLabelsShowTheCrossing) {
    TAutoCross window;
    const auto f = window.CheckCrossover(column(1, 2), column(3, 4), "Tweeter ", "Woofer ",
                                         header(), header());
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(*f, 2000.0, 1e-6);
    EXPECT_TRUE(window.Label1->text().endsWith(": 2.00 kHz"))
        << window.Label1->text().toStdString();
    EXPECT_TRUE(window.Label2->text().contains(QStringLiteral(": 90.00°, 0.1")))
        << window.Label2->text().toStdString();
    EXPECT_EQ(window.Label3->text(), "Woofer 0us");
    EXPECT_EQ(window.Label4->text(), "Tweeter 0us");
}

// Branches of 250 us and 1 ms, every other point without a value: the labels read the delays
// (closed form), not 0us.
TEST(AutoCross, LiveCurvesShowTheirGroupDelays) {
    const auto live = [](std::vector<TTracePoint> curve, double seconds, double offset) {
        for (std::size_t i = 0; i < curve.size(); ++i) {
            TTracePoint& p = curve[i];
            p.phase = std::remainder(offset - 2 * std::numbers::pi * p.freq * seconds,
                                     2 * std::numbers::pi);
            if (i % 2 == 1) p.mag = -1.0;
        }
        return curve;
    };
    TAutoCross window;
    TMessInfo liveHeader = header();
    liveHeader.Calibrated = 1;
    const auto f = window.CheckCrossover(live(column(1, -1), 250e-6, 0.0),
                                         live(column(3, -1), 1e-3, std::numbers::pi / 2),
                                         "Tweeter ", "Woofer ", liveHeader, liveHeader);
    ASSERT_TRUE(f.has_value());
    EXPECT_NEAR(*f, 2000.0, 1e-6);
    EXPECT_EQ(window.Label3->text().toStdString(), "Woofer 250us");
    EXPECT_EQ(window.Label4->text().toStdString(), "Tweeter 1.000ms");
    EXPECT_TRUE(window.Label5->text().endsWith(":750us")) << window.Label5->text().toStdString();
}

TEST(AutoCross, CurvesThatDoNotCrossShowTheTextAndNoFrequency) {
    TAutoCross window;
    const auto f =
        window.CheckCrossover(column(5, -1), column(6, -1), "b", "a", header(), header());
    EXPECT_FALSE(f.has_value());
    EXPECT_EQ(window.Label1->text(), "The curves do not cross.");
    EXPECT_TRUE(window.Label2->text().isEmpty());
    EXPECT_TRUE(window.Label5->text().isEmpty());
}

} // namespace
} // namespace quorvel
