// The live analyser's delay dialogs when the user leaves the analyser and comes back through the
// main window's modes while one of them is up: the analyser opens again in its transfer mode,
// running, and the dialog of the analyser left is gone.
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <cstdint>
#include <string>

namespace quorvel {
// Named, not anonymous: the file may be compiled in a batch with its neighbours.
namespace analyser_delay_dialogs {

// Shift+L as the X server hands it to the analyser.
void shiftL(QWidget& w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_L, Qt::ShiftModifier, QStringLiteral("L"));
    QApplication::sendEvent(&w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_L, Qt::ShiftModifier, QStringLiteral("L"));
    QApplication::sendEvent(&w, &release);
}

constexpr std::int32_t kLiveTransfer = 2; // the live analyser's transfer mode

class AnalyserDelayDialogs : public test::MainWindowFixture {};

TEST_F(AnalyserDelayDialogs, TheAnalyserOpensAgainWhileALiveDelayDialogIsUp) {
    auto w = open();
    settle(*w);
    const struct {
        const char* via; // the mode the user goes to in between
        std::int32_t mode;
    } ways[] = {{"transfer window", kModeTransfer}, {"MLS window", kModeMls}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.via);
        w->ModeAction(kModeAnalyser)->trigger();
        TRTA* rta = activeAnalyser(*w);
        ASSERT_NE(rta, nullptr);
        if (LiveAnalyserMode(rta) != kLiveTransfer) {
            ASSERT_TRUE(rta->setMode(kLiveTransfer));
        }
        shiftL(*rta);
        const QPointer<TsetLiveDelay> dialog = rta->LiveDelayDialog();
        ASSERT_TRUE(dialog && dialog->isVisible());

        // The dialog is a tool window: the main window's modes stay in reach.
        w->ModeAction(way.mode)->trigger();
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == way.mode; }))
            << "the mode did not open";
        EXPECT_TRUE(waitFor([&] { return dialog.isNull(); })) << "the dialog outlived its analyser";
        w->ModeAction(kModeAnalyser)->trigger();
        rta = activeAnalyser(*w);
        ASSERT_NE(rta, nullptr) << "the analyser did not open again";
        EXPECT_EQ(LiveAnalyserMode(rta), kLiveTransfer);
        EXPECT_TRUE(rta->AnalyserActive());
        w->CloseCurrentMode();
    }
}

} // namespace analyser_delay_dialogs
} // namespace quorvel
