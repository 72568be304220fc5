// Readout texts, positions and settings of the transfer-function display, against closed forms.

#include "transfer/fft_readouts.h"

#include "core/language_texts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

// Feeds hand-picked values to the readout, delay, cursor and settings functions and compares the
// results with numbers worked out in the tests. The fixture loads the English texts before each
// test, because the expected lines are built with LanguageText. Apart from its "---" answer, the
// range readout is searched for fragments rather than compared whole, so the order of its fields
// is left open.
class TransferReadouts : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    }
};

TEST_F(TransferReadouts, RangeBandOfOneHundredHertzAtOneKilohertz) {
    // Q = fc/bw = 10; octaves = log2(f2/f1) with f2 − f1 = 100 and f1·f2 = 1000².
    const double f1 = std::sqrt(50.0 * 50.0 + 1e6) - 50.0;
    // f1 comes to 951.25 Hz, so f2 is 1051.25 Hz and log2(1.1051) is 0.144, shown as 0.14.
    const double octaves = std::log2((f1 + 100.0) / f1);
    char expectedOctaves[16];
    std::snprintf(expectedOctaves, sizeof expectedOctaves, "%.2f", octaves);
    ASSERT_STREQ(expectedOctaves, "0.14");
    RangeReadoutArgs a;
    a.cursorLevel = 3.0;
    a.rangeLevel = 0.0;
    a.bandwidth = 100.0;
    a.centre = 1000.0;
    a.cuinfMode = 1;
    a.aci = 7;
    const std::string r = RangeReadoutText(a);
    EXPECT_NE(r.find(LanguageText(1065) + ": 3.00dB"), std::string::npos) << r;
    EXPECT_NE(r.find(", CF: "), std::string::npos) << r;
    EXPECT_NE(r.find(", BW: 0.10"), std::string::npos) << r;
    EXPECT_NE(r.find(", Q: 10.00"), std::string::npos) << r;
    EXPECT_NE(r.find(LanguageText(895) + ": " + expectedOctaves), std::string::npos) << r;
    // With aci 1, cuinfMode 2 and an edge, the FQ2 field appears and the BW field goes.
    a.aci = 1;
    a.cuinfMode = 2;
    a.edge = 1050.0;
    const std::string q = RangeReadoutText(a);
    EXPECT_EQ(q.find(", BW: "), std::string::npos) << q;
    EXPECT_NE(q.find(", FQ2: "), std::string::npos) << q;
    // A centre of 0 turns the whole readout into dashes, not just the fields that depend on it.
    a.centre = 0.0;
    EXPECT_EQ(RangeReadoutText(a), "---");
}

TEST_F(TransferReadouts, DelayLinesShowNoDelayAsDashes) {
    struct Case {
        std::int32_t delay, rate;
        std::string expected;
    };
    // 480 samples at 48000 Hz are 10.00 ms. A delay of −4000 would come out as −83.33 and a rate
    // of 0 as inf, so both must show dashes, while a delay of 0 is a valid 0.00.
    const Case cases[] = {
        {480, 48000, "10.00"}, {-4000, 48000, "---"}, {480, 0, "---"}, {0, 44100, "0.00"}};
    for (const Case& c : cases) {
        TMessInfo h = EmptyMessInfo();
        h.Delay = c.delay;
        h.SampleRate = c.rate;
        const DelayInfoLines lines = DelayInfoText(h);
        EXPECT_EQ(lines.delay.find(LanguageText(814) + ": " + c.expected), 0u) << lines.delay;
        EXPECT_EQ(lines.delay.find("inf"), std::string::npos) << lines.delay;
        EXPECT_EQ(lines.delay.find("-83"), std::string::npos) << lines.delay;
    }
}

TEST_F(TransferReadouts, DelayLineNamesTheCurvesPolarity) {
    // The distance line ends with the polarity: "inverted" only for an inverted curve.
    for (const bool inverted : {false, true}) {
        TMessInfo h = EmptyMessInfo();
        h.Delay = 480;
        h.SampleRate = 48000;
        h.Inverted = inverted ? 1 : 0;
        const std::string line = DelayInfoText(h).distance;
        const std::string ending = "), " + LanguageText(inverted ? 816 : 815);
        ASSERT_GE(line.size(), ending.size()) << line;
        EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;
    }
}

TEST_F(TransferReadouts, PeakFrequencyUsesTheCurvesOwnLength) {
    // A file of 16384 points loaded while the program's FFT size is 65536: bin 100 lies at
    // 100·48000/16384 Hz.
    EXPECT_NEAR(LinearPeakFrequency(100, 48000, 16384), 292.96875, 1e-9);
    EXPECT_NEAR(LinearPeakFrequency(100, 48000, 65536), 73.2421875, 1e-9);
    // A length of 0 answers 0 instead of dividing by it.
    EXPECT_EQ(LinearPeakFrequency(100, 48000, 0), 0.0);
}

TEST_F(TransferReadouts, CursorColumnOnTheLogarithmicAxis) {
    EXPECT_EQ(CursorColumn(1000.0, 20.0, 100.0), std::lround(std::log(50.0) * 100.0));
    // ln(1000/5)·100 would be column 530, yet a second argument of 5 gives column 0.
    EXPECT_EQ(CursorColumn(1000.0, 5.0, 100.0), 0);
    EXPECT_EQ(CursorColumn(20.0, 20.0, 100.0), 0);
}

TEST_F(TransferReadouts, FftSectionReplacesValuesBelowOne) {
    test::TempDir dir;
    const std::string ini = (dir / "ZORSettings140.ini").string();
    test::writeFile(ini, "[FFT]\nRANGE=0\nGap=-3\nPHASE AN=1\n");
    const FftSectionSettings s = ReadFftSection(ini);
    // Values below 1 get the replacements 20 and 1, not the defaults 60 and 5 that a missing file
    // gives.
    EXPECT_EQ(s.RangeDB, 20);
    EXPECT_EQ(s.GridStepDB, 1);
    EXPECT_TRUE(s.PhaseOn);
    EXPECT_EQ(AutoGridStep(s.RangeDB), 2);
    EXPECT_EQ(AutoGridStep(25), 2); // halves to the even neighbour
    // A tenth of 3 rounds to 0, so the step is held at 1.
    EXPECT_EQ(AutoGridStep(3), 1);
    // −1 marks a refused band; an accepted one comes back rounded.
    EXPECT_EQ(AcceptedCursorBand(4.6), -1.0);
    EXPECT_EQ(AcceptedCursorBand(6.2), 6.0);
    const FftSectionSettings none = ReadFftSection((dir / "missing.ini").string());
    EXPECT_EQ(none.RangeDB, 60);
    EXPECT_EQ(none.GridStepDB, 5);
}

} // namespace
} // namespace quorvel
