// The main window's quick traces as a user meets them: the coloured menu icons, a CSV curve
// imported as the main trace, stored into a quick trace, renamed and cleared from the menu.
#include "app/quick_traces.h"
#include "app/ui/main_toolbars.h"
#include "audio/output_signal.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/ui/x_keys.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/mem_trace.h"
#include "traces/quick_trace_selection.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdio>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class MainWindowQuickTracesTest : public test::MainWindowFixture {};

QColor pixel(TTBCustomImageList& images, int index, int x, int y) {
    return images.Image(index).toImage().pixelColor(x, y);
}

TEST_F(MainWindowQuickTracesTest, IconsTakeTheQuickTraceColours) {
    auto w = open();
    settle(*w);
    ASSERT_NE(ZORGUI, nullptr);
    TTBCustomImageList& images = w->QuickTraceImages();
    ASSERT_EQ(images.Count(), 34);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const QColor scheme = fromBgr(ZORGUI->Color(26 + n));
        // A corner the mark leaves free.
        for (int variant = 0; variant < 3; ++variant)
            EXPECT_EQ(pixel(images, 3 * n + 7 + variant, 1, 1), scheme) << variant;
    }
}

// The live delay dialog (Shift+L in the transfer mode) saves the delayed live curve into a quick
// trace; its eight items show the quick traces' coloured images of the main window.
TEST_F(MainWindowQuickTracesTest, TheLiveDelayDialogShowsTheQuickTraceImages) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    QTest::keyClick(rta->malen, Qt::Key_L, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return rta->LiveDelayDialog() != nullptr; }));
    TsetLiveDelay* dialog = rta->LiveDelayDialog();
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        TTBCustomItem* item = dialog->sQT[n - 1];
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Name(), "sQT" + std::to_string(n) + "1");
        EXPECT_EQ(item->Parent(), dialog->SavetoQuicktrace1);
        EXPECT_EQ(item->Images(), &w->QuickTraceImages());
        EXPECT_EQ(item->ImageIndex(), 3 * n + 7); // 10, 13, .. 31
    }
}

TEST_F(MainWindowQuickTracesTest, AQuickTraceIsStoredRenamedAndClearedFromTheMenu) {
    auto w = open();
    settle(*w);
    GlobalSettings().Dateien.Traces = (dataDir() / "traces").string();
    fs::create_directories(dataDir() / "traces");
    const fs::path csv = dataDir() / "tweeter.csv";
    test::writeFile(csv, "1000,-6.0206,90\n2000,0,0\n4000,3,-45\n");
    w->chooseCsvFile = [&] { return csv.string(); };
    w->renameDialog = [](const std::string& current) {
        EXPECT_EQ(current, "tweeter");
        return std::string("tweeter on axis");
    };
    TTBCustomItem& menu = *w->smQuickTraces;
    auto click = [&](TTBCustomItem& item) {
        ASSERT_TRUE(item.Enabled()) << item.Caption();
        item.Click();
    };
    // The menu as it shows: the CSV import is after the eight traces and the separator.
    if (menu.OnPopup) menu.OnPopup(menu, false);
    click(*menu.Items(9));
    ASSERT_NE(CurrentMainTrace(), nullptr);
    EXPECT_GT(CurrentMainTrace()->GetState(), 0);

    if (menu.OnPopup) menu.OnPopup(menu, false);
    TTBCustomItem& second = *menu.Items(1);
    EXPECT_EQ(second.ImageIndex(), 3 * 2 + 7);
    click(*second.Items(0)); // store
    // The set the analyser of the start-up left selected.
    TMemTrace* stored = w->QuickTraces().Slot(w->QuickTraces().SelectedType(), 2).get();
    ASSERT_GT(stored->GetState(), 0);
    if (menu.OnPopup) menu.OnPopup(menu, false);
    EXPECT_EQ(second.Caption(), "2: tweeter");

    click(*second.Items(1)); // rename
    EXPECT_EQ(stored->GetDisplayName(false), "tweeter on axis");
    if (menu.OnPopup) menu.OnPopup(menu, false);
    EXPECT_EQ(second.Caption(), "2: tweeter on axis");

    // Stored again into a taken trace: asked, and Yes replaces.
    boxes.boxes.clear();
    click(*second.Items(0));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("2"), std::string::npos);

    click(*second.Items(2)); // clear
    EXPECT_EQ(stored->GetState(), 0);
    if (menu.OnPopup) menu.OnPopup(menu, false);
    EXPECT_EQ(second.Caption(), "2: ---");
    EXPECT_FALSE(second.Items(2)->Enabled());
}

