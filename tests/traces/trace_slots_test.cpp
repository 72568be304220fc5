// Trace slots and the main trace: reading the slot files, the settings the slots keep, the
// weighted merge (against numpy, tests/oracles/measurement_files.py) and the main trace's
// files.

#include "trace_test_support.h"

#include "core/header_flags.h"
#include "core/language_texts.h"
#include "platform/ini.h"
#include "traces/measurement_files.h"
#include "traces/trace_slots.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

class TraceSlotsTest : public TraceTest {
protected:
    std::unique_ptr<Ttrace> slot(int n, const std::string& file, int rate = kRate) {
        auto t = std::make_unique<Ttrace>(n, kTraceSlotColours[static_cast<std::size_t>(n - 1)],
                                          path("settings.ini"), rate);
        if (!file.empty()) {
            EXPECT_TRUE(t->Load(copyGolden(file))) << file;
        }
        return t;
    }
    // Weights 1..3 with the default exponents 10, 4, 1.
    TraceWeights weights;
    CoherenceThresholds thresholds{};
};

TEST_F(TraceSlotsTest, MergeIsTheWeightedGeometricMeanOfNumpy) {
    auto a = slot(1, "merge_a.qld");
    auto b = slot(2, "merge_b.qld");
    a->SetWeight(1); // exponent 10
    b->SetWeight(3); // exponent 1
    a->Buttons.averageDown = b->Buttons.averageDown = true;
    TMAINTRACE main(kMainTraceColour, "");
    Ttrace* slots[] = {a.get(), b.get()};
    ASSERT_EQ(main.Merge(slots, thresholds, weights, true), 2);
    ASSERT_TRUE(main.UpdateButtons());
    EXPECT_EQ(main.MergedInfo().Mode, kModeMerged);
    EXPECT_EQ(main.MergedInfo().Name.Get(), "T153");

    std::ifstream expected(golden("merge_expected.txt"));
    double f = 0.0;
    double level = 0.0;
    std::size_t k = 0;
    for (; expected >> f >> level; ++k) {
        const TTracePoint& p = main.GetGridData()[k];
        EXPECT_NEAR(p.freq, f, 1e-5) << k;
        if (level == -200.0)
            EXPECT_EQ(p.mag, -200.0) << k;
        else
            EXPECT_NEAR(20.0 * std::log10(p.mag), level, 1e-9) << k;
        EXPECT_EQ(p.phase, kNoPhaseValue);
    }
    EXPECT_EQ(k, 309U);

    // A slot whose "+" is up does not take part; nothing merged leaves no curve.
    a->Buttons.averageDown = b->Buttons.averageDown = false;
    EXPECT_EQ(main.Merge(slots, thresholds, weights, true), 0);
    EXPECT_FALSE(main.UpdateButtons());
}

// The level reference of a slot divides its curve: the header's zero reference, or the reference
// level when that is 0 and the curve is uncalibrated. A reference below 0 is no level and counts
// as 1, so such a slot merges as the golden curve with reference 1.
TEST_F(TraceSlotsTest, AReferenceWithoutLevelMergesAsOne) {
    // Offsets in the packed header (the oracle's HEADER format up to each field).
    constexpr std::streamoff kRefLevelOffset = 545;
    constexpr std::streamoff kZeroRefOffset = 1858;
    struct Case {
        double zeroRef, refLevel, reference;
    };
    for (const Case c : {Case{0.0, -0.5, -0.5}, Case{-2.0, 1.0, -2.0}}) {
        const std::string file = copyGolden("merge_a.qld", "merge_a_ref.qld");
        {
            std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
            for (const auto& [at, value] :
                 {std::pair{kRefLevelOffset, c.refLevel}, std::pair{kZeroRefOffset, c.zeroRef}}) {
                double golden = 0.0;
                patch.seekg(at);
                patch.read(reinterpret_cast<char*>(&golden), sizeof golden);
                ASSERT_EQ(golden, 1.0) << "the golden header's field at " << at;
                patch.seekp(at);
                patch.write(reinterpret_cast<const char*>(&value), sizeof value);
            }
        }
        auto a = slot(1, "");
        ASSERT_TRUE(a->Load(file));
        auto b = slot(2, "merge_b.qld");
        a->SetWeight(1);
        b->SetWeight(3);
        a->Buttons.averageDown = b->Buttons.averageDown = true;
        ASSERT_EQ(a->GetMainValue(), c.reference);
        TMAINTRACE main(kMainTraceColour, "");
        Ttrace* slots[] = {a.get(), b.get()};
        ASSERT_EQ(main.Merge(slots, thresholds, weights, true), 2);
        std::ifstream expected(golden("merge_expected.txt"));
        double f = 0.0;
        double level = 0.0;
        std::size_t k = 0;
        for (; expected >> f >> level; ++k) {
            const double mag = main.GetGridData()[k].mag;
            if (level == -200.0)
                EXPECT_EQ(mag, -200.0) << c.reference << " " << k;
            else
                EXPECT_NEAR(20.0 * std::log10(mag), level, 1e-9) << c.reference << " " << k;
        }
        EXPECT_EQ(k, 309U);
    }
}

