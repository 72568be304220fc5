// The live analyser opened from the main window as a user works with it: the EQ editor goes with
// the analyser and comes back for the next one, two memory traces latched one after the other
// with Shift+digit and the name box, the trace analyser on the live curve, the title of the data
// save dialog, and the overlay shown again after a restart.
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"
#include "transfer/ui/peq_set.h"

#include <QImage>
#include <QPushButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

class MainWindowLiveAnalyserTest : public test::MainWindowFixture {
protected:
    // Every text as "T<number>", so that a title says which text it is.
    static void loadNumberedTexts() {
        std::string texts;
        for (int n = 0; n <= 3400; ++n)
            texts += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(texts);
    }
    static bool editorShown() {
        const TPEQSet* editor = PEQSet();
        return editor && editor->isVisible();
    }
};

// The analyser's EQ editor is closed with the analyser; the next analyser opens one of its own,
// which tells that analyser of its changes.
TEST_F(MainWindowLiveAnalyserTest, TheEqEditorGoesWithTheAnalyserAndComesBackWithTheNext) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    TTBCustomItem* editorItem = rta->Toolbars().Item("aPEQ");
    ASSERT_NE(editorItem, nullptr);
    editorItem->Click();
    ASSERT_TRUE(waitFor(editorShown));
    EXPECT_EQ(AnalyserWindowHandle(), rta->Handle());
    // The user goes to the transfer-function window: the analyser closes.
    w->ModeAction(kModeTransfer)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeTransfer);
    EXPECT_EQ(PEQSet(), nullptr);
    EXPECT_EQ(AnalyserWindowHandle(), platform::WindowHandle(0));
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->objectName() == QStringLiteral("PEQSet"));
    // The window manager gives the main window the keys again once the editor is gone.
    QApplication::setActiveWindow(w.get());

    rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    editorItem = rta->Toolbars().Item("aPEQ");
    ASSERT_NE(editorItem, nullptr);
    editorItem->Click();
    ASSERT_TRUE(waitFor(editorShown));
    EXPECT_EQ(AnalyserWindowHandle(), rta->Handle());
}

// Shift+6, Return in the name box, Shift+7, as X delivers them to whatever has the focus: both
// traces are latched, the second without a click into the graph first.
TEST_F(MainWindowLiveAnalyserTest, ShiftSixReturnShiftSevenLatchTwoTraces) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    ASSERT_TRUE(GlobalSettings().Quicktrace.Editname) << "the name box is asked for";
    for (const int digit : {6, 7}) {
        SCOPED_TRACE(digit);
        TMemTrace* trace = rta->Traces().MemTrace(digit);
        ASSERT_NE(trace, nullptr);
        ASSERT_EQ(trace->GetState(), 0);
        QTimer::singleShot(0, [] { acceptNameBox(); });
        // X hands the key to the main window, which gives it to its focus widget.
        test::ShiftDigitClick(w->focusWidget() ? w->focusWidget() : w.get(), digit);
        EXPECT_TRUE(waitFor([&] { return trace->GetState() != 0; }, 60000));
        ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }, 60000));
    }
    EXPECT_EQ(w->focusWidget(), rta->malen);
}

// "Trace analyser" with the live curve selected: OK puts the result into the side panel's range
// line and shows it in the "dB Points" box; the range line is there to click, and a click opens
// the tool's settings.
TEST_F(MainWindowLiveAnalyserTest, TheTraceAnalyserOnTheLiveCurveFillsTheRangeLine) {
    auto w = open();
    settle(*w);
    loadNumberedTexts();
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    ASSERT_EQ(ProgramCursor().SelectedTrace, 0) << "the live curve is the cursor's curve";
    QLabel* range = rta->RTAFrame->Label4;
    ASSERT_TRUE(range->isVisibleTo(rta->RTAFrame));
    EXPECT_EQ(range->text(), QStringLiteral("T819"));
    EXPECT_GT(range->height(), 4);
    // The curve has been drawn.
    ASSERT_TRUE(waitFor([&] { return !rta->ShownTransfer().empty(); }, 60000));

    // Answers the settings dialog once it shows.
    int dialogs = 0;
    std::function<void()> answer = [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TTATSet*>(top); d && d->isVisible()) {
                ++dialogs;
                QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
                return;
            }
        QTimer::singleShot(10, answer);
    };
    boxes.boxes.clear();
    QTimer::singleShot(0, answer);
    TTBCustomItem* tool = rta->Toolbars().Item("TraceAnalyzerTool1");
    ASSERT_NE(tool, nullptr);
    tool->Click();
    ASSERT_EQ(dialogs, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const MessageBoxRequest& box = boxes.boxes[0];
    EXPECT_EQ(box.caption, "-3 dB Points");
    EXPECT_NE(box.text.find("Peak"), std::string::npos) << box.text;
    EXPECT_EQ(range->text(), QString::fromStdString(box.text).replace(QChar('\r'), QChar('\n')));

    // A click on the range line opens the settings again.
    boxes.boxes.clear();
    QTimer::singleShot(0, answer);
    QTest::mouseClick(range, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return dialogs == 2 && boxes.boxes.size() == 1; }, 60000));
}

