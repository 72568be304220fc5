// The transfer-function window's links to the main window and to the MLS window kept behind it:
// its quick-trace buttons rename and clear through the main window's actions, and its repeat
// item follows the MLS window.

#include "app/quick_traces.h"
#include "core/global_settings.h"
#include "main_window_fixture.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "toolbars/tb_item.h"
#include "traces/eq_trace.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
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
    TMemTrace* trace = w->QuickTraces().Slot(1, 3).get();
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
    EXPECT_EQ(w->QuickTraces().Slot(1, 3)->GetState(), 0);
}

// The magnitude (linear) of a grid curve at the point nearest to `f`.
double levelNear(std::span<const TTracePoint> points, double f) {
    const auto nearest =
        std::min_element(points.begin(), points.end(), [f](const auto& a, const auto& b) {
            return std::abs(std::log(a.freq / f)) < std::abs(std::log(b.freq / f));
        });
    return nearest == points.end() ? -1000.0 : nearest->mag;
}

TEST_F(TransferWindowLinksTest, SumCopiedIntoAQuickTraceWithAndWithoutTheEqCurve) {
    auto w = open();
    settle(*w);
    GlobalSettings().Dateien.Traces = (dataDir() / "traces").string();
    fs::create_directories(dataDir() / "traces");
    ASSERT_TRUE(w->Modes().SwitchToFFT());
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    TFFTDISPLAY& d = *mode->Display();
    ASSERT_TRUE(d.LoadFile(kCurve));
    d.AssignQuickTrace(1);
    d.AssignQuickTrace(2);
    d.aCreateSummeExecute();
    ASSERT_GT(d.SumTrace().GetState(), 0);
    const std::vector<TTracePoint> sum(d.SumTrace().GetData(false).begin(),
                                       d.SumTrace().GetData(false).end());
    ASSERT_GT(sum.size(), 100u);

    // Without the EQ curve quick trace 3 is the sum, point for point, and saved to its file.
    ASSERT_NE(d.StQt[2], nullptr);
    ASSERT_FALSE(d.tbUseOnSum->Checked());
    d.StQt[2]->Click();
    TMemTrace* three = w->QuickTraces().Slot(1, 3).get();
    ASSERT_NE(three, nullptr);
    ASSERT_GT(three->GetState(), 0);
    const auto copied = three->GetData(false);
    ASSERT_EQ(copied.size(), sum.size());
    for (std::size_t i = 0; i < sum.size(); ++i)
        EXPECT_DOUBLE_EQ(copied[i].mag, sum[i].mag) << i;
    EXPECT_TRUE(fs::exists(three->GetInfo().FilePath.Get()));

    // With tbUseOnSum the copy is the sum times the EQ curve (a 6 dB peak at 1 kHz here), point
    // for point; the overwrite is asked first.
    TEQTrace* eq = PEQTrace();
    ASSERT_NE(eq, nullptr);
    eq->AddSection(1000.0, 6.0, 1.0);
    eq->Recalculate();
    d.tbUseOnSum->Click();
    ASSERT_TRUE(d.tbUseOnSum->Checked());
    {
        // Refused: quick trace 3 stays the plain sum.
        test::RecordedBoxes no{MessageAnswer::No};
        d.StQt[2]->Click();
        EXPECT_EQ(no.boxes.size(), 1u);
        EXPECT_DOUBLE_EQ(levelNear(w->QuickTraces().Slot(1, 3)->GetData(false), 1000.0),
                         levelNear(sum, 1000.0));
    }
    const std::size_t asked = boxes.boxes.size();
    d.StQt[2]->Click();
    EXPECT_EQ(boxes.boxes.size(), asked + 1);
    const auto corrected = w->QuickTraces().Slot(1, 3)->GetData(false);
    const auto eqCurve = eq->GetData(false);
    for (const double f : {200.0, 500.0, 1000.0, 2000.0, 5000.0}) {
        const double expected = levelNear(sum, f) * levelNear(eqCurve, f);
        EXPECT_NEAR(levelNear(corrected, f), expected, 1e-9 * expected) << f;
    }
    EXPECT_GT(levelNear(corrected, 1000.0), 1.5 * levelNear(sum, 1000.0));
    // The sum itself keeps its level.
    EXPECT_DOUBLE_EQ(levelNear(d.SumTrace().GetData(false), 1000.0), levelNear(sum, 1000.0));
}

TEST_F(TransferWindowLinksTest, MemoryTraceWidthItemsFollowTheSetting) {
    auto w = open();
    settle(*w);
    ASSERT_TRUE(w->Modes().SwitchToFFT());
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    TFFTDISPLAY& d = *mode->Display();
    ASSERT_NE(d.smMTW, nullptr);
    TTBCustomItem& menu = *d.smMTW;
    ASSERT_EQ(menu.Count(), 5);
    // Each item sets the width to its own value; the menu then checks only that item.
    const int widths[] = {1, 2, 3, 5, -1};
    for (int i = 0; i < 5; ++i) {
        menu.Items(i)->Click();
        EXPECT_EQ(GlobalSettings().Allgemein.MemTraceWidth, widths[i]);
        EXPECT_EQ(d.MemoryTrace().GetLineWidth(), widths[i]);
        menu.OnPopup(menu, false);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(menu.Items(k)->Checked(), k == i) << i << " " << k;
    }
    const bool labels = GlobalSettings().Anzeige.ShowTraceLabels;
    d.tbShowTraceLabels->Click();
    EXPECT_NE(GlobalSettings().Anzeige.ShowTraceLabels, labels);
    EXPECT_EQ(d.tbShowTraceLabels->Checked(), !labels);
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
