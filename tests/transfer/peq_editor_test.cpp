// The EQ editor's arithmetic and its filter-list files: frequency digits for every frequency the
// editor takes, bandwidth units against their closed forms, the digit carries, the band list, and
// the three file forms against golden files of an independent Python writer.

#include "transfer/filter_list_files.h"
#include "transfer/peq_editor.h"

#include "core/language_texts.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "traces/eq_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel {
namespace {

// Checks the equaliser editor's number conversions and band list directly, then its filter-list
// writer and readers against files from a separate Python script. FilterLists extends PeqEditor:
// the script runs once for the suite into a shared folder, and fill builds the script's curve in
// C++. The golden files serve both as the writer's expected output and as the readers' input, so
// neither side is tested only against the other. Files are read in binary mode, which makes line
// endings count in the comparison.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PeqEditor : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    }
};

TEST_F(PeqEditor, EveryEditableFrequencySplitsIntoItsDecimalDigits) {
    for (int f = 17; f <= 22000; ++f) {
        const FrequencyDigits d = SplitFrequency(f);
        // The digits as the decimal text of f writes them.
        char text[8];
        // Zero padding to five characters fixes the places: 1234 becomes 01234, so the first two
        // characters give thousands 1 and the others 2, 3 and 4.
        std::snprintf(text, sizeof text, "%05d", f);
        const int thousands = (text[0] - '0') * 10 + (text[1] - '0');
        ASSERT_EQ(d, (FrequencyDigits{thousands, text[2] - '0', text[3] - '0', text[4] - '0'}))
            << f;
        ASSERT_EQ(DigitsToFrequency(d), f);
    }
    // Fractions round to the nearest hertz before the split, a negative value counts as 0, and one
    // that is too large has its thousands held at kThousandsMax.
    EXPECT_EQ(SplitFrequency(1234.6), (FrequencyDigits{1, 2, 3, 5}));
    EXPECT_EQ(SplitFrequency(-5), (FrequencyDigits{0, 0, 0, 0}));
    EXPECT_EQ(SplitFrequency(99999).thousands, kThousandsMax);
}

