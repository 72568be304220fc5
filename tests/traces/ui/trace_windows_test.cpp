// The target curve's settings window and the delay matrix window, driven as a user would.

#include "traces/ui/delay_matrix_window.h"
#include "traces/ui/startup_traces.h"
#include "traces/ui/xcurve_set.h"

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "support/temp_dir.h"
#include "support/ui/list_colours.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// Drives the target curve's settings window through its real controls and checks the result in two
// places: the global TargetTrace() and the targetChanged signal. The file dialog and the message
// box are replaced through the hooks in GetTraceUi(), so a test decides which file is chosen and
// can read what was said. A second fixture further down does the same for the delay matrix window,
// whose values come from the global settings or from the program's time markers.
class XCurveSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        startup.CreateXCurveSet();
        startup.CreateTargetTrace((dir / "ZORSettings140.ini").string());
        window = XCurveSet();
        ASSERT_NE(window, nullptr);
        ASSERT_NE(TargetTrace(), nullptr);
    }
    // The tests install lambdas that capture their own locals by reference, while the hooks are
    // global. Clearing them here keeps a later call from reaching variables that ended with the
    // test body.
    void TearDown() override {
        GetTraceUi().OpenDialog = nullptr;
        GetTraceUi().ShowMessage = nullptr;
    }
    // Members are destroyed in reverse order, so the folder outlives startup, whose target trace
    // was given a path inside it.
    test::TempDir dir;
    TStartupTraces startup;
    TXCurveSet* window = nullptr;
};

TEST_F(XCurveSetTest, ShowsTheTargetCurvesSettings) {
    TargetTrace()->SetSeats(5);
    TargetTrace()->SetWidth(4); // not offered: shown and stored as 2
    ShowXCurveSet();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(window->rgXCurve->isChecked());
    // Button ids count from zero while seats count from one: five seats is id 4. The widths map by
    // position too: id 1 is width 2 and id 3 is width 5.
    EXPECT_EQ(window->seats->checkedId(), 4);
    EXPECT_EQ(window->widths->checkedId(), 1);
    EXPECT_EQ(TargetTrace()->GetWidth(), 2);
    EXPECT_EQ(window->seOffset->value(), -30); // the live analyser's offset
    EXPECT_FALSE(window->cbVisible->isChecked());
    EXPECT_FALSE(window->rgUser->isEnabled()); // no target file
    // Replacing the predicate changes nothing on screen by itself; showOffsetVal() has to run to
    // bring in the transfer mode's own offset, 0 instead of -30.
    window->isRtaTransferMode = [] { return true; };
    window->showOffsetVal();
    EXPECT_EQ(window->seOffset->value(), 0);
    HideXCurveSet();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(XCurveSetTest, EveryRealChangeAsksForARedraw) {
    ShowXCurveSet();
    // Created after the window is shown, so signals sent while the controls are being filled are
    // not counted.
    QSignalSpy redraws(window, &TXCurveSet::targetChanged);
    window->cbVisible->click();
    EXPECT_TRUE(TargetTrace()->GetVisible());
    EXPECT_EQ(redraws.count(), 1);
    window->seats->button(0)->click();
    EXPECT_EQ(TargetTrace()->GetSeats(), 1);
    window->seats->button(0)->click(); // the same again: no change, no redraw
    EXPECT_EQ(redraws.count(), 2);
    window->widths->button(3)->click();
    EXPECT_EQ(TargetTrace()->GetWidth(), 5);
    window->seOffset->setValue(-12);
    EXPECT_EQ(TargetTrace()->GetOffset(false), -12);
    window->cbShowOnlyTrace->click();
    EXPECT_TRUE(TargetTrace()->GetTraceOnly());
    // Five in all: visibility, seats, width, offset and trace-only. The repeated seat click adds
    // none.
    EXPECT_EQ(redraws.count(), 5);
    QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(XCurveSetTest, LoadsAUserCurveAndOffersIt) {
    const std::string file = std::string(QUORVEL_TEST_DIR) + "/data/traces/target_curve.qtt";
    FileDialogRequest asked;
    // Stands in for the modal dialog, which would otherwise wait for a user: it keeps the request
    // for checking and answers with the test's file.
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        asked = r;
        return file;
    };
    ShowXCurveSet();
    QSignalSpy redraws(window, &TXCurveSet::targetChanged);
    window->SpeedButton1Click();
    EXPECT_NE(asked.Filter.find("|*.QTT"), std::string::npos);
    EXPECT_TRUE(TargetTrace()->IsLoaded());
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_TRUE(window->rgUser->isEnabled());
    EXPECT_EQ(window->StatusBar1->text(), QStringLiteral("target_curve.qtt"));
    // Loading only makes the user curve available; this click switches the mode, which asks for a
    // second redraw and disables the seats, as they do not apply to a user curve.
    window->rgUser->click();
    EXPECT_EQ(TargetTrace()->GetMode(), kTargetUser);
    EXPECT_FALSE(window->rgSeats->isEnabled());
    EXPECT_EQ(redraws.count(), 2);
}

TEST_F(XCurveSetTest, TheLoadButtonOpensOnTheCurrentTargetFile) {
    const std::string file = std::string(QUORVEL_TEST_DIR) + "/data/traces/target_curve.qtt";
    std::vector<FileDialogRequest> asked;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        asked.push_back(r);
        return file;
    };
    ShowXCurveSet();
    QTest::mouseClick(window->SpeedButton1, Qt::LeftButton);
    // The second click is what matters: its request is built after the first load, so it must
    // carry that file's name.
    QTest::mouseClick(window->SpeedButton1, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].FileName.empty()); // no target file yet
    EXPECT_EQ(asked[1].FileName, file);
    EXPECT_EQ(asked[1].Caption, LanguageText(1282));
}

