// The EQ editor and its filter list on screen (offscreen platform): the editor's edge cases,
// driven through its controls, and the list's clicks.

#include "transfer/filter_list_files.h"
#include "transfer/ui/filter_liste.h"
#include "transfer/ui/peq_set.h"

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "platform/number_format.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "toolbars/tb_item.h"
#include "traces/eq_trace.h"
#include "traces/program_traces.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <vector>

namespace quorvel {
namespace {

bool underAWindowManager() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    QProcess p;
    p.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return p.waitForFinished(10000) && p.readAllStandardOutput().contains("window id");
}

class PeqSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        GlobalSettings().PEQ.useRope = false;
        GlobalSettings().PEQ.BW = 0;
        PEQLastBand() = 0;
        traces = std::make_unique<TProgramTraces>();
        traces->CreateEQTrace(48000);
    }
    void TearDown() override {
        delete editor;
        traces.reset();
    }
    TPEQSet& open() {
        editor = new TPEQSet(nullptr);
        editor->show();
        return *editor;
    }
    TEQTrace& eq() { return *PEQTrace(); }

    std::unique_ptr<TProgramTraces> traces;
    TPEQSet* editor = nullptr;
};

TEST_F(PeqSetTest, AnEmptyCurveGetsOneSectionAtOneKilohertzWithQOnePointFour) {
    TPEQSet& e = open();
    ASSERT_EQ(eq().SectionCount(), 1);
    EXPECT_EQ(eq().SectionFrequency(0), 1000.0);
    EXPECT_EQ(eq().SectionGain(0), 0.0);
    EXPECT_NEAR(eq().SectionBandwidth(0), 1.4, 1e-12); // sqrt(2) shown to one decimal
    EXPECT_EQ(e.CurrentFrequency(), 1000);
    EXPECT_EQ(e.Label1->text().toStdString(), LanguageText(896) + ": 1.4");
}

// A new EQ is flat and its crossover page says so; a type chosen there is what the curve runs.
TEST_F(PeqSetTest, ANewCurveIsFlatAndTheCrossoverPageShowsWhatRuns) {
    TPEQSet& e = open();
    for (QComboBox* combo : {e.cbHP, e.cbLP})
        EXPECT_EQ(combo->currentText().toStdString(), LanguageText(1306));
    const auto flatness = [&] {
        double worst = 0.0;
        for (const TTracePoint& p : eq().GetData(false))
            if (p.freq > 0.0 && p.freq < 24000.0)
                worst = std::max(worst, std::abs(20.0 * std::log10(p.mag)));
        return worst;
    };
    EXPECT_LT(flatness(), 0.01);
    // A second-order high-pass chosen on the page runs at the page's frequency.
    e.cbHP->setCurrentIndex(e.cbHP->findData(514));
    EXPECT_EQ(eq().HighPass().Order(), 2);
    EXPECT_EQ(eq().HighPass().Frequency(), e.HighPassFrequency());
    EXPECT_EQ(eq().LowPass().Alignment(), 0);
    EXPECT_GT(flatness(), 3.0);
}

