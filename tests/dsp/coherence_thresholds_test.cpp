/*
 * Checks how tCor turns one stored setting into a table of sixteen coherence thresholds, either
 * the default table or a single value repeated. Each test points tCor at an ini file in its own
 * temporary folder. A percentage given to SetPercent is written to key Corl of section RTA, and a
 * tCor constructed later reads it back. The last test runs readers against a writer and checks
 * that CopyTable copies one setting's table whole.
 */
#include "dsp/coherence_thresholds.h"

#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Element i belongs to averaging count i + 1, so Threshold(2) is 0.909 and Threshold(16) is 0.2.
constexpr tCor::Table kDefault = {1.0, 0.909, 0.87, 0.85, 0.7, 0.62, 0.59, 0.54,
                                  0.5, 0.47,  0.45, 0.42, 0.4, 0.35, 0.3,  0.2};

tCor::Table uniform(double value) {
    tCor::Table t;
    t.fill(value);
    return t;
}

tCor::Table tableOf(const tCor& cor) {
    tCor::Table t{};
    cor.CopyTable(t);
    return t;
}

class CoherenceThresholdsTest : public ::testing::Test {
protected:
    std::string settings() const { return (dir / "ZORSettings140.ini").string(); }
    test::TempDir dir;
};

TEST_F(CoherenceThresholdsTest, StoredValues) {
    struct Case {
        const char* stored; // nullptr: no value
        tCor::Table table;
    };
    // Accepted values become whole percents: 0.123 ends as 0.12 and 0.999 as 1.0. The ends 0 and 1
    // are accepted, but 0.005 and 0.9995, just inside them, fall back to the default table.
    const Case cases[] = {
        {"-1", kDefault},
        {"0.005", kDefault},
        {"0.9995", kDefault},
        {"1.5", kDefault},
        {"abc", kDefault},
        {nullptr, kDefault},
        {"0.5", uniform(0.5)},
        {"0.01", uniform(0.01)},
        {"0.999", uniform(1.0)},
        {"0.9", uniform(0.9)},
        {"0.123", uniform(0.12)},
        // The two ends of the uniform range, as the program writes them.
        {"0", uniform(0.0)},
        {"1", uniform(1.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        {
            platform::IniFile ini(settings());
            // The folder lasts for the whole loop, so the previous case's value has to go, or the
            // nullptr case would read it. The unrelated key gives the file content even when Corl
            // is absent.
            ini.DeleteKey("RTA", "Corl");
            ini.WriteString("Other", "Key", "1");
            if (c.stored) ini.WriteString("RTA", "Corl", c.stored);
        }
        const tCor cor(settings());
        const tCor::Table t = tableOf(cor);
        for (std::size_t i = 0; i < t.size(); ++i)
            EXPECT_DOUBLE_EQ(t[i], c.table[i]) << i;
    }
}

TEST_F(CoherenceThresholdsTest, MissingFileGivesTheDefaultTable) {
    const tCor cor((dir / "none.ini").string());
    EXPECT_TRUE(cor.IsDefault());
    EXPECT_EQ(cor.GetPercent(), -1);
    EXPECT_EQ(tableOf(cor), kDefault);
}

// Whatever is set comes back from the file.
TEST_F(CoherenceThresholdsTest, SettingSurvivesARestart) {
    struct Case {
        std::int32_t set;
        std::int32_t percent;
        double written;
    };
    // Percentages outside 0 to 100 become -1, the default table: 150 and -7 are both stored as
    // -1.0.
    const Case cases[] = {{-1, -1, -1.0}, {0, 0, 0.0},     {1, 1, 0.01},    {50, 50, 0.5},
                          {90, 90, 0.9},  {100, 100, 1.0}, {150, -1, -1.0}, {-7, -1, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        {
            tCor cor(settings());
            EXPECT_TRUE(cor.SetPercent(c.set));
            EXPECT_EQ(cor.GetPercent(), c.percent);
            EXPECT_EQ(cor.IsDefault(), c.percent == -1);
        }
        // No case writes 42, so a missing key cannot pass for a stored value.
        EXPECT_DOUBLE_EQ(platform::IniFile(settings()).ReadFloat("RTA", "Corl", 42.0), c.written);
        const tCor again(settings());
        EXPECT_EQ(again.GetPercent(), c.percent);
        EXPECT_EQ(tableOf(again), c.percent < 0 ? kDefault : uniform(c.percent / 100.0));
    }
    EXPECT_EQ(platform::IniFile(settings()).ReadString("Other", "Key", "kept"), "kept");
}

TEST_F(CoherenceThresholdsTest, ThresholdByAveragingCount) {
    // Counts beyond the table are clamped: 40 uses the last entry, 0 and -3 the first.
    tCor cor(settings());
    EXPECT_EQ(cor.Count(), 16);
    EXPECT_EQ(cor.Threshold(1), 1.0);
    EXPECT_EQ(cor.Threshold(2), 0.909);
    EXPECT_EQ(cor.Threshold(16), 0.2);
    EXPECT_EQ(cor.Threshold(40), 0.2);
    EXPECT_EQ(cor.Threshold(0), 1.0);
    EXPECT_EQ(cor.Threshold(-3), 1.0);
    cor.SetPercent(0); // every point with positive coherence passes
    EXPECT_EQ(cor.Threshold(1), 0.0);
    EXPECT_FALSE(cor.IsDefault());
}

// Readers always see one whole table, never a mix of two.
TEST_F(CoherenceThresholdsTest, ReadersSeeWholeTables) {
    tCor cor(settings());
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                const tCor::Table t = tableOf(cor);
                // The writer alternates between these two settings only, so a table equal to
                // neither must combine both.
                if (t != kDefault && t != uniform(0.5)) ++mixed;
            }
        });
    }
    for (int i = 0; i < 20000; ++i)
        cor.SetPercent(i % 2 ? 50 : -1);
    // The readers loop until this is set; joining them first would never return.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(mixed, 0);
}

} // namespace
} // namespace quorvel
