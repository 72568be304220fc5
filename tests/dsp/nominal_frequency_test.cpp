/*
 * Checks how a frequency in Hz becomes a nominal band centre, a display label and a percentage
 * deviation from that centre. A mode number selects the series throughout: 1 for third octaves, 2
 * for two-third octaves, 3 for octaves, while 4 keeps the value unrounded. The tables of modes 1
 * and 2 hold just the lowest centres, so higher frequencies depend on a power of ten, whereas the
 * octave table spans 8 Hz to 32 kHz directly. Most tests run rows of inputs and expected results
 * and print the failing input.
 */
#include "dsp/nominal_frequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvel {
namespace {

TEST(NominalFrequencyTest, TablesByMode) {
    NominalTable table = InitialNominalTable();
    const NominalTable third = {8, 10, 12.5, 16, 20, 25, 31.5, 40, 50, 63, 80, 100, 125};
    EXPECT_EQ(table, third);

    // The same table is refilled on purpose, so entries that a fill leaves alone stay visible.
    fillNominalTable(table, 2);
    const NominalTable twoThirds = {8, 10, 16, 25, 40, 63, 100, 160, 50, 63, 80, 100, 125};
    EXPECT_EQ(table, twoThirds); // entries 8..12 keep the third-octave values

    fillNominalTable(table, 3);
    const NominalTable octave = {8,    16,   31.5, 63,   125,   250,  500,
                                 1000, 2000, 4000, 8000, 16000, 32000};
    EXPECT_EQ(table, octave);

    // Modes without a series of their own must leave the table as it was, here still the octave
    // values.
    for (const int other : {0, 4, 5, -1}) {
        fillNominalTable(table, other);
        EXPECT_EQ(table, octave);
    }
}

TEST(NominalFrequencyTest, Decades) {
    struct Case {
        double x;
        int decade;
    };
    // The expected decade brings x / 10^decade into the range above 10 up to 100: 1000 gives 100
    // with decade 1, but 1000.1 needs decade 2. Values up to 100, negatives and infinity give 0.
    const Case cases[] = {{-5, 0},
                          {0, 0},
                          {100, 0},
                          {100.5, 1},
                          {1000, 1},
                          {1000.1, 2},
                          {12500, 3},
                          {100000, 3},
                          {100001, 4},
                          {1e10, 8},
                          {std::numeric_limits<double>::infinity(), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(decadeOf(c.x), c.decade) << c.x;
}

TEST(NominalFrequencyTest, Rounding) {
    struct Case {
        int mode;
        double x;
        double nominal;
    };
    // The switch between neighbours lies at their geometric mean: sqrt(1000 * 1250) is about 1118,
    // so 1100 goes down and 1130 goes up. Values beyond a series end take its end entry.
    const Case cases[] = {
        {1, 1100, 1000},     {1, 1130, 1250}, {1, 315, 315},     {1, 316.2, 315}, {1, 5, 8},
        {1, 9.5, 10},        {1, 95, 100},    {1, 20000, 20000}, {2, 1300, 1600}, {2, 1200, 1000},
        {2, 51, 63},         {2, 50, 40},     {3, 16, 16},       {3, 20, 16},     {3, 23, 31.5},
        {3, 1000, 1000},     {3, 1420, 2000}, {3, 1410, 1000},   {3, 3, 8},       {3, 50000, 32000},
        {4, 1234.5, 1234.5}, {0, 777, 777},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(roundToNominal(c.mode, c.x), c.nominal) << c.mode << " " << c.x;

    const NominalTable table = InitialNominalTable();
    // The result is the table entry before scaling back: 1130 / 10^2 = 11.3 lies above sqrt(10 *
    // 12.5), about 11.18, hence 12.5 and not 1250.
    EXPECT_EQ(nearestNominal(table, 2, 1130), 12.5L);
    EXPECT_EQ(nearestNominal(table, 0, 200), 125.0L); // above the last entry
}

TEST(NominalFrequencyTest, Labels) {
    struct Case {
        int mode;
        double x;
        const char* text;
    };
    // The range check applies even to unrounded values: zero, negatives, NaN and 100000 upwards
    // give the error text. Numbers below 10 Hz are padded with a space.
    const Case cases[] = {
        {1, 1000, "1.00 kHz"},       {1, 50, "50.0 Hz"},     {1, 315, "315.0 Hz"},
        {1, 12500, "12.5 kHz"},      {1, 5, " 8.0 Hz"},      {1, 95, "100.0 Hz"},
        {1, 3100, "3.15 kHz"},       {1, 80000, "80.0 kHz"}, {1, 0, "FEHLER"},
        {1, -3, "FEHLER"},           {1, 100000, "FEHLER"},  {2, 1300, "1.60 kHz"},
        {2, 11, "10.0 Hz"},          {3, 1000, "1.00 kHz"},  {3, 500, "500.0 Hz"},
        {3, 31, "31.5 Hz"},          {3, 16000, "16.0 kHz"}, {3, 8000, "8.00 kHz"},
        {3, 6, " 8.0 Hz"},           {3, 40000, "32.0 kHz"}, {4, 2500, "2.50 kHz"},
        {4, 99.94, "99.9 Hz"},       {4, 25000, "25.0 kHz"}, {4, 200000, "FEHLER"},
        {4, std::nan(""), "FEHLER"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nominalLabel(c.mode, c.x), c.text) << c.mode << " " << c.x;
}

TEST(NominalFrequencyTest, DeviationInsideTheBand) {
    struct Case {
        int mode;
        double x;
        int deviation;
    };
    // Third-octave band of 1000 Hz: edges at 1000 * sqrt(0.8) and 1000 * sqrt(1.25); octave band
    // of 1000 Hz: edges at 1000 / sqrt(2) and 1000 * sqrt(2).
    const double upper3 = 1000 * std::sqrt(1.25);
    const double lower3 = 1000 * std::sqrt(0.8);
    // Deviation is linear in Hz, with 100 at the band edge. The 1e-9 keeps x just inside, since
    // past the edge the neighbouring centre would be chosen and the sign would flip.
    const Case cases[] = {
        {1, 1000, 0},
        {1, 1000 + (upper3 - 1000) / 2, 50},
        {1, 1000 - (1000 - lower3) / 4, -25},
        {1, upper3 - 1e-9, 100},
        {1, lower3 + 1e-9, -100},
        {1, 315, 0},
        {2, 1600, 0},
        {2, 1000 + (1000 * std::sqrt(1.6) - 1000) * 0.3, 30},
        {3, 1000, 0},
        {3, 1000 + (1000 * std::sqrt(2.0) - 1000) * 0.5, 50},
        {3, 1000 - (1000 - 1000 / std::sqrt(2.0)) * 0.75, -75},
        // Beyond the ends of the octave table the band is mirrored.
        {3, 8 - (8 - 8 / std::sqrt(2.0)) * 0.5, -50},
        {3, 32000 + (32000 * std::sqrt(2.0) - 32000) * 0.5, 50},
        {4, 1234, 0},
        {1, 0, 0},
    };
    for (const Case& c : cases) {
        // A start value no case expects shows that the call always writes the deviation, even for
        // the invalid 0 Hz.
        int deviation = -999;
        NominalFrequencyText(c.mode, 20, deviation, c.x);
        EXPECT_EQ(deviation, c.deviation) << c.mode << " " << c.x;
    }
}

TEST(NominalFrequencyTest, TextIsCutToTheMaximumLength) {
    int deviation = 0;
    EXPECT_EQ(NominalFrequencyText(1, 20, deviation, 1000), "1.00 kHz");
    EXPECT_EQ(NominalFrequencyText(1, 4, deviation, 1000), "1.00");
    EXPECT_EQ(NominalFrequencyText(1, 0, deviation, 1000), "");
    EXPECT_EQ(NominalFrequencyText(1, -2, deviation, 1000), "");
    // The error text is cut like any other label.
    EXPECT_EQ(NominalFrequencyText(1, 3, deviation, 0), "FEH");
}

} // namespace
} // namespace quorvel