// The live analyser's data save dialog is titled as a measurement's, not as a picture's.
TEST_F(MainWindowLiveAnalyserTest, TheDataSaveDialogIsTitledForAMeasurement) {
    auto w = open();
    settle(*w);
    loadNumberedTexts();
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    std::optional<std::string> title;
    auto previous = GetTraceUi().SaveDialog;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        title = r.Caption;
        return std::nullopt;
    };
    TTBCustomItem* save = rta->Toolbars().Item("Saveit");
    ASSERT_NE(save, nullptr);
    save->Click();
    GetTraceUi().SaveDialog = previous;
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(*title, "T2039");
}

// An overlay loaded in the analyser is shown again after a restart: the program loads it at
// start and the analyser draws it.
TEST_F(MainWindowLiveAnalyserTest, TheOverlayIsDrawnAgainAfterARestart) {
    // A flat curve at -3 dB from 20 Hz to 20 kHz in the middle of the transfer scale.
    const std::string file = (user.dir / "speaker.QLD").string();
    {
        TMessInfo header = EmptyMessInfo();
        header.DataType = kDataSmoothed;
        header.SampleRate = 48000;
        header.RefLevel = 1.0;
        header.ZeroRef = 1.0;
        std::vector<TTracePoint> curve;
        for (double f = 20.0; f < 20000.0; f *= 1.02)
            curve.push_back({f, 0.7, 0.0});
        curve.push_back({48000.0, 0.0, 0.0});
        ASSERT_TRUE(SaveTraceFile(file, header, curve));
    }
    // How many pixels of the graph change when the overlay's item hides it.
    const auto drawnOverlayPixels = [&](TRTA& rta) {
        TTBCustomItem* item = rta.Toolbars().Item("Overlay");
        const auto redrawn = [&](const std::function<void()>& action) {
            const auto before = rta.BackgroundsDrawn();
            action();
            return waitFor([&] { return rta.BackgroundsDrawn() > before; }, 60000);
        };
        if (!item || !redrawn([&] {
                platform::PostMessage(rta.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
            }))
            return -1;
        const QImage shown = rta.BackgroundBitmap();
        if (!redrawn([&] { item->Click(); })) return -1;
        const QImage hidden = rta.BackgroundBitmap();
        item->Click();
        int n = 0;
        for (int y = 0; y < shown.height() && y < hidden.height(); ++y)
            for (int x = 0; x < shown.width() && x < hidden.width(); ++x)
                n += shown.pixel(x, y) != hidden.pixel(x, y);
        return n;
    };
    {
        auto w = open();
        settle(*w);
        TRTA* rta = openRunningTransferAnalyser(*w);
        ASSERT_NE(rta, nullptr);
        auto previous = GetTraceUi().OpenDialog;
        GetTraceUi().OpenDialog = [&](const FileDialogRequest&) {
            return std::optional<std::string>(file);
        };
        rta->Toolbars().Item("LoadOverlay")->Click();
        GetTraceUi().OpenDialog = previous;
        ASSERT_TRUE(rta->Toolbars().Item("Overlay")->Checked());
        EXPECT_GT(drawnOverlayPixels(*rta), rta->width() / 3);
        w->CloseCurrentMode();
        w->smExitClick();
        w.reset();
    }
    // A new process starts with the settings it reads and without an overlay in memory.
    settings = TGlobalSettings{};
    Overlay().OverlayInfo = EmptyMessInfo();
    Overlay().OverlayPoints.clear();
    auto again = open();
    // The start opens the analyser by itself.
    TRTA* rta = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            rta = qobject_cast<TRTA*>(FindLiveAnalyser(again->LeftArea()));
            return rta && rta->AnalyserActive();
        },
        60000));
    EXPECT_TRUE(rta->Toolbars().Item("Overlay")->Checked());
    EXPECT_EQ(Overlay().OverlayInfo.FilePath.Get(), file);
    EXPECT_GT(drawnOverlayPixels(*rta), rta->width() / 3);
}

} // namespace
} // namespace quorvel