TEST_F(XCurveSetTest, ADamagedTargetFileIsSaidAndNoLongerOffered) {
    const std::string good = std::string(QUORVEL_TEST_DIR) + "/data/traces/target_curve.qtt";
    const std::string damaged = (dir / "damaged.qtt").string();
    {
        // One whole record and a piece of the next: fewer than two points.
        std::ifstream in(good, std::ios::binary);
        std::string bytes(30, '\0');
        in.read(bytes.data(), 30);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the window reads them.
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    // Captured by reference below, so assigning another path later changes what the next click
    // loads.
    std::string chosen = good;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return chosen;
    };
    std::vector<std::pair<std::string, std::string>> said;
    GetTraceUi().ShowMessage = [&](const std::string& text, const std::string& caption,
                                   MessageIcon) { said.emplace_back(text, caption); };
    ShowXCurveSet();
    QSignalSpy redraws(window, &TXCurveSet::targetChanged);
    QTest::mouseClick(window->SpeedButton1, Qt::LeftButton);
    // The user curve must be the one in use before the damaged file is loaded; otherwise its loss
    // would not show on the graphs.
    window->rgUser->click();
    ASSERT_EQ(TargetTrace()->GetMode(), kTargetUser);
    EXPECT_TRUE(said.empty());
    // A baseline, so that the later check counts only the redraw caused by the failed load.
    const int before = redraws.count();

    chosen = damaged;
    QTest::mouseClick(window->SpeedButton1, Qt::LeftButton);
    EXPECT_FALSE(TargetTrace()->IsLoaded());
    ASSERT_EQ(said.size(), 1u);
    // Named in the text with why; the caption is the file's name, which no window manager cuts.
    EXPECT_EQ(said[0].first, LanguageText(715) + "\r" + damaged + "\r" + LanguageText(4939));
    EXPECT_EQ(said[0].second, "damaged.qtt");
    // The graphs lose the old user curve at once.
    EXPECT_EQ(redraws.count(), before + 1);
    EXPECT_FALSE(window->rgUser->isEnabled());
    EXPECT_EQ(window->StatusBar1->text(), QStringLiteral("damaged.qtt"));
}

TEST_F(XCurveSetTest, DisabledControlsReadAsDisabledInTheColourScheme) {
    TZORGUI gui((dir / "colours.ini").string());
    gui.LoadDefaults();
    TZORGUI* const before = ZORGUI;
    ZORGUI = &gui;
    gui.SetUseSkin(true);
    ShowXCurveSet();
    // Lets pending style and paint events run before the widgets are grabbed.
    QApplication::processEvents();
    // Without a target file the user curve cannot be chosen; the X-curve can.
    ASSERT_TRUE(window->rgXCurve->isEnabled());
    ASSERT_FALSE(window->rgUser->isEnabled());
    // The expected colour is derived from the scheme's own entries, so the test follows the
    // defaults instead of a fixed RGB value.
    const QColor text = ReadableOnFace(fromBgr(gui.Color(24)), fromBgr(gui.Color(23)));
    const auto inTextColour = [&](QWidget* w) {
        return test::ColourShare(w->grab().toImage(), text, 30);
    };
    EXPECT_GT(inTextColour(window->rgXCurve), 0.0);
    EXPECT_EQ(inTextColour(window->rgUser), 0.0);
    HideXCurveSet();
    ZORGUI = before;
}