TEST_F(TraceSlotsTest, SlotsOfAnotherRateLoadButNeverAverage) {
    auto other = slot(1, "marker_minus5.qmr"); // recorded at 44100 Hz
    EXPECT_EQ(other->Status(), kSlotOtherRate);
    EXPECT_TRUE(other->Buttons.showEnabled);
    EXPECT_FALSE(other->Buttons.averageEnabled);

    // The first slot taken fixes the rate: a later slot of another rate is skipped.
    auto a = slot(2, "merge_a.qld");
    auto band = slot(3, ""); // a time signal is not a curve a slot takes
    EXPECT_FALSE(band->Load(copyGolden("long_time.qld")));
    EXPECT_EQ(band->Status(), kSlotEmpty);
    EXPECT_EQ(band->LabelCaption, "T228");
    ASSERT_EQ(messages.size(), 1U);
    // Named in the text with why: a time signal is no curve a slot holds.
    EXPECT_EQ(messages[0].text, "Ladefehler: " + path("long_time.qld") + "\r" + "TextID: 4937");
    // A spectrum is compared on the grid, at its own rate.
    EXPECT_TRUE(band->Load(copyGolden("spectrum_96k.qld")));
    EXPECT_EQ(band->Status(), kSlotOtherRate);
    EXPECT_EQ(band->GetInfo().DataType, kDataSmoothed);
    band->Clear();
    a->Buttons.averageDown = true;
    other->Buttons.averageDown = true; // forced: the merge still skips it
    TMAINTRACE main(kMainTraceColour, "");
    Ttrace* slots[] = {a.get(), other.get()};
    EXPECT_EQ(main.Merge(slots, thresholds, weights, false), 1);
    EXPECT_EQ(main.MergedInfo().SampleRate, kRate);
}

TEST_F(TraceSlotsTest, BandRecordsWithoutLevelNeverEnterTheProduct) {
    auto bands = slot(1, "band_levels.qld");
    ASSERT_EQ(bands->Status(), kSlotLoaded);
    bands->Buttons.averageDown = true;
    TMAINTRACE main(kMainTraceColour, "");
    Ttrace* slots[] = {bands.get()};
    ASSERT_EQ(main.Merge(slots, thresholds, weights, false), 1);
    for (std::size_t k = 0; k < 30; ++k) {
        const double mag = main.GetGridData()[k].mag;
        if (k >= 10 && k < 20)
            EXPECT_EQ(mag, -200.0) << k;
        else
            EXPECT_NEAR(mag, 1.0 + k / 100.0, 1e-9) << k;
    }
}

TEST_F(TraceSlotsTest, FilesThatDoNotFitTheGridAreBoundedOrRefused) {
    // 5000 points below fs/2: the slot keeps 309 of them and the closing point.
    auto big = slot(1, "oversized.qld");
    ASSERT_EQ(big->Status(), kSlotLoaded);
    const SlotGrid& grid = big->GetGridData();
    EXPECT_EQ(grid[308].freq, 10.0 + 4.0 * 308);
    EXPECT_EQ(grid[309].freq, kRate);

    // A file that ends before its closing point is the load error the user sees.
    auto cut = std::make_unique<Ttrace>(2, 0, path("settings.ini"), kRate);
    EXPECT_FALSE(cut->Load(copyGolden("short.qld")));
    EXPECT_EQ(cut->Status(), kSlotEmpty);
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, "Ladefehler: " + path("short.qld") + "\rTextID: 4924");
    EXPECT_EQ(messages[0].caption, "Info");
    EXPECT_FALSE(cut->Buttons.showEnabled);

    // With a language loaded the warning is in it.
    for (const auto& [file, word, why] :
         {std::tuple{"English.qllf", "Load error: ", "It ends before its closing point."},
          std::tuple{"Deutsch.qllf", "Ladefehler: ", "Sie endet vor ihrem letzten Punkt."}}) {
        ASSERT_EQ(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/" + file), 1);
        messages.clear();
        EXPECT_FALSE(cut->Load(copyGolden("short.qld")));
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_EQ(messages[0].text, word + path("short.qld") + "\r" + why) << file;
    }
    ClearLanguageTexts();
}

