// The labels of the transfer mode's phase scale: degrees turned with the phase-rotation step,
// or the delay of ±4 divisions in the group-delay display modes; and the delay the cursor
// readouts show there.

#include "rta/rta_phase_scale.h"

#include "core/language_texts.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(PhaseScaleLabels, DegreesOrTheDelayOfFourDivisionsEachWay) {
    const struct {
        std::int32_t mode, step;
        std::vector<std::string> labels;
    } cases[] = {
        {1, 0, {"180°", "135°", "90°", "45°", "0°", "-45°", "-90°", "-135°", "-180°"}},
        {2, 1, {"135°", "90°", "45°", "0°", "-45°", "-90°", "-135°", "-180°", "-225°"}},
        {1, -4, {"360°", "315°", "270°", "225°", "180°", "135°", "90°", "45°", "0°"}},
        {3, 0, {"500us", "375us", "250us", "125us", "0us", "-125us", "-250us", "-375us", "-500us"}},
        {4,
         0,
         {"1.00ms", "0.75ms", "0.50ms", "0.25ms", "0.00ms", "-0.25ms", "-0.50ms", "-0.75ms",
          "-1.00ms"}},
        {5,
         2,
         {"2.0ms", "1.5ms", "1.0ms", "0.5ms", "0.0ms", "-0.5ms", "-1.0ms", "-1.5ms", "-2.0ms"}},
        {9,
         0,
         {"32.0ms", "24.0ms", "16.0ms", "8.0ms", "0.0ms", "-8.0ms", "-16.0ms", "-24.0ms",
          "-32.0ms"}},
        {20, 0, {"64ms", "48ms", "32ms", "16ms", "0ms", "-16ms", "-32ms", "-48ms", "-64ms"}},
        {-21, 0, {"128ms", "96ms", "64ms", "32ms", "0ms", "-32ms", "-64ms", "-96ms", "-128ms"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(PhaseScaleLabels(c.mode, c.step), c.labels);
    }
    // One division is an eighth of the span the cursor painter gives the mode.
    EXPECT_DOUBLE_EQ(GroupDelayPerDivisionMs(3) * 8, 1.0);
    EXPECT_DOUBLE_EQ(GroupDelayPerDivisionMs(-9) * 8, 64.0);
    EXPECT_DOUBLE_EQ(GroupDelayPerDivisionMs(21) * 8, 256.0);
    EXPECT_EQ(GroupDelayPerDivisionMs(1), 0.0);
}

// The impulse view's amplitude scale: a quarter of 1/gain a division, four each way.
TEST(AmplitudeScaleLabels, QuartersOfTheValueThatFillsHalfThePane) {
    const struct {
        double gain;
        std::vector<std::string> labels;
    } cases[] = {
        {1.0, {"1.00", "0.75", "0.50", "0.25", "0.00", "-0.25", "-0.50", "-0.75", "-1.00"}},
        {2.0, {"0.50", "0.38", "0.25", "0.13", "0.00", "-0.13", "-0.25", "-0.38", "-0.50"}},
        {0.5, {"2.00", "1.50", "1.00", "0.50", "0.00", "-0.50", "-1.00", "-1.50", "-2.00"}},
        {0.0, {"1.00", "0.75", "0.50", "0.25", "0.00", "-0.25", "-0.50", "-0.75", "-1.00"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AmplitudeScaleLabels(c.gain), c.labels) << c.gain;
}

TEST(GroupDelayText, CountsFromTheReadoutsTimeReference) {
    CursorReadout r;
    r.Value = 1.0e-3;
    r.SampleRate = 48000;
    r.Position = 24;
    r.Delay = 12;
    const std::string whole = " (" + LanguageText(620) + ")";
    const std::string window = " (" + LanguageText(113) + ")";
    const std::string peak = " (" + LanguageText(814) + ")";
    const struct {
        std::int32_t reference;
        std::string text;
    } cases[] = {{0, "1.500ms" + whole}, {1, "1.000ms" + window}, {2, "1.250ms" + peak}};
    for (const auto& c : cases) {
        r.TimeReference = c.reference;
        EXPECT_EQ(GroupDelayText(r), c.text) << c.reference;
    }
}

} // namespace
} // namespace quorvel