TEST_F(PeqEditor, BandwidthUnitsFollowTheirClosedForms) {
    // Q = sqrt(2) is one octave at any centre frequency; 1/Q is the relative bandwidth.
    EXPECT_NEAR(ShownBandwidthFromQ(kUnitOctaves, std::sqrt(2.0), 1000.0), 1.0, 1e-12);
    EXPECT_NEAR(ShownBandwidthFromQ(kUnitOctaves, std::sqrt(2.0), 37.0), 1.0, 1e-12);
    EXPECT_NEAR(QFromShownBandwidth(kUnitOctaves, 1.0, 1000.0), std::sqrt(2.0), 1e-12);
    // For n octaves Q = sqrt(2^n)/(2^n − 1), so two octaves give 2/3.
    EXPECT_NEAR(QFromShownBandwidth(kUnitOctaves, 2.0, 1000.0), 2.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(ShownBandwidthFromQ(kUnitRelative, 2.0, 1000.0), 0.5);
    EXPECT_DOUBLE_EQ(QFromShownBandwidth(kUnitRelative, 0.5, 1000.0), 2.0);
    EXPECT_DOUBLE_EQ(ShownBandwidthFromQ(kUnitQ, 2.0, 1000.0), 2.0);
    for (double q : {0.3, 0.7, 1.0, 2.5, 9.0}) {
        // The octave bandwidth from the band edges f2 - f1 = fc/Q, f1 f2 = fc².
        const double fc = 440.0;
        const double b = fc / q;
        // f1 is the positive root of f1² + b·f1 − fc² = 0. With q = 1, b is 440, f1 is 271.9 and
        // f2 is 711.9, which makes n 1.39.
        const double f1 = (std::sqrt(b * b + 4 * fc * fc) - b) / 2;
        const double n = std::log2((f1 + b) / f1);
        EXPECT_NEAR(ShownBandwidthFromQ(kUnitOctaves, q, fc), n, 1e-12) << q;
        // Going to the shown value and back must return the same Q in each unit, as no rounding
        // takes place in between.
        for (int unit : {kUnitQ, kUnitRelative, kUnitOctaves})
            EXPECT_NEAR(QFromShownBandwidth(unit, ShownBandwidthFromQ(unit, q, fc), fc), q, 1e-9)
                << unit << " " << q;
    }
    // Zero octaves would put 2^0 − 1 = 0 under the fraction; −1 is returned for a width that has
    // no Q.
    EXPECT_EQ(QFromShownBandwidth(kUnitOctaves, 0.0, 1000.0), -1.0);
    EXPECT_EQ(RoundOneDecimal(0.75), 0.8);
    EXPECT_EQ(RoundOneDecimal(std::sqrt(2.0)), 1.4);
}

TEST_F(PeqEditor, DigitsWrapAndMoveTheNextDigitOnlyWhenAllowed) {
    struct Case {
        int value;
        bool mayCarry, mayBorrow;
        DigitStep expected;
    };
    // The digit wraps whether or not the move is allowed; the permissions only decide if the next
    // higher digit follows. So 10 always ends at 0 and −1 at 9, but higherDelta stays 0 when the
    // carry or borrow is refused.
    const Case cases[] = {{10, true, true, {0, 1}},  {-1, true, true, {9, -1}},
                          {-1, true, false, {9, 0}}, {10, false, true, {0, 0}},
                          {5, true, true, {5, 0}},   {0, false, false, {0, 0}}};
    for (const Case& c : cases) {
        const DigitStep s = StepDigit(c.value, c.mayCarry, c.mayBorrow);
        EXPECT_EQ(s.digit, c.expected.digit) << c.value;
        EXPECT_EQ(s.higherDelta, c.expected.higherDelta) << c.value;
    }
}

TEST_F(PeqEditor, BandListPutsShelvesFirstAndFallsBackOnSectionZero) {
    TEQTrace t(48000);
    t.AddSection(2000, 1, 1);
    t.AddSection(100, 2, 1);
    t.AddSection(100, 3, 1);
    // After the shelves the sections follow by rising frequency, not by index: 1 and 2 at 100 Hz,
    // in the order they were added, then 0 at 2000 Hz.
    const std::vector<BandListEntry> normal = BuildBandList(t, false);
    ASSERT_EQ(normal.size(), 5u);
    EXPECT_EQ(normal[0].id, kBandHighShelf);
    EXPECT_EQ(normal[1].id, kBandLowShelf);
    EXPECT_EQ(normal[2].id, 1);
    EXPECT_EQ(normal[3].id, 2);
    EXPECT_EQ(normal[4].id, 0);
    // With the flag set the two shelf entries drop out and only the three sections remain.
    const std::vector<BandListEntry> rope = BuildBandList(t, true);
    ASSERT_EQ(rope.size(), 3u);
    EXPECT_EQ(rope[0].id, 1);

    // The id and the position in the list differ: section 2 stands at position 3. The band is
    // passed by reference, so the fallback also rewrites it to 0.
    std::int32_t band = 2;
    EXPECT_EQ(BandListSelection(normal, band), 3);
    band = 17; // gone: the entry of section 0 is selected, not the third entry
    EXPECT_EQ(BandListSelection(normal, band), 4);
    EXPECT_EQ(band, 0);
    // The low byte holds the order and the high byte selects the alignment, with 1 and 2
    // exchanged: 257 = 1·256 + 1 gives 2, 514 = 2·256 + 2 gives 1, and 776 = 3·256 + 8 gives 3
    // with order 8.
    EXPECT_EQ(CrossoverAlignment(257), 2);
    EXPECT_EQ(CrossoverAlignment(514), 1);
    EXPECT_EQ(CrossoverAlignment(776), 3);
    EXPECT_EQ(CrossoverAlignment(0), 0);
    EXPECT_EQ(CrossoverOrder(776), 8);
}

class FilterLists : public PeqEditor {
protected:
    // Runs once before the first test of this suite. The folder must exist before the script
    // starts, since both its output and its log go there.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        ok_ = test::runOracle("filter_lists.py", {dir_->path().string()},
                              dir_->path() / "oracle.log");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // This override hides the base SetUp, so it has to call it for the texts to be loaded. The
    // fatal check then keeps the test body from running on golden files that were not written, and
    // shows the script's log.
    void SetUp() override {
        PeqEditor::SetUp();
        ASSERT_TRUE(ok_) << fileText(dir_->path() / "oracle.log");
    }
    // The curve the oracle writes.
    static void fill(TEQTrace& t) {
        // These values must stay equal to those in the Python script. They include two sections at
        // the same frequency, which tests the order of ties, and a switched-off one between active
        // ones.
        struct S {
            double f, g, q;
            bool on;
        };
        for (const S& s :
             {S{1234.6, -3.4, 1.414, true}, S{63.2, 6.1, 0.7, true}, S{250.0, 0.0, 2.3, false},
              S{15999.4, 12.3, 4.6, true}, S{63.2, -9.7, 8.8, true}}) {
            const int i = t.AddSection(s.f, s.g, s.q);
            // AddSection takes no on/off state, so the section is set again through its index to
            // apply it.
            t.SetSection(s.on, i, s.f, s.g, s.q);
        }
        t.SetHighShelf(2, 8000.0, 2.3);
        t.SetLowShelf(4, 80.0, -1.7);
    }
    static std::filesystem::path golden(const char* name) { return dir_->path() / name; }
    static inline test::TempDir* dir_ = nullptr;
    static inline bool ok_ = false;
};