TEST_F(TraceSlotsTest, OldSmoothedFilesFollowOneRule) {
    // Marker: any record with a negative frequency; resolution 16 when the rate field is not
    // negative, 24 when it is.
    auto t = slot(1, "marker_minus5.qmr", 44100);
    TMessInfo h = t->GetInfo();
    EXPECT_EQ(h.SampleRate, 44100);
    EXPECT_EQ(h.Resolution, 16);
    EXPECT_EQ(h.Smoothing, 4);
    EXPECT_DOUBLE_EQ(h.RefLevel, 0.8);
    EXPECT_EQ(t->GetGridData()[0].freq, 100.0);

    auto r = slot(2, "old_reference.qmr", 44100);
    h = r->GetInfo();
    EXPECT_EQ(h.Resolution, 24);
    EXPECT_EQ(h.Smoothing, 5);

    // The overlay's reader gives the same header.
    TMessInfo overlay;
    std::vector<TTracePoint> points(1024);
    ASSERT_TRUE(LoadFFTSmooth(path("marker_minus5.qmr"), overlay, points));
    EXPECT_EQ(overlay.Resolution, 16);
    EXPECT_EQ(overlay.Smoothing, 4);
    EXPECT_DOUBLE_EQ(overlay.RefLevel, 0.8);
}

TEST_F(TraceSlotsTest, SlotsKeepFileColourAndStateInTheirSections) {
    {
        auto a = slot(3, "merge_a.qld");
        a->SetColor(0x123456);
        auto empty = slot(4, "");
    }
    platform::IniFile ini(path("settings.ini"));
    EXPECT_EQ(ini.ReadString("TM-3", "Datei"), path("merge_a.qld"));
    EXPECT_EQ(ini.ReadInteger("TM-3", "Farbe", 0), 0x123456);
    EXPECT_TRUE(ini.ReadBool("TM-3", "Status", false));
    EXPECT_EQ(ini.ReadString("TM-4", "Datei", "x"), "");
    EXPECT_FALSE(ini.ReadBool("TM-4", "Status", true));

    auto again = std::make_unique<Ttrace>(3, 255, path("settings.ini"), kRate);
    EXPECT_EQ(again->Status(), kSlotLoaded);
    EXPECT_EQ(again->GetColor(), 0x123456);
    EXPECT_EQ(again->LabelCaption, "merge_a");
    // Loaded slots start hidden.
    EXPECT_FALSE(again->IsShown());
}

TEST_F(TraceSlotsTest, TextExportSkipsPointsWithoutLevelAndWritesNoPhase) {
    auto a = slot(1, "merge_a.qld");
    a->SetWeight(2);
    a->Buttons.averageDown = true;
    TMAINTRACE main(kMainTraceColour, "");
    Ttrace* slots[] = {a.get()};
    ASSERT_EQ(main.Merge(slots, thresholds, weights, false), 1);
    ASSERT_TRUE(main.ExportText(path("main.txt")));
    std::ifstream in(path("main.txt"));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double f = 0.0;
        double level = 0.0;
        std::string extra;
        ASSERT_TRUE(fields >> f >> level) << line;
        EXPECT_FALSE(fields >> extra) << line; // no phase column
        EXPECT_GT(level, -100.0) << line;      // no -200 point
        ++lines;
    }
    // merge_a has no level at point 40 (and 41); every other grid point below fs/2 is written.
    EXPECT_EQ(lines, 309 - 2);

    // The saved main trace reads back as a grid curve of the merged name.
    ASSERT_TRUE(main.SaveToFile(path("main.qld")));
    TMessInfo h;
    std::vector<TTracePoint> points;
    std::string why;
    ASSERT_TRUE(ReadSmoothedCurve(path("main.qld"), h, points, why)) << why;
    EXPECT_EQ(h.Mode, kModeMerged);
    EXPECT_EQ(points.size(), 310U);
}

} // namespace
} // namespace quorvel::test
