// The transfer-function window's links to the main window and to the MLS window kept behind it:
// its quick-trace buttons rename and clear through the main window's actions, and its repeat
// item follows the MLS window.

#include "app/quick_traces.h"
#include "core/global_settings.h"
#include "main_window_fixture.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "toolbars/tb_item.h"
#include "traces/mem_trace.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_links.h"
#include "transfer/ui/transfer_mode.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class TransferWindowLinksTest : public test::MainWindowFixture {};

const std::string kCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

TEST_F(TransferWindowLinksTest, QuickTraceButtonsRenameAndClearThroughTheMainWindow) {
    auto w = open();
    settle(*w);
    GlobalSettings().Dateien.Traces = (dataDir() / "traces").string();
    fs::create_directories(dataDir() / "traces");
    ASSERT_TRUE(w->Modes().SwitchToFFT());
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    TFFTDISPLAY& d = *mode->Display();
    // The curve is loaded from a copy, whose bytes must survive the rename of its quick trace.
    const fs::path source = dataDir() / "measured.qld";
    fs::copy_file(kCurve, source);
    const std::string before = test::readFile(source);
    ASSERT_TRUE(d.LoadFile(source.string()));
    d.AssignQuickTrace(3);
    TMemTrace* trace = w->QuickTraces().Slot(0, 3).get();
    ASSERT_NE(trace, nullptr);
    ASSERT_GT(trace->GetState(), 0);

    w->renameDialog = [](const std::string&) { return std::string("mid bass"); };
    TTBCustomItem& button = *d.MB[2];
    button.OnPopup(button, false);
    ASSERT_TRUE(d.tbRenameQT[2]->Enabled());
    d.tbRenameQT[2]->Click();
    EXPECT_EQ(trace->GetDisplayName(false), "mid bass");
    // Saved into the trace folder, not over the loaded file.
    EXPECT_EQ(test::readFile(source), before);
    EXPECT_EQ(fs::path(trace->GetInfo().FilePath.Get()).parent_path(), dataDir() / "traces");
    EXPECT_TRUE(fs::exists(trace->GetInfo().FilePath.Get()));

    button.OnPopup(button, false);
    ASSERT_TRUE(d.clearQT[2]->Enabled());
    d.clearQT[2]->Click();
    EXPECT_EQ(w->QuickTraces().Slot(0, 3)->GetState(), 0);
}

TEST_F(TransferWindowLinksTest, RepeatItemNeedsTheMlsWindowBehind) {
    auto w = open();
    settle(*w);
    // Opened on its own, nothing is behind the transfer-function window.
    ASSERT_TRUE(w->Modes().SwitchToFFT());
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    EXPECT_FALSE(TransferWindowLinks().mlsPresent());
    EXPECT_FALSE(mode->Display()->Arepeat->Enabled());
    w->CloseCurrentMode();

    // From the MLS window it is kept behind; without a macro run the item stays disabled.
    w->ModeAction(kModeMls)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeMls);
    ASSERT_TRUE(w->Modes().SwitchToFFT());
    ASSERT_NE(w->Modes().KeptWindow(), nullptr);
    mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(TransferWindowLinks().mlsPresent());
    EXPECT_FALSE(TransferWindowLinks().mlsRepeating());
    EXPECT_FALSE(mode->Display()->Arepeat->Enabled());
    // The macro slots are named from the MLS window's macro files.
    EXPECT_FALSE(TransferWindowLinks().macroSlotName(3).empty());
    // A repetition started from here shows the MLS window's status window.
    auto* kept = dynamic_cast<TMlsMode*>(w->Modes().KeptWindow());
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(TransferWindowLinks().showMlsStatus);
    TransferWindowLinks().showMlsStatus();
    ASSERT_NE(kept->Window()->MLSStatus, nullptr);
    EXPECT_TRUE(kept->Window()->MLSStatus->isVisible());
}

} // namespace
} // namespace quorvel
