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

} // namespace
} // namespace quorvel
