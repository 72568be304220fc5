// The live analyser opened from the main window as a user works with it: the EQ editor goes with
// the analyser and comes back for the next one, two memory traces latched one after the other
// with Shift+digit and the name box, the trace analyser on the live curve, and the title of the
// data save dialog.
#include "core/language_texts.h"
#include "core/message_box.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/trace_environment.h"
#include "transfer/ui/peq_set.h"

#include <QPushButton>

#include <functional>
#include <optional>
#include <string>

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

} // namespace
} // namespace quorvel