// The import through the menu item: lines that make no finite point are refused and counted, a
// file of 200,000 lines spans its whole range on the trace's grid, and a file without a point
// (bytes that are no text) leaves the main trace as it was.
TEST_F(MainWindowQuickTracesTest, TheCsvImportRefusesBadLinesAndKeepsLongCurvesWhole) {
    auto w = open();
    settle(*w);
    std::string texts;
    for (int n = 0; n <= 2761; ++n)
        texts += (n == 2760 ? std::string("refused %d") : "T" + std::to_string(n)) + "\r\n";
    LoadLanguageText(texts);
    fs::path csv;
    w->chooseCsvFile = [&] { return csv.string(); };
    TTBCustomItem& menu = *w->smQuickTraces;
    const auto import = [&](const fs::path& file) {
        csv = file;
        boxes.boxes.clear();
        if (menu.OnPopup) menu.OnPopup(menu, false);
        menu.Items(9)->Click();
    };

    csv = dataDir() / "mixed.csv";
    test::writeFile(csv, "100,0,0\n5000,1e308,0\n-10,0,0\nnan,nan,nan\n1000,-6.0206,90\n");
    import(csv);
    TMemTrace* main = CurrentMainTrace();
    ASSERT_NE(main, nullptr);
    std::vector<TTracePoint> points(main->GetData(false).begin(), main->GetData(false).end());
    ASSERT_EQ(points.size(), 3u); // and the closing point
    EXPECT_EQ(points[0].freq, 100.0);
    EXPECT_EQ(points[1].freq, 1000.0);
    for (const TTracePoint& p : points)
        EXPECT_TRUE(std::isfinite(p.mag) && p.mag >= 0.0 && p.freq > 0.0) << p.freq;
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "T2761\r" + csv.string() + "\rrefused 3");
    // Drawn without a failure.
    main->Show();
    TraceDrawCopy copy;
    main->PrepareDraw(copy, false);
    EXPECT_EQ(test::readFile(dataDir() / kErrorLogFileName).find("MemTrace 981"),
              std::string::npos);

    std::string lines;
    char line[64];
    for (int i = 0; i < 200000; ++i) {
        std::snprintf(line, sizeof line, "%.10g,-3,0\n", 20.0 * std::pow(1000.0, i / 199999.0));
        lines += line;
    }
    test::writeFile(dataDir() / "long.csv", lines);
    import(dataDir() / "long.csv");
    EXPECT_TRUE(boxes.boxes.empty());
    points.assign(main->GetData(false).begin(), main->GetData(false).end());
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(main->GetDisplayName(false), "long");
    EXPECT_GE(points.front().freq, 20.0);
    EXPECT_LT(points.front().freq, 21.0);
    // The last grid point at or below 20 kHz, then the closing point.
    EXPECT_GT(points[points.size() - 2].freq, 19000.0);
    EXPECT_LE(points[points.size() - 2].freq, 20000.0);

    std::string binary;
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 151 + 7) % 256);
    test::writeFile(dataDir() / "bin.csv", binary);
    import(dataDir() / "bin.csv");
    EXPECT_EQ(main->GetDisplayName(false), "long");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string refused =
        "refused " + std::to_string(std::count(binary.begin(), binary.end(), '\n') + 1);
    EXPECT_EQ(boxes.boxes[0].text, "T1703\r" + (dataDir() / "bin.csv").string() + "\r" + refused);
    EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Warning);
}