TEST_F(FilterLists, WrittenFilesEqualTheIndependentWriter) {
    TEQTrace t(48000);
    fill(t);
    struct Case {
        FilterListForm form;
        std::int32_t unit;
        const char* file;
    };
    for (const Case& c :
         {Case{FilterListForm::Txt, 0, "list_q.txt"}, Case{FilterListForm::Txt, 1, "list_bw.txt"},
          Case{FilterListForm::Txt, 2, "list_bwo.txt"}, Case{FilterListForm::Csv, 0, "list_q.csv"},
          Case{FilterListForm::Csv, 2, "list_bwo.csv"}, Case{FilterListForm::Rcp, 0, "list.rcp"}}) {
        // The prefix keeps the output from overwriting the golden file in the same folder, which
        // later tests read.
        const std::filesystem::path out = dir_->path() / (std::string("ours_") + c.file);
        std::string error;
        ASSERT_TRUE(WriteFilterList(out.string(), c.form, t, c.unit, error)) << error;
        EXPECT_EQ(fileText(out), fileText(golden(c.file))) << c.file;
        // Written through a temporary file that does not stay behind.
        EXPECT_FALSE(std::filesystem::exists(out.string() + ".part~"));
    }
    // Every line has the same fixed width: a column of 10 characters and two of 11.
    for (const std::string& line : SplitLines(fileText(golden("list_bwo.txt"))))
        EXPECT_EQ(line.size(), 32u) << line;
}

TEST_F(FilterLists, ReadingBackGivesTheSwitchedOnSectionsInEachUnit) {
    for (const char* file : {"list_q.txt", "list_bw.txt", "list_bwo.txt"}) {
        TEQTrace source(48000);
        fill(source);
        TEQTrace t(48000);
        // −1 is no valid unit, so the check below passes only if the reader sets it from the
        // header.
        std::int32_t unit = -1;
        ASSERT_EQ(ReadFilterListTxtFile(golden(file).string(), t, unit), kListLoaded) << file;
        EXPECT_EQ(unit, std::string(file) == "list_q.txt"    ? 0
                        : std::string(file) == "list_bw.txt" ? 1
                                                             : 2);
        ASSERT_EQ(t.SectionCount(), 4) << file; // the switched-off section is not in the file
        // The file lists its sections by frequency while the source keeps them in the order they
        // were added, so i walks the source in file order and k counts the sections read.
        const std::vector<int> order = SectionsByFrequency(source);
        int k = 0;
        for (int i : order) {
            if (!source.SectionActive(i)) continue;
            EXPECT_NEAR(t.SectionFrequency(k), source.SectionFrequency(i), 0.05);
            EXPECT_NEAR(t.SectionGain(k), source.SectionGain(i), 0.05);
            // The shown value is kept to one decimal: the Q read back is the Q of that value.
            const double shown = RoundOneDecimal(
                ShownBandwidthFromQ(unit, source.SectionBandwidth(i), source.SectionFrequency(i)));
            // One decimal can move Q noticeably: 8.8 is 0.164 octaves, is written as 0.2 and reads
            // back as about 7.2. Comparing with the source's own Q would therefore fail.
            EXPECT_NEAR(t.SectionBandwidth(k), QFromShownBandwidth(unit, shown, 0.0), 1e-9)
                << file << " section " << k;
            ++k;
        }
        EXPECT_EQ(t.GetHighShelf().Slope, 2);
        EXPECT_NEAR(t.GetHighShelf().Gain, 2.3, 1e-9);
        EXPECT_EQ(t.GetLowShelf().Slope, 4);
        EXPECT_NEAR(t.GetLowShelf().Frequency, 80.0, 1e-9);
    }
}

