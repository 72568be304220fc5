/*
 * Compares the band tables for third-octave, two-thirds-octave and octave bands with reference
 * values from a data file, and pins their label texts and their results past the last band. In the
 * main test loadOracle supplies the bands, functionsOf picks the functions for the mode of each,
 * and kept replaces the reference where a table deliberately differs. The remaining tests call the
 * table functions directly with fixed numbers.
 */
#include "dsp/band_tables.h"
#include "dsp/nominal_frequency.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// One band of tests/data/band_tables.txt (tests/oracles/band_tables.py): the exact base-2
// midband frequency, the IEC 61260-1 nominal frequency and the IEC 61672-1 weights there.
struct OracleBand {
    int mode = 0; // 3 third-octave, 2 two-thirds, 1 octave
    int n = 0;
    double exact = 0.0;
    double nominal = 0.0;
    double a = 0.0;
    double c = 0.0;
};

std::vector<OracleBand> loadOracle() {
    std::vector<OracleBand> bands;
    std::istringstream in(test::readFile(std::string(QUORVEL_TEST_DIR) + "/data/band_tables.txt"));
    OracleBand b;
    // The third column has to be read to reach the ones after it, but its value is not used.
    int third = 0;
    // Reading stops at the first value that does not parse, so a damaged row also drops all rows
    // after it; the band count asserted by the test reveals that.
    while (in >> b.mode >> b.n >> third >> b.exact >> b.nominal >> b.a >> b.c)
        bands.push_back(b);
    return bands;
}

// The functions of one mode behind common signatures, so one loop can test all three. Labels take
// an int, the others a std::uint8_t. nominalMode is the mode number of roundToNominal, which runs
// the other way from the file's: 3, 2, 1 there are 1, 2, 3 here.
struct ModeFunctions {
    double (*centre)(std::uint8_t);
    double (*a)(std::uint8_t);
    double (*c)(std::uint8_t);
    std::string (*label)(int);
    int nominalMode;
};

// BandLabel has a second parameter and does not fit the label pointer, so this wrapper fixes it to
// the long form.
std::string thirdOctaveLongLabel(int n) {
    return BandLabel(n, true);
}

ModeFunctions functionsOf(int mode) {
    switch (mode) {
    case 3:
        return {BandCentreFrequency, BandAWeighting, BandCWeighting, thirdOctaveLongLabel, 1};
    case 2:
        return {TwoThirdOctaveCentreFrequency, TwoThirdOctaveAWeighting, TwoThirdOctaveCWeighting,
                TwoThirdOctaveLabel, 2};
    default:
        return {OctaveCentreFrequency, OctaveAWeighting, OctaveCWeighting, OctaveLabel, 3};
    }
}

// The number a label stands for, in Hz ("1.25 kHz" and "1.6kHz" alike).
double labelValue(const std::string& label) {
    std::size_t used = 0;
    // used is the position just after the number, where the search for the 'k' starts: "1.25 kHz"
    // gives 1.25 with used = 4, finds the 'k' and returns 1250. A label that does not start with a
    // number makes stod throw.
    const double value = std::stod(label, &used);
    return label.find('k', used) != std::string::npos ? value * 1000.0 : value;
}

// Values the tables keep although they are not those of the standards.
struct KeptValue {
    int mode;
    int n;
    const char* what; // "A", "C" or "label"
    double value;
};
constexpr KeptValue kKept[] = {
    {3, 3, "label", 32.0},      // "32 Hz" for the 31.5 Hz band
    {3, 32, "A", -10.0},        // 25 kHz
    {2, 17, "A", -10.0},        // 25 kHz
    {1, 0, "A", -70.0},         // 8 Hz
    {1, 0, "C", -16.5},         // 8 Hz
    {1, 12, "A", -10.0},        // 32 kHz
    {1, 12, "C", -15.0},        // 32 kHz
    {1, 12, "label", 32000.0},  // "32kHz" for the 31.5 kHz band
    {1, 12, "nominal", 32000.0} // the octave rounding table ends at 32000
};

// Returns the exception for one value of a band, or nullptr if the reference applies. Besides the
// keys named at the field, "nominal" is used for the rounded centre frequency. The comparison is
// by text, not by pointer.
const KeptValue* kept(int mode, int n, const std::string& what) {
    for (const KeptValue& k : kKept) {
        if (k.mode == mode && k.n == n && what == k.what) return &k;
    }
    return nullptr;
}

TEST(BandTablesTest, BandsFollowTheStandardSeries) {
    const std::vector<OracleBand> bands = loadOracle();
    // Bands 0 to 32, 0 to 17 and 0 to 12 of the three modes; a shorter list would let untested
    // bands go unnoticed.
    ASSERT_EQ(bands.size(), 33u + 18u + 13u);
    for (const OracleBand& b : bands) {
        SCOPED_TRACE("mode " + std::to_string(b.mode) + " band " + std::to_string(b.n));
        const ModeFunctions f = functionsOf(b.mode);
        const auto n = static_cast<std::uint8_t>(b.n);
        EXPECT_NEAR(f.centre(n), b.exact, b.exact * 1e-12);

        const KeptValue* nominal = kept(b.mode, b.n, "nominal");
        // The table's own centre goes in, not the reference: third-octave band 3 has 31.25 Hz and
        // must round to 31.5.
        EXPECT_DOUBLE_EQ(roundToNominal(f.nominalMode, f.centre(n)),
                         nominal ? nominal->value : b.nominal);
        const KeptValue* label = kept(b.mode, b.n, "label");
        EXPECT_DOUBLE_EQ(labelValue(f.label(b.n)), label ? label->value : b.nominal)
            << f.label(b.n);

        // The tables hold the weights rounded to 0.1 dB.
        const KeptValue* a = kept(b.mode, b.n, "A");
        // Rounding to 0.1 dB moves a weight by at most 0.05; the extra 0.0001 absorbs
        // floating-point error at the halfway point. Kept values are constants and must match
        // exactly.
        if (a)
            EXPECT_EQ(f.a(n), a->value);
        else
            EXPECT_NEAR(f.a(n), b.a, 0.0501);
        const KeptValue* c = kept(b.mode, b.n, "C");
        if (c)
            EXPECT_EQ(f.c(n), c->value);
        else
            EXPECT_NEAR(f.c(n), b.c, 0.0501);
    }
}

