// The file-open dialog's decisions on the golden files of tests/oracles/measurement_files.py.

#include "trace_test_support.h"

#include "traces/file_open_kinds.h"
#include "traces/project.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

class FileOpenKindsTest : public TraceTest {
protected:
    std::vector<std::string> list(FileKindTest kind, const std::string& mask = "*.qld") {
        auto names = ListMeasurementFiles(golden("").string(), mask, kind);
        std::sort(names.begin(), names.end());
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(FileOpenKindsTest, EachKindListsExactlyTheFilesWhoseHeaderFits) {
    // Data types, rates and sizes as the oracle wrote them.
    const Names allQld = {
        "band_levels.qld",  "band_list.qld",      "correction.qld",     "impedance.qld",
        "live_impulse.qld", "long_time.qld",      "merge_a.qld",        "merge_b.qld",
        "old_smoothed.qld", "old_spectrum.qld",   "old_time.qld",       "oversized.qld",
        "room.qld",         "saved_smoothed.qld", "saved_spectrum.qld", "short.qld",
        "smoothed.qld",     "spectrum_96k.qld",   "time_signal.qld"};
    const Names smoothed = {"merge_a.qld",   "merge_b.qld",        "old_smoothed.qld",
                            "oversized.qld", "saved_smoothed.qld", "short.qld",
                            "smoothed.qld"};
    const Names spectra = {"old_spectrum.qld", "saved_spectrum.qld", "spectrum_96k.qld"};
    const Names bands = {"band_levels.qld", "band_list.qld"};
    const auto joined = [](std::initializer_list<Names> parts) {
        Names all;
        for (const Names& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    const struct {
        FileKindTest kind;
        Names expected;
    } cases[] = {
        {{0, 0, 0}, allQld},
        {{1, 0, 0}, {"long_time.qld"}},
        {{2, 0, 0}, joined({smoothed, spectra, bands})},
        {{3, 0, 0}, spectra},
        {{4, 0, 0}, smoothed},
        // 96 kHz spectra of 16 bins (2N = 32) that are not calibrated.
        {{5, 96000, 32}, {"saved_spectrum.qld", "spectrum_96k.qld"}},
        // 48 kHz smoothed curves that are not calibrated (smoothed.qld is).
        {{6, 48000, 0},
         {"merge_a.qld", "merge_b.qld", "old_smoothed.qld", "oversized.qld", "saved_smoothed.qld",
          "short.qld"}},
        {{7, 48000, 4096}, {"correction.qld"}},
        {{7, 44100, 4096}, {}},
        {{8, 0, 0}, bands},
        {{9, 0, 0}, {"live_impulse.qld"}},
        {{10, 48000, 0}, smoothed},
        {{11, 0, 0}, {"impedance.qld"}},
        {{12, 0, 0}, joined({smoothed, spectra, bands})},
        {{13, 0, 0}, allQld},
        {{14, 0, 0}, {"room.qld"}},
        {{15, 0, 0}, joined({smoothed, spectra})},
        {{16, 0, 0}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list(c.kind), c.expected) << "kind " << c.kind.kind << " rate " << c.kind.rate;
}

TEST_F(FileOpenKindsTest, MasksOfAnyLengthAreSplitAtBarsAndSemicolons) {
    EXPECT_EQ(SplitMasks("*.QLD;*.qmc"), (Names{"*.QLD", "*.qmc"}));
    EXPECT_EQ(SplitMasks(" *.qpn | *.longer ;*.q"), (Names{"*.qpn", "*.longer", "*.q"}));
    // A pattern repeating the one before it is searched once.
    EXPECT_EQ(SplitMasks("*.qld;*.qld;*.qmr;*.qld"), (Names{"*.qld", "*.qmr", "*.qld"}));
    // A file is listed once even when two patterns find it.
    EXPECT_EQ(list({8, 0, 0}, "*.qld;*.QLD"), (Names{"band_levels.qld", "band_list.qld"}));
    // ".QLD" and ".QMC" masks list both extensions; other files pass without a header test.
    const Names both = list({0, 0, 0}, "band_list.qld;*.qmc");
    EXPECT_EQ(both, (Names{"band_list.qld", "mic.qmc"}));

    // The "all" entry takes every extension of the filter, whatever its length.
    EXPECT_EQ(FilterWithQLD("Curves|*.qmr|Tables|*.table;*.qfr"),
              "T779|*.qld;*.qmr;*.table;*.qfr|ZOR T307|*.QLD|Curves|*.qmr|Tables|*.table;*.qfr");
    EXPECT_EQ(FilterWithQLD(""), "T779|*.qld");
    const auto entries = ParseFilter(FilterWithQLD("Curves|*.qmr"));
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].mask, "*.qld;*.qmr");
    EXPECT_EQ(entries[1].description, "ZOR T307");
    EXPECT_EQ(entries[2].mask, "*.qmr");
}

// A file dialog lists each entry with its patterns once, whether the description names them
// already (as the language texts and many filter strings do) or not.
TEST_F(FileOpenKindsTest, DialogFilterNamesCarryTheirPatternsOnce) {
    using Patterns = std::vector<std::string>;
    struct Case {
        const char* description;
        Patterns patterns;
        const char* shown;
    } const cases[] = {
        {"Text files", {"*.TXT"}, "Text files (*.TXT)"},
        {"Text files (*.TXT)", {"*.TXT"}, "Text files (*.TXT)"},
        {"FFT DATA EXPORT (*.FRD)", {"*.frd", "*.FRD"}, "FFT DATA EXPORT (*.frd *.FRD)"},
        {"FFT DATA EXPORT(*.TXT)", {"*.TXT"}, "FFT DATA EXPORT (*.TXT)"},
        {"Sound files (*.wav)  ", {"*.wav", "*.WAV"}, "Sound files (*.wav *.WAV)"},
        {"Tables (*.table;*.qfr)", {"*.table", "*.qfr"}, "Tables (*.table *.qfr)"},
        {"Everything (*.*)", {"*.*"}, "Everything (*.*)"},
        // A bracket that is not a list of patterns is the description's own.
        {"Curves (smoothed)", {"*.QLD"}, "Curves (smoothed) (*.QLD)"},
        {"Level (dB) table", {"*.txt"}, "Level (dB) table (*.txt)"},
        {"", {"*.QLD"}, "(*.QLD)"},
        {"Curves", {}, "Curves"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogFilterName(c.description, c.patterns), c.shown) << c.description;
}

TEST_F(FileOpenKindsTest, KindDescriptionsNameTheirParameters) {
    EXPECT_EQ(KindDescription({0, 0, 0}), "T779");
    EXPECT_EQ(KindDescription({7, 48000, 8192}), "T780: T734, T746: 48000 T107: 16kB");
    EXPECT_EQ(KindDescription({5, 44100, 32768}), "T780: T58 T746: 44100 T107: 32768");
    EXPECT_EQ(KindDescription({12, 0, 0}), "T780: T58, T59, T777");
    EXPECT_EQ(KindDescription({99, 0, 0}), "No valid filter ID: 99");
}

TEST_F(FileOpenKindsTest, ContentDescriptionsSayWhatAFileHolds) {
    const std::pair<const char*, const char*> cases[] = {
        {"band_list.qld", "T777 T340"},
        {"saved_spectrum.qld", "T58"},
        {"smoothed.qld", "T59"},
        {"old_smoothed.qld", "T59"},
        {"long_time.qld", "T187"},
        {"room.qld", "T1345"},
        {"impedance.qld", "T925"},
        {"old_v2.qfr", "T58"},
        {"mic.qmc", "T781"},
        {"project.qpn", ""},
    };
    for (const auto& [file, words] : cases)
        EXPECT_EQ(FileContentDescription(golden(file).string()), words) << file;
}

TEST_F(FileOpenKindsTest, SelectionShowsLinesConversionNoticeOrRefusal) {
    TPro project;
    // A current header that fits: its information lines, OK allowed.
    FileSelection fits = DescribeSelection(golden("smoothed.qld").string(), {4, 0, 0}, project);
    EXPECT_TRUE(fits.okAllowed);
    EXPECT_FALSE(fits.converted);
    ASSERT_FALSE(fits.lines.empty());
    EXPECT_EQ(fits.lines[1], "Bühne links");
    EXPECT_TRUE(messages.empty());

    // An old header fits only after conversion: the notice comes first, then its lines.
    FileSelection old = DescribeSelection(golden("old_smoothed.qld").string(), {4, 0, 0}, project);
    EXPECT_TRUE(old.okAllowed);
    EXPECT_TRUE(old.converted);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].caption, "T604");
    EXPECT_EQ(messages[0].text, "T603\rT80\rT81");
    ASSERT_GE(old.lines.size(), 2U);
    EXPECT_EQ(old.lines[1], "old curve");

    // A header of another kind: "does not fit", OK refused.
    FileSelection wrong = DescribeSelection(golden("time_signal.qld").string(), {4, 0, 0}, project);
    EXPECT_FALSE(wrong.okAllowed);
    EXPECT_EQ(wrong.lines, (Names{"T530"}));

    // Any other file outside kind 13: "not a measurement file".
    FileSelection other = DescribeSelection(golden("mic.qmc").string(), {0, 0, 0}, project);
    EXPECT_EQ(other.lines, (Names{"T297"}));
}

TEST_F(FileOpenKindsTest, ProjectPreviewNamesSixLoudspeakersThenDots) {
    TPro project;
    const FileSelection s = DescribeSelection(golden("seven.qpn").string(), {13, 0, 0}, project);
    ASSERT_EQ(s.lines.size(), 3U + 1U + 1U + 6U + 1U);
    EXPECT_EQ(s.lines[0], "T706: Stadion");
    EXPECT_EQ(s.lines[1], "T863: Nord");
    EXPECT_EQ(s.lines[2].rfind("T677 ", 0), 0U);
    EXPECT_EQ(s.lines[3], "Tribüne");
    EXPECT_EQ(s.lines[4], "");
    // Memo shown only where it differs from the name (odd boxes carry their name as memo).
    EXPECT_EQ(s.lines[5], "Box 0, m0");
    EXPECT_EQ(s.lines[6], "Box 1");
    EXPECT_EQ(s.lines[10], "Box 5");
    EXPECT_EQ(s.lines[11], ".....");

    // Six or fewer loudspeakers: no dots.
    TPro small;
    small.AddLS("A", "A");
    EXPECT_EQ(ProjectSummary(small).back(), "A");
}

} // namespace
} // namespace quorvel::test
