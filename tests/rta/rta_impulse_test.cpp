// The impulse view's time labels: the strip under each pane reads the time of the impulse peak
// where the device's delay puts it.

#include "graphics/graph_axes.h"
#include "rta/rta_impulse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// The time in ms a strip's labels give at x (linear between the two labels around it).
double LabelTimeAt(const std::vector<StripText>& labels, double x) {
    const auto ms = [](std::string text) {
        std::replace(text.begin(), text.end(), ',', '.');
        const bool seconds = text.size() > 1 && text.back() == 's' && text[text.size() - 2] != 'm';
        return std::stod(text) * (seconds ? 1000.0 : 1.0);
    };
    for (std::size_t i = 1; i < labels.size(); ++i)
        if (x <= labels[i].x || i + 1 == labels.size()) {
            const double t0 = ms(labels[i - 1].text), t1 = ms(labels[i].text);
            return t0 + (x - labels[i - 1].x) * (t1 - t0) / (labels[i].x - labels[i - 1].x);
        }
    return 0.0;
}

TEST(ImpulseStrips, LabelsReadTheDelayOfThePeakInBothPanes) {
    constexpr std::int32_t kRate = 48000;
    constexpr std::int32_t kWidth = 1200;
    constexpr std::int32_t kDelay = 120; // 2.5 ms, the virtual card's device
    for (const std::int32_t block : {8192, 65536, 524288}) {
        SCOPED_TRACE(block);
        const std::int32_t peak = block / 4 + kDelay;
        // The upper pane (the whole window), labelled by the split box or, in the whole-window
        // view, by the bottom strip.
        for (const bool splitBox : {true, false}) {
            const auto whole =
                TimeStripLabels(kWidth, ImpulseStripSpan(block, splitBox, !splitBox), kRate);
            const double x = WholeWindowX(peak, block, kWidth);
            const double pixel = block / 2.0 / kWidth * 1000.0 / kRate;
            EXPECT_NEAR(LabelTimeAt(whole, x), 2.5, pixel + 0.05) << "whole window";
        }
        // The lower pane (the centre tenth), labelled by the bottom strip.
        const auto tenth = TimeStripLabels(kWidth, ImpulseStripSpan(block, false, false), kRate);
        const TenthPosition t = CentreTenthX(peak, block, kWidth);
        ASSERT_TRUE(t.x.has_value());
        const double pixel = block / 20.0 / kWidth * 1000.0 / kRate;
        EXPECT_NEAR(LabelTimeAt(tenth, *t.x), 2.5, pixel + 0.01) << "centre tenth";
    }
}

// The curve's points: a one-sample spike between quiet samples is joined to its neighbours'
// columns, a window longer than the samples centres them, and a line of fewer than two points
// is not drawn.
TEST(ImpulseCurve, PointsJoinTheColumnsThroughTheExtremes) {
    using Points = std::vector<std::pair<std::int32_t, double>>;
    const auto points = [](const std::vector<double>& samples, std::int32_t span,
                           std::int32_t width) {
        Points got;
        for (const SignalPoint& p : SignalMinMaxPoints(samples, span, width))
            got.emplace_back(p.x, p.value);
        return got;
    };
    std::vector<double> spike(16, 0.0);
    spike[5] = 0.5;
    spike[6] = -0.25;
    // Columns round(i / 2), halves to even: samples 3 to 5 in column 2, 6 alone in column 3; the
    // column still open at the end (6) is not drawn.
    EXPECT_EQ(points(spike, 16, 8),
              (Points{{0, 0.0}, {1, 0.0}, {2, 0.0}, {2, 0.5}, {3, -0.25}, {4, 0.0}, {5, 0.0}}));
    // Four samples in a window of eight: they start at column 2; the first column's extremes
    // start at 0 and the last two samples add nothing.
    EXPECT_EQ(points({0.1, 0.2, 0.3, 0.4}, 8, 8), (Points{{2, 0.0}, {2, 0.1}}));
    EXPECT_EQ(points({0.0, 0.0, 0.0, 0.0}, 8, 8), (Points{{2, 0.0}}));
    EXPECT_TRUE(points({0.1, 0.2, 0.3, 0.4}, 8, 0).empty());
    EXPECT_TRUE(points({0.1, 0.2, 0.3, 0.4}, 0, 8).empty());
}

} // namespace
} // namespace quorvel