TEST_F(PeqSetTest, RopeModeReplacesThreeSectionsByTheFourDefaults) {
    for (double f : {100.0, 200.0, 300.0})
        eq().AddSection(f, 3, 2);
    GlobalSettings().PEQ.useRope = true;
    TPEQSet& e = open();
    ASSERT_EQ(eq().SectionCount(), 4);
    const double expected[] = {250, 800, 1600, 5000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(eq().SectionFrequency(i), expected[i]);
    // No shelving entries in the band list, narrower limits.
    for (int i = 0; i < e.cbEQ->count(); ++i)
        EXPECT_LT(e.cbEQ->itemData(i).toInt(), kBandHighShelf);
    EXPECT_EQ(e.Limits().gainMax, 6.0);
    GlobalSettings().PEQ.useRope = false;
}

TEST_F(PeqSetTest, DigitsCarryAndBorrowThroughTheSpinBoxes) {
    TPEQSet& e = open();
    struct Case {
        int start;
        QSpinBox* TPEQSet::*spin;
        bool up;
        int expected;
    };
    const Case cases[] = {
        {1009, &TPEQSet::seFQ1, true, 1010},  // units 9 -> 10 carries into the tens
        {1090, &TPEQSet::seFQ10, true, 1100}, // tens carry into the hundreds
        {1900, &TPEQSet::seFQ100, true, 2000},
        // Units borrow from the tens; tens at 0 borrow only while the hundreds are above 0.
        {1010, &TPEQSet::seFQ1, false, 1009},
        {1000, &TPEQSet::seFQ1, false, 1099},
        {1005, &TPEQSet::seFQ10, false, 1095}, // tens with hundreds 0: 9 tens, hundreds stay
        {120, &TPEQSet::seFQ1, false, 119},
    };
    for (const Case& c : cases) {
        e.ChooseFrequencyPreset(c.start);
        ASSERT_EQ(e.CurrentFrequency(), c.start);
        QSpinBox* spin = e.*(c.spin);
        if (c.up)
            spin->stepUp();
        else
            spin->stepDown();
        EXPECT_EQ(e.CurrentFrequency(), c.expected) << c.start;
        EXPECT_EQ(eq().SectionFrequency(e.CurrentBand()), c.expected) << c.start;
    }
}

TEST_F(PeqSetTest, TheUnitConvertsTheShownBandwidthAndLeavesTheBandAlone) {
    // The band at 1000 Hz with a stored Q; the unit chosen from the Bandwidth menu. Expected
    // numbers from the closed forms (relative bandwidth 1/Q; octaves
    // |log2((sqrt(B^2 + 4 fc^2) - B) / (sqrt(B^2 + 4 fc^2) + B))| with B = fc/Q), rounded to one
    // decimal as the editor shows them.
    struct Row {
        double q;
        std::int32_t unit;
        double shown;
    };
    const Row rows[] = {
        {std::sqrt(2.0), kUnitOctaves, 1.0},
        {std::sqrt(2.0), kUnitRelative, 0.7},
        {2.0, kUnitRelative, 0.5},
        {2.0, kUnitOctaves, 0.7},
        {0.5, kUnitOctaves, 2.5},
        {0.5, kUnitRelative, 2.0},
        {4.0, kUnitOctaves, 0.4},
        {4.0, kUnitQ, 4.0},
    };
    TPEQSet& e = open();
    const auto item = [&e](std::int32_t unit) {
        return unit == kUnitQ          ? e.GteQ1
               : unit == kUnitRelative ? e.Bandbreite2
                                       : e.BandbreiteOktaven1;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "Q " << r.q << " unit " << r.unit);
        e.GteQ1->Click();
        eq().SetSection(true, 0, 1000.0, 0.0, r.q);
        e.SelectBand(0);
        // Selecting the band applies what it shows (the Q to one decimal); the unit switches
        // after it leave the band as it is.
        const double q = eq().SectionBandwidth(0);
        ASSERT_NEAR(q, r.q, 0.05);
        // Switching away and back again: the number follows the unit, the band stays.
        const std::int32_t other = r.unit == kUnitQ ? kUnitOctaves : kUnitQ;
        for (const std::int32_t unit : {other, r.unit, other, r.unit}) {
            item(unit)->Click();
            EXPECT_EQ(eq().SectionBandwidth(0), q);
        }
        EXPECT_NEAR(e.BandwidthValue(), r.shown, 1e-9);
        EXPECT_NE(e.Label1->text().toStdString().find(platform::FormatFixed(r.shown, 15, 1)),
                  std::string::npos);
        EXPECT_EQ(GlobalSettings().PEQ.BW, r.unit);
    }
    // A number chosen in a unit is stored in that unit: 1.0 octaves is Q sqrt(2), and it reads
    // 1.0 again after another band was selected.
    e.BandbreiteOktaven1->Click();
    e.ChooseBandwidthPreset(100);
    EXPECT_NEAR(eq().SectionBandwidth(0), std::sqrt(2.0), 1e-12);
    e.SelectBand(kBandHighShelf);
    e.SelectBand(0);
    EXPECT_EQ(e.BandwidthValue(), 1.0);
    e.ChooseBandwidthPreset(75);
    EXPECT_EQ(e.BandwidthValue(), 0.8);
    e.GteQ1->Click();
}