TEST_F(FilterLists, BadEntriesAreSkippedAndTheCurveStaysUntilOneIsValid) {
    const std::string header = "        FQ   GAIN(dB)          Q\r\n";
    struct Case {
        const char* name;
        std::string body;
        int result;
        int sections; // after reading; -1: untouched (2 sections)
    };
    // Each body spoils one field at a time, so every check on an entry is reached on its own. The
    // last case shows that bad lines before and after a good one do not stop the reading.
    const Case cases[] = {
        {"blank lines only", "\r\n\r\n", kListNoEntries, -1},
        {"not numbers", "      abcd      1.0dB        1.0\r\n", kListNoEntries, -1},
        {"zero frequency", "       0.0      1.0dB        1.0\r\n", kListNoEntries, -1},
        {"zero Q", "    1000.0      1.0dB        0.0\r\n", kListNoEntries, -1},
        {"gain not a number", "    1000.0      x.xdB        1.0\r\n", kListNoEntries, -1},
        {"one good among bad",
         "\r\n      abcd      1.0dB        1.0\r\n     500.0     -2.0dB        1.5\r\n"
         "    1000.0      1.0dB       -3.0\r\n",
         kListLoaded, 1},
    };
    for (const Case& c : cases) {
        TEQTrace t(48000);
        t.AddSection(100, 1, 1);
        t.AddSection(200, 1, 1);
        std::int32_t unit = 0;
        EXPECT_EQ(ReadFilterListTxt(header + c.body, t, unit), c.result) << c.name;
        // One valid entry is enough to replace both old sections; without one they must survive.
        EXPECT_EQ(t.SectionCount(), c.sections < 0 ? 2 : c.sections) << c.name;
    }
    TEQTrace t(48000);
    std::int32_t unit = 0;
    // A header that cannot be recognised and a header whose last column names an unknown unit give
    // different results.
    EXPECT_EQ(ReadFilterListTxt("FQ GAIN\r\n", t, unit), kListBadHeader);
    EXPECT_EQ(ReadFilterListTxt("        FQ   GAIN(dB)     Furlong\r\n", t, unit),
              kListUnknownLabel);
    // Leading blanks, lower case and the long names are accepted as labels, besides the short Q of
    // the header above.
    EXPECT_EQ(FilterListUnitOfLabel("  bandwidth (octaves)"), 2);
    EXPECT_EQ(FilterListUnitOfLabel("quality factor (q)"), 0);
}

TEST_F(FilterLists, RcpFiltersAreReadByTheirTags) {
    TEQTrace t(48000);
    ASSERT_EQ(ReadFilterListRcpFile(golden("list.rcp").string(), t), kListLoaded);
    // Filters 1 to 4 of the five written; filter 3 is the switched-off one.
    ASSERT_EQ(t.SectionCount(), 4);
    EXPECT_NEAR(t.SectionFrequency(0), 63.2, 1e-9);
    EXPECT_NEAR(t.SectionBandwidth(0), 0.7, 1e-9);
    EXPECT_NEAR(t.SectionGain(1), -9.7, 1e-9);
    // Unlike the text form, this one keeps a switched-off section and its state.
    EXPECT_FALSE(t.SectionActive(2));
    // The source has 1.414 here; the file holds one decimal.
    EXPECT_NEAR(t.SectionBandwidth(3), 1.4, 1e-9);

    // Filter 1 has no gain tag and still loads, while filters 3 and 4 each lack something a
    // section needs.
    const std::string rcp = "<EQ_ON>1.000000</EQ_ON>\r\n"
                            "<FILTER_1>1.0</FILTER_1>\r\n<F_1>100</F_1>\r\n<Q_1>2</Q_1>\r\n"
                            "<FILTER_2>2</FILTER_2>\r\n<F_2>300</F_2>\r\n<Q_2>1</Q_2>\r\n"
                            "<G_2>4.5</G_2>\r\n"
                            "<F_3>0</F_3>\r\n<Q_3>1</Q_3>\r\n"
                            "<F_4>900</F_4>\r\n";
    TEQTrace r(48000);
    ASSERT_EQ(ReadFilterListRcp(rcp, r), kListLoaded);
    ASSERT_EQ(r.SectionCount(), 2); // filter 3 at 0 Hz and filter 4 without Q are skipped
    // Section 1 is filter 2. Its tagged 4.5 is not taken over as it stands but comes back as −18,
    // and a FILTER_2 value of 2 counts as switched on.
    EXPECT_EQ(r.SectionGain(1), -18.0);
    EXPECT_TRUE(r.SectionActive(1));
    // Without a usable filter 1 nothing is loaded.
    TEQTrace keep(48000);
    // The same curve goes through all three cases, so its single section at 123 Hz must outlast
    // each of them.
    keep.AddSection(123, 1, 1);
    for (const std::string& bad :
         {std::string("<F_1>abc</F_1><Q_1>1</Q_1>"), std::string("<F_1>100</F_1>\r\n<Q_1>0</Q_1>"),
          std::string("<F_1>100</F_1>")}) {
        EXPECT_EQ(ReadFilterListRcp(bad, keep), kListNoEntries) << bad;
        ASSERT_EQ(keep.SectionCount(), 1);
        EXPECT_EQ(keep.SectionFrequency(0), 123.0);
    }
}

TEST_F(FilterLists, AFailedWriteLeavesNoFile) {
    TEQTrace t(48000);
    fill(t);
    // The parent folder does not exist, so the file cannot be created; the writer must report this
    // through its result and the error text.
    const std::filesystem::path target = dir_->path() / "missing-folder" / "list.txt";
    std::string error;
    EXPECT_FALSE(WriteFilterList(target.string(), FilterListForm::Txt, t, 0, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(target));
}

} // namespace
} // namespace quorvel