// Delay memories and the ISO flag are global settings, so they are saved before each test and put
// back afterwards. The temperature is fixed because the distances depend on the speed of sound:
// 6.87 m in 20 ms is about 343 m/s.
class DelayMatrixWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = GlobalSettings().Reg.Delaytime;
        iso = GlobalSettings().Reg.ISO;
        GlobalSettings().Reg.ISO = true;
        SetTemperature(20.0);
    }
    void TearDown() override {
        GlobalSettings().Reg.Delaytime = saved;
        GlobalSettings().Reg.ISO = iso;
    }
    TDelayMemories saved{};
    bool iso = false;
};

TEST_F(DelayMatrixWindowTest, ShowsDelayMemoriesAndDescribesTheSelectedPair) {
    // Samples and rate: 480 / 48000 is 10 ms, and 1440 / 48000 in the next entry is 30 ms.
    GlobalSettings().Reg.Delaytime[0] = {480, 48000, 0};
    GlobalSettings().Reg.Delaytime[1] = {1440, 48000, 0};
    TfDMatrix m;
    m.LoadValues(true);
    m.SetCursors(96, 0, 48000);
    EXPECT_EQ(m.windowTitle().toStdString(), LanguageText(1165));
    // Arguments are column, then row, and a cell holds the column's time minus the row's: 30 - 10
    // = 20 ms. Row 0 and column 0 carry the headings.
    EXPECT_EQ(m.CellTexts(2, 1), (QStringList{"20.00ms", "6.87m"}));
    EXPECT_EQ(m.CellTexts(1, 0), QStringList{"1"});
    EXPECT_EQ(m.CellTexts(0, 6), QStringList{"C"});
    EXPECT_TRUE(m.CellTexts(3, 3).isEmpty());
    m.show();
    // The cells are as large as their texts need, at least 66 × 40 pixels.
    const int w = m.dGrid->ColumnWidth();
    const int h = m.dGrid->RowHeight();
    EXPECT_GE(w, TDMatrixGrid::kColumnWidth);
    EXPECT_GE(h, TDMatrixGrid::kRowHeight);
    // A click into the cell of column 2, row 1.
    QTest::mouseClick(m.dGrid, Qt::LeftButton, {}, QPoint(2 * w + 5, h + 5));
    // The click position was built from the measured cell size, since cells may be larger than
    // their minimum.
    EXPECT_EQ(m.SelectedColumn(), 2);
    EXPECT_EQ(m.SelectedRow(), 1);
    EXPECT_EQ(m.Panel2->text(), QStringLiteral("D1: 10.00ms, D2: 30.00ms, Delta: 20.000ms, 6.87m"));
    // The diagonal cannot be selected.
    QTest::mouseClick(m.dGrid, Qt::LeftButton, {}, QPoint(3 * w + 5, 3 * h + 5));
    // The refused click leaves the old selection in place, so the right arrow moves from column 2
    // to 3, still in row 1 and off the diagonal.
    EXPECT_EQ(m.SelectedColumn(), 2);
    QTest::keyClick(m.dGrid, Qt::Key_Right);
    EXPECT_EQ(m.SelectedColumn(), 3);
    const QImage shot = m.grab().toImage();
    EXPECT_GE(shot.width(), 8 * w);
    QTest::mouseClick(m.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(m.result(), QDialog::Accepted);
}

TEST_F(DelayMatrixWindowTest, TimeMarkersWithoutValuesCountAsZero) {
    TStartupTraces startup;
    startup.CreateMeasurementObjects(48000);
    // The marker array counts from zero and the matrix from one, so marker 2 is read back as
    // Time(3).
    ProgramTraces()->TimeMarkers[2].SetValue(7.5);
    TfDMatrix m;
    // False takes the time markers, true the delay memories. With the cursor at -1000 ms in column
    // 6 and 7.5 ms in row 3, the cell reads -1000 - 7.5 = -1007.5 ms.
    m.LoadValues(false);
    EXPECT_EQ(m.windowTitle().toStdString(), LanguageText(1164));
    EXPECT_EQ(m.Matrix().Time(3), 7.5);
    EXPECT_EQ(m.Matrix().Time(1), 0.0);
    // Cursors never set stand at -1000 ms.
    EXPECT_EQ(m.CellTexts(6, 3).first(), QStringLiteral("-1,007.5ms"));
    // A position in samples has no time without a rate, so the call must leave the earlier -1000
    // ms alone.
    m.SetCursors(100, 100, 0); // no rate: unchanged
    EXPECT_EQ(m.Matrix().Time(6), -1000.0);
}

} // namespace
} // namespace quorvel