// The editor comes back where it was, run after run: its frame's corner is stored, and the frame
// is put there again (under a window manager the frame lies above and left of the window).
TEST_F(PeqSetTest, TheEditorComesBackWhereItWas) {
    const QPoint stored(300, 200);
    GlobalSettings().PEQ.PosX = stored.x();
    GlobalSettings().PEQ.PosY = stored.y();
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        TPEQSet& e = open();
        test::ServeUntil([&e, stored] {
            return e.isVisible() && e.frameGeometry().topLeft() == stored &&
                   e.geometry().topLeft() != QPoint() &&
                   (QGuiApplication::platformName() != QLatin1String("xcb") ||
                    !e.windowHandle()->frameMargins().isNull() || !underAWindowManager());
        });
        EXPECT_EQ(e.frameGeometry().topLeft(), stored);
        delete editor;
        editor = nullptr;
        EXPECT_EQ(QPoint(GlobalSettings().PEQ.PosX, GlobalSettings().PEQ.PosY), stored);
    }
}

// What the editor shows, hides, enables and disables in the states a user makes: normal or Rope
// mode, a peaking section or a shelf selected, one section or more. One row a control and state.
TEST_F(PeqSetTest, EveryControlInEveryState) {
    struct State {
        bool rope;
        std::int32_t band; // 0 the first section, kBandHighShelf the high shelf
        bool added;        // a second section added with the add button
    };
    struct Look {
        bool shown;
        bool enabled;
    };
    using Probe = std::function<Look(TPEQSet&)>;
    const auto button = [](QToolButton* TPEQSet::*member) -> Probe {
        return [member](TPEQSet& e) {
            QToolButton* w = e.*member;
            return Look{w->isVisibleTo(&e), w->isEnabled()};
        };
    };
    const auto box = [](QGroupBox* TPEQSet::*member) -> Probe {
        return [member](TPEQSet& e) {
            QGroupBox* w = e.*member;
            return Look{w->isVisibleTo(&e), w->isEnabled()};
        };
    };
    const auto item = [](TTBCustomItem* TPEQSet::*member) -> Probe {
        return [member](TPEQSet& e) {
            const TTBCustomItem* i = e.*member;
            return Look{i->Visible(), i->Enabled()};
        };
    };
    const Probe shelvesListed = [](TPEQSet& e) {
        return Look{e.cbEQ->findData(kBandHighShelf) >= 0 && e.cbEQ->findData(kBandLowShelf) >= 0,
                    e.cbEQ->isEnabled()};
    };
    const Probe onBox = [](TPEQSet& e) {
        return Look{e.cbOn->isVisibleTo(&e), e.cbOn->isEnabled()};
    };
    struct Row {
        const char* control;
        Probe probe;
        State state;
        Look expected;
    };
    const std::vector<Row> rows{
        {"the bandwidth box", box(&TPEQSet::gbBW), {false, 0, false}, {1, 1}},
        {"the bandwidth box", box(&TPEQSet::gbBW), {false, kBandHighShelf, false}, {0, 1}},
        {"the on box", onBox, {false, 0, false}, {1, 1}},
        {"the on box", onBox, {false, kBandHighShelf, false}, {0, 1}},
        {"the slope", box(&TPEQSet::rgShelv), {false, 0, false}, {0, 1}},
        {"the slope", box(&TPEQSet::rgShelv), {false, kBandHighShelf, false}, {1, 1}},
        {"the shelves in the band list", shelvesListed, {false, 0, false}, {1, 1}},
        {"the shelves in the band list", shelvesListed, {true, 0, false}, {0, 1}},
        {"the add button", button(&TPEQSet::BitBtn1), {false, 0, false}, {1, 1}},
        {"the add button", button(&TPEQSet::BitBtn1), {true, 0, false}, {0, 1}},
        {"the delete button", button(&TPEQSet::BitBtn2), {false, 0, false}, {1, 0}},
        {"the delete button", button(&TPEQSet::BitBtn2), {false, 0, true}, {1, 1}},
        {"the delete button", button(&TPEQSet::BitBtn2), {true, 0, false}, {0, 0}},
        {"Add", item(&TPEQSet::Dazu1), {false, 0, false}, {1, 1}},
        {"Add", item(&TPEQSet::Dazu1), {true, 0, false}, {0, 1}},
        {"Delete", item(&TPEQSet::FilterWeg1), {false, 0, false}, {1, 0}},
        {"Delete", item(&TPEQSet::FilterWeg1), {false, 0, true}, {1, 1}},
        {"Delete", item(&TPEQSet::FilterWeg1), {true, 0, false}, {0, 0}},
        {"the bandwidth menu", item(&TPEQSet::Bandbreite1), {false, 0, false}, {1, 1}},
        {"the bandwidth menu", item(&TPEQSet::Bandbreite1), {true, 0, false}, {0, 1}},
        {"the bandwidth definition", item(&TPEQSet::smQCalc), {false, 0, false}, {1, 1}},
        {"the bandwidth definition", item(&TPEQSet::smQCalc), {true, 0, false}, {0, 0}},
        {"Rope", item(&TPEQSet::tbRope), {true, 0, false}, {1, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.control << (r.state.rope ? ", Rope" : ", normal") << ", band "
                     << r.state.band << (r.state.added ? ", a section added" : ""));
        delete editor;
        editor = nullptr;
        traces = std::make_unique<TProgramTraces>();
        traces->CreateEQTrace(48000);
        GlobalSettings().PEQ.useRope = false;
        TPEQSet& e = open();
        if (r.state.rope) e.SwitchRope(true);
        if (r.state.added) e.BitBtn1->click();
        e.SelectBand(r.state.band);
        const Look look = r.probe(e);
        EXPECT_EQ(look.shown, r.expected.shown);
        EXPECT_EQ(look.enabled, r.expected.enabled);
    }
    GlobalSettings().PEQ.useRope = false;
}

TEST_F(PeqSetTest, ShelvesShowTheSlopeInsteadOfTheBandwidth) {
    TPEQSet& e = open();
    e.SelectBand(kBandLowShelf);
    EXPECT_TRUE(e.gbBW->isHidden());
    EXPECT_TRUE(e.cbOn->isHidden());
    EXPECT_FALSE(e.rgShelv->isHidden());
    e.rgShelvItems[0]->click();
    EXPECT_EQ(eq().GetLowShelf().Slope, 2);
    e.StepGain(true);
    EXPECT_EQ(eq().GetLowShelf().Gain, 0.5);
    e.rgShelvItems[1]->click();
    EXPECT_EQ(eq().GetLowShelf().Slope, 4);
    e.SelectBand(0);
    EXPECT_FALSE(e.gbBW->isHidden());
}

TEST_F(PeqSetTest, StepsStopAtTheLimitsAndTheLastSectionStays) {
    TPEQSet& e = open();
    for (int i = 0; i < 100; ++i)
        e.StepGain(true);
    EXPECT_EQ(eq().SectionGain(0), 20.0);
    for (int i = 0; i < 200; ++i)
        e.StepBandwidth(true);
    EXPECT_EQ(e.BandwidthValue(), 10.0);
    e.DeleteSection();
    EXPECT_EQ(eq().SectionCount(), 1);
    e.AddSection();
    EXPECT_EQ(eq().SectionCount(), 2);
    EXPECT_EQ(e.CurrentBand(), 1);
    e.DeleteSection();
    EXPECT_EQ(eq().SectionCount(), 1);
}

TEST_F(PeqSetTest, FilterListFilesThroughTheEditor) {
    test::TempDir dir;
    TPEQSet& e = open();
    e.ChooseFrequencyPreset(3200);
    e.ShowGain(true, -6.0);
    e.AddSection();
    e.ChooseFrequencyPreset(100);
    e.ShowGain(true, 3.0);
    const std::string file = (dir.path() / "list").string();
    ASSERT_TRUE(e.SaveFilterListTo(file, 1)); // no extension: ".txt" appended
    eq().SetAllFlat();
    eq().AddSection(50, 1, 1);
    ASSERT_EQ(e.LoadFilterListFrom(file + ".txt"), kListLoaded);
    ASSERT_EQ(eq().SectionCount(), 2);
    EXPECT_EQ(eq().SectionFrequency(0), 100.0);
    EXPECT_EQ(eq().SectionGain(1), -6.0);
    // A file of another kind under the ".csv" filter is written as CSV under its own name.
    ASSERT_TRUE(e.SaveFilterListTo(file + ".dat", 2));
    std::ifstream in(file + ".dat");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "FQ,GAIN(dB),Q\r");
}