// A right click on the live analyser's memory button 2 opens the name box for its trace; the
// name typed there names the trace, and the next Shift+digit reaches the analyser at once.
TEST_F(MainWindowQuickTracesTest, ARightClickOnAnAnalyserMemoryButtonRenamesItsTrace) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    // The user works in the graph, latches trace 2 with Shift+2, then right-clicks the button.
    ASSERT_TRUE(latchWithShiftDigit(*rta, 2));
    TMemTrace* second = rta->Traces().MemTrace(2);
    // The main window's own selection of quick traces can be another set than the analyser's:
    // after a first start it was the spectrum set, as it is after the transfer-function window's
    // actions. The rename must still reach the trace whose button was clicked.
    w->SelectQuickTraceSet(1);
    ASSERT_NE(CurrentQuickTraces()[1], second);
    TTBToolbar* magic = rta->Toolbars().Toolbar("TBMagic");
    ASSERT_NE(magic, nullptr);
    TTBCustomItem* button = rta->Toolbars().Item("MB2");
    magic->View().ValidatePositions();
    TTBItemViewer* viewer = magic->View().Find(button);
    ASSERT_NE(viewer, nullptr);
    const QPoint at((viewer->BoundsRect.left + viewer->BoundsRect.right) / 2,
                    (viewer->BoundsRect.top + viewer->BoundsRect.bottom) / 2);
    // The name box answers as a user types into it.
    bool asked = false;
    std::function<void()> answer = [&] {
        TNamenInput* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<TNamenInput*>(top); b && b->isVisible()) box = b;
        if (!box) {
            QTimer::singleShot(10, answer);
            return;
        }
        asked = true;
        // The proposed name is selected: typing replaces it.
        QTest::keyClicks(box->Edit1, "woofer near field");
        QTest::keyClick(box->Edit1, Qt::Key_Return);
    };
    QTimer::singleShot(0, answer);
    QTest::mouseClick(magic->ClientWidget(), Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitFor([&] { return asked && !QApplication::activeModalWidget(); }, 60000));
    EXPECT_EQ(second->GetDisplayName(false), "woofer near field");
    // Shift+3 as X delivers it to the main window: to the control that has the window's focus,
    // or the window itself. Trace 3 is latched.
    TMemTrace* third = rta->Traces().MemTrace(3);
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(third->GetState(), 0);
    QTimer::singleShot(0, [] { acceptNameBox(); });
    test::ShiftDigitClick(w->focusWidget() ? w->focusWidget() : w.get(), 3);
    EXPECT_TRUE(waitFor([&] { return third->GetState() != 0; }, 60000));
}

// With "Stop on assign" ticked, latching a trace stops the generator: the start button goes up
// with it, and one click on the button starts the generator again.
TEST_F(MainWindowQuickTracesTest, ATraceLatchThatStopsTheGeneratorLiftsItsStartButton) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    // "Stop on assign" of the memory-trace menu on.
    TTBCustomItem* stopOnAssign = rta->Toolbars().Item("tbStopOnAssign");
    ASSERT_NE(stopOnAssign, nullptr);
    stopOnAssign->Click();
    ASSERT_TRUE(stopOnAssign->Checked());
    QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    ASSERT_TRUE(w->sbSoundStart->isChecked());
    ASSERT_FALSE(IsOutputMuted());
    rta->malen->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == rta->malen; }, 60000));
    ASSERT_TRUE(latchWithShiftDigit(*rta, 2));
    EXPECT_TRUE(IsOutputMuted());
    EXPECT_TRUE(waitFor([&] { return !w->sbSoundStart->isChecked(); }, 60000));
    QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    EXPECT_FALSE(IsOutputMuted());
    EXPECT_TRUE(w->sbSoundStart->isChecked());
}

} // namespace
} // namespace quorvel
