/*
 * Checks the generator's decisions without a window: which signal kinds are offered, how the
 * frequency moves in steps, which presets a sample rate allows, and the sample tables built for
 * output. The tables are held against the MLS generator called directly, a fixed peak, stored
 * reference figures or just a length.
 */
#include "app/generator_logic.h"

#include "dsp/mls.h"
#include "dsp/signal_generator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>

namespace quorvel {
namespace {

// None of the kinds offered for false shows the frequency edit; of those that true adds, only 8
// goes without it.
TEST(GeneratorLogic, OfferedKindsInTheirOrder) {
    EXPECT_EQ(OutputModeKinds(false), (std::vector<std::int32_t>{0, 1, 2, 4}));
    EXPECT_EQ(OutputModeKinds(true), (std::vector<std::int32_t>{0, 1, 8, 2, 3, 4, 9, 10, 11, 12}));
    for (std::int32_t k : {3, 9, 10, 11, 12})
        EXPECT_TRUE(FrequencyEditShown(k)) << k;
    for (std::int32_t k : {0, 1, 2, 4, 8})
        EXPECT_FALSE(FrequencyEditShown(k)) << k;
}

// The step depends on the value before the move: going down, 5000 moves by 200 to 4800 but 5001 by
// 400 to 4601; going up, 199 moves by 20 and 200 already by 50. The top is 22000, or half the
// sample rate where that is lower, so 16000 stays put at 32000.
TEST(GeneratorLogic, FrequencySteps) {
    struct Case {
        bool up;
        std::int32_t v, rate, expected;
    } cases[] = {
        {false, 30, 48000, 30},     {false, 35, 48000, 30},      {false, 40, 48000, 30},
        {false, 41, 48000, 21},     {true, 4999, 48000, 5199},   {false, 5000, 48000, 4800},
        {false, 5001, 48000, 4601}, {true, 16000, 32000, 16000}, {true, 21900, 48000, 22000},
        {true, 10, 48000, 30},      {true, 199, 48000, 219},     {true, 200, 48000, 250},
        {true, 500, 48000, 600},    {true, 1000, 48000, 1200},   {false, 12, 48000, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrequencyStep(c.up, c.v, c.rate), c.expected) << c.up << " " << c.v;
}

TEST(GeneratorLogic, PresetsShownBySampleRate) {
    auto shown = [](std::int32_t rate) {
        int n = 0;
        for (const FrequencyPreset& p : kFrequencyPresets)
            n += rate > p.shownAboveRate;
        return n;
    };
    EXPECT_EQ(shown(8000), 4);
    EXPECT_EQ(shown(16000), 5);
    EXPECT_EQ(shown(22050), 6);
    EXPECT_EQ(shown(48000), 7);
}

TEST(GeneratorLogic, WhiteTableIsTheSequenceAtAQuarter) {
    const auto table = BuildGeneratorTable(kSignalMls, 18, 48000, 0);
    ASSERT_EQ(table.size(), 262143u);
    std::vector<double> mls(table.size());
    ASSERT_TRUE(GenerateMlsDouble(18, mls));
    // Exact equality works here because scaling by a quarter, a power of two, does not round these
    // values.
    for (std::size_t i = 0; i < table.size(); ++i)
        ASSERT_EQ(table[i], 0.25 * mls[i]) << i;
}

TEST(GeneratorLogic, PinkTablesPeakAtExactlyNineTenths) {
    for (std::int32_t kind : {kSignalPinkMls, kSignalLowPink}) {
        const auto table = BuildGeneratorTable(kind, 18, 48000, 0);
        ASSERT_EQ(table.size(), 262143u);
        double peak = 0.0;
        for (double v : table)
            peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, 0.9, 1e-15) << kind;
    }
}

TEST(GeneratorLogic, PinkTableMatchesTheScipyOracle) {
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/core/generator_tables.txt");
    ASSERT_TRUE(in.good());
    std::string word;
    int order;
    double sum, squares, peak;
    // Sixteen table values follow these figures, and the inner loop must consume them or the next
    // record starts in the wrong place. The order must be at least 5, since order 4 gives only 15
    // entries.
    while (in >> word >> order >> sum >> squares >> peak) {
        const auto table = BuildGeneratorTable(kSignalPinkMls, order, 48000, 0);
        ASSERT_EQ(table.size(), static_cast<std::size_t>((1 << order) - 1));
        EXPECT_NEAR(std::accumulate(table.begin(), table.end(), 0.0), sum, 1e-9);
        EXPECT_NEAR(std::inner_product(table.begin(), table.end(), table.begin(), 0.0), squares,
                    1e-8);
        for (int i = 0; i < 16; ++i) {
            double v;
            in >> v;
            EXPECT_NEAR(table[i], v, 1e-12) << order << " " << i;
        }
    }
}

TEST(GeneratorLogic, OtherKindsGiveTheirLengths) {
    EXPECT_EQ(BuildGeneratorTable(kSignalSine, 18, 48000, 0).size(), 1u);
    // The sweep takes its length from the last argument, not from the order.
    EXPECT_EQ(BuildGeneratorTable(kSignalSweep, 18, 48000, 131072).size(), 131072u);
    EXPECT_TRUE(BuildGeneratorTable(kSignalMls, 30, 48000, 0).empty());
}

} // namespace
} // namespace quorvel