TEST_F(PeqSetTest, FilterListClicksFollowTheScrollPosition) {
    TPEQSet& e = open();
    for (int i = 0; i < 40; ++i)
        eq().AddSection(100 + 10 * i, 0, 1);
    e.Refresh(false);
    e.ShowFilterList();
    TFilterListe* list = e.FilterList();
    ASSERT_NE(list, nullptr);
    list->resize(260, 200);
    ASSERT_TRUE(test::ServeUntil([&] { return list->ListBox1->count() == 41; }));
    list->ListBox1->scrollToBottom();
    ASSERT_TRUE(test::ServeUntil([&] { return list->ListBox1->verticalScrollBar()->value() > 0; }));
    // The first visible row is not row 0: the click must select the row shown there.
    list->ListBox1->viewport()->repaint(); // rows are mapped once one was drawn
    const QModelIndex top = list->ListBox1->indexAt(QPoint(40, 2));
    ASSERT_TRUE(top.isValid());
    ASSERT_GT(top.row(), 0);
    const int section = list->SortedSections()[static_cast<std::size_t>(top.row())];
    QTest::mouseClick(list->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(40, 2));
    EXPECT_EQ(list->SelectedSection(), section);
    EXPECT_EQ(e.CurrentBand(), section);
    // A click in the box column switches the section off.
    QTest::mouseClick(list->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(5, 2));
    EXPECT_FALSE(eq().SectionActive(section));
}