// Whole octaves from 1000 Hz are exactly representable, so these compare without a tolerance:
// third-octave band 3 lies 15 thirds below band 18, and 1000 / 2^5 = 31.25.
TEST(BandTablesTest, CentreFrequenciesAreExactAtPowersOfTwo) {
    EXPECT_EQ(BandCentreFrequency(18), 1000.0);
    EXPECT_EQ(BandCentreFrequency(3), 31.25);
    EXPECT_EQ(BandCentreFrequency(0), 15.625);
    EXPECT_EQ(TwoThirdOctaveCentreFrequency(10), 1000.0);
    EXPECT_EQ(TwoThirdOctaveCentreFrequency(1), 15.625);
    EXPECT_EQ(OctaveCentreFrequency(7), 1000.0);
    EXPECT_EQ(OctaveCentreFrequency(12), 32000.0);
}

TEST(BandTablesTest, BandsBeyondTheTablesGetTheirFallBacks) {
    for (const int n : {33, 34, 100, 255}) {
        const auto b = static_cast<std::uint8_t>(n);
        // The fall-back is the centre one step past the table, whatever the number: band 33 would
        // be 1000 · 2^(15/3) = 32000 Hz, and 255 gets the same.
        EXPECT_EQ(BandCentreFrequency(b), 32000.0);
        EXPECT_EQ(BandAWeighting(b), -10.0);
        EXPECT_EQ(BandCWeighting(b), -11.2);
        EXPECT_EQ(BandLabel(n, true), "EQB: " + std::to_string(n));
        EXPECT_EQ(BandLabel(n, false), "EQB: " + std::to_string(n));
    }
    for (const int n : {18, 19, 255}) {
        const auto b = static_cast<std::uint8_t>(n);
        // One step past band 17 is 1000 · 2^(16/3) Hz, which is irrational and needs a tolerance.
        EXPECT_NEAR(TwoThirdOctaveCentreFrequency(b), 40317.474, 1e-3);
        EXPECT_EQ(TwoThirdOctaveLabel(n), "ID: " + std::to_string(n));
        // Far above the audio range: the weights of the 25 kHz band.
        EXPECT_EQ(TwoThirdOctaveAWeighting(b), TwoThirdOctaveAWeighting(17));
        EXPECT_EQ(TwoThirdOctaveCWeighting(b), TwoThirdOctaveCWeighting(17));
    }
    for (const int n : {13, 14, 255}) {
        const auto b = static_cast<std::uint8_t>(n);
        EXPECT_EQ(OctaveCentreFrequency(b), 64000.0);
        EXPECT_EQ(OctaveLabel(n), "ID: " + std::to_string(n));
        // Past the octave table the A weight drops to 0, while the C weight stays at that of the
        // last band.
        EXPECT_EQ(OctaveAWeighting(b), 0.0);
        EXPECT_EQ(OctaveCWeighting(b), OctaveCWeighting(12));
    }
    // Only the labels can be asked for a negative band; as a std::uint8_t, -1 would arrive as 255.
    EXPECT_EQ(BandLabel(-1, true), "EQB: -1");
    EXPECT_EQ(TwoThirdOctaveLabel(-3), "ID: -3");
    EXPECT_EQ(OctaveLabel(-1), "ID: -1");
}

TEST(BandTablesTest, LabelTexts) {
    struct Case {
        int n;
        const char* longLabel;
        const char* shortLabel;
    };
    // Pins the exact spelling, which labelValue ignores: the short form drops the space and "Hz"
    // but keeps the "k".
    const Case cases[] = {
        {0, "16 Hz", "16"},        {3, "32 Hz", "32"},        {13, "315 Hz", "315"},
        {18, "1 kHz", "1k"},       {19, "1.25 kHz", "1.25k"}, {23, "3.15 kHz", "3.15k"},
        {29, "12.5 kHz", "12.5k"}, {32, "25 kHz", "25k"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BandLabel(c.n, true), c.longLabel);
        EXPECT_EQ(BandLabel(c.n, false), c.shortLabel);
    }
    EXPECT_EQ(TwoThirdOctaveLabel(0), "10Hz");
    EXPECT_EQ(TwoThirdOctaveLabel(11), "1.6kHz");
    // Same centre as third-octave band 3, whose label says 32 instead.
    EXPECT_EQ(OctaveLabel(2), "31.5Hz");
    EXPECT_EQ(OctaveLabel(1), "16Hz");
    EXPECT_EQ(OctaveLabel(12), "32kHz");
}

} // namespace
} // namespace quorvel