// With the colour scheme on, the editor and its list wear the scheme's window, text and list
// colours.
TEST_F(PeqSetTest, EditorAndFilterListTakeTheSchemeColours) {
    const test::TempDir dir;
    TZORGUI gui((dir.path() / "colours.ini").string());
    gui.LoadDefaults();
    gui.SetUseSkin(true);
    // Four colours no style draws by itself (stored as 0x00BBGGRR).
    const std::int32_t window = 0x203040, windowText = 0x80F0E0, list = 0x106010,
                       listText = 0xF0A0C0;
    gui.SetColor(23, window);
    gui.SetColor(24, windowText);
    gui.SetColor(25, list);
    gui.SetColor(26, listText);
    TZORGUI* const before = ZORGUI;
    ZORGUI = &gui;
    const std::shared_ptr<void> restore(nullptr, [before](void*) { ZORGUI = before; });
    eq().AddSection(500, 3, 2);
    TPEQSet& e = open();
    e.tbShowFilterList->Click();
    TFilterListe* filters = e.FilterList();
    ASSERT_NE(filters, nullptr);
    ASSERT_TRUE(test::ServeUntil(
        [&] { return filters->isVisible() && filters->ListBox1->count() == eq().SectionCount(); }));
    const auto count = [](const QImage& image, const QColor& colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb()) ++n;
        return n;
    };
    // The list window: its frame in colour 23, the rows on 25 with their texts in 26, lifted
    // by the program's contrast rule where 26 does not read on 25.
    const QColor listTextShown = ReadableOnFace(PlatformColour(listText), PlatformColour(list));
    const QImage listWindow = filters->grab().toImage();
    EXPECT_GT(count(listWindow, PlatformColour(window)), 0);
    const QImage rows = filters->ListBox1->viewport()->grab().toImage();
    EXPECT_GT(count(rows, PlatformColour(list)), rows.width() * rows.height() / 3);
    EXPECT_GT(count(rows, listTextShown), 0);
    // The editor: window 23, its band list and frequency digits 25 with texts 26.
    const QImage editorImage = e.grab().toImage();
    EXPECT_GT(count(editorImage, PlatformColour(window)),
              editorImage.width() * editorImage.height() / 10);
    for (QWidget* w : {static_cast<QWidget*>(e.cbEQ), static_cast<QWidget*>(e.seFQ100)}) {
        const QImage image = w->grab().toImage();
        EXPECT_GT(count(image, PlatformColour(list)), 0) << w->objectName().toStdString();
    }
    for (QSpinBox* digit : {e.seFQ1k, e.seFQ100, e.seFQ10, e.seFQ1, e.seHP4, e.seHP3, e.seHP2,
                            e.sehp1, e.seTP4, e.seTP3, e.seTP2, e.seTP1})
        EXPECT_EQ(digit->palette().color(QPalette::Text).name().toStdString(),
                  listTextShown.name().toStdString())
            << digit->objectName().toStdString();
}

} // namespace
} // namespace quorvel
