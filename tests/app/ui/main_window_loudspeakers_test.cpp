// The main window's side of the loudspeaker lists and of the last recent-file lists: Ctrl+P
// refills the analyser's list, the project actions follow the list, the sum is kept before a
// loudspeaker change, and the calibration and impedance-overlay lists reach their windows.

#include "core/mru_list.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/quick_trace_selection.h"
#include "traces/speaker_traces.h"
#include "traces/trace_environment.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

#include <QAction>
#include <QComboBox>
#include <QSpinBox>

namespace quorvel {
namespace {

const std::string kCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

using MainWindowLoudspeakersTest = test::MainWindowFixture;

// The analyser's own live modes (the main window's mode numbers differ).
constexpr std::int32_t kLiveFFT = 1;
constexpr std::int32_t kLiveTransfer = 2;

TRTA* OpenTransferAnalyser(TZORMAT& w) {
    w.ModeAction(kModeAnalyser)->trigger();
    TRTA* rta = nullptr;
    const auto active = [&] {
        rta = qobject_cast<TRTA*>(FindLiveAnalyser(w.LeftArea()));
        return rta && rta->AnalyserActive();
    };
    if (!test::waitFor(active)) return nullptr;
    if (LiveAnalyserMode(rta) != kLiveTransfer) rta->setMode(kLiveTransfer);
    return LiveAnalyserMode(rta) == kLiveTransfer ? rta : nullptr;
}

TEST_F(MainWindowLoudspeakersTest, CtrlPRefillsTheListAndTheProjectActionsFollowIt) {
    auto w = open();
    settle(*w);
    TPro& pro = w->Pro();
    pro.AddLS("Left", "");
    pro.AddLS("Right", "");
    pro.SetUseInQT(true);
    QAction* matrix = w->findChild<QAction*>(QStringLiteral("aQTMatrix"));
    ASSERT_NE(matrix, nullptr);
    TRTA* rta = OpenTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    QComboBox& box = *rta->Loudspeakers().cbLautsprecher;
    ASSERT_FALSE(box.isHidden());
    ASSERT_EQ(box.count(), 2);
    EXPECT_TRUE(matrix->isVisible());
    EXPECT_TRUE(matrix->isEnabled());
    EXPECT_TRUE(SpeakerListShown());

    // The overview gets a third loudspeaker; the list follows after Ctrl+P.
    int overviews = 0;
    w->runDialog = [&](QDialog&) {
        ++overviews;
        pro.AddLS("Centre", "");
        return 0;
    };
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(overviews, 1);
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(2), "Centre");

    // No list in the FFT mode; the overview of the project stays.
    ASSERT_TRUE(rta->setMode(kLiveFFT));
    EXPECT_FALSE(SpeakerListShown());
    EXPECT_TRUE(matrix->isVisible());
    EXPECT_TRUE(matrix->isEnabled());
    w->CloseCurrentMode();
    ASSERT_TRUE(waitFor([&] { return FindLiveAnalyser(w->LeftArea()) == nullptr; }));
    EXPECT_TRUE(matrix->isVisible());
    EXPECT_TRUE(matrix->isEnabled());
}

// A project of one loudspeaker has no list in the analyser; Ctrl+P still opens the overview,
// also while the level range box has the focus, and the second loudspeaker added there brings the
// list up.
TEST_F(MainWindowLoudspeakersTest, CtrlPOpensTheOverviewOfAOneLoudspeakerProject) {
    auto w = open();
    settle(*w);
    TPro& pro = w->Pro();
    pro.AddLS("Left", "");
    pro.SetUseInQT(true);
    TRTA* rta = OpenTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    QComboBox& box = *rta->Loudspeakers().cbLautsprecher;
    EXPECT_TRUE(box.isHidden());
    QAction* matrix = w->findChild<QAction*>(QStringLiteral("aQTMatrix"));
    ASSERT_NE(matrix, nullptr);
    EXPECT_TRUE(matrix->isVisible());
    EXPECT_TRUE(matrix->isEnabled());
    int overviews = 0;
    w->runDialog = [&](QDialog&) {
        ++overviews;
        pro.AddLS("Right", "");
        return 0;
    };
    // Ctrl+P with the level range box clicked into.
    QWidget* focus = rta->Toolbars().WertEdit;
    ASSERT_NE(focus, nullptr);
    QTest::mouseClick(focus, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == focus; }));
    QTest::keyClick(focus, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(overviews, 1);
    EXPECT_FALSE(box.isHidden());
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(1), "Right");
    EXPECT_TRUE(SpeakerListShown());
    w->CloseCurrentMode();
}

TEST_F(MainWindowLoudspeakersTest, TheSumIsKeptBeforeALoudspeakerChangeAndAFailureRefusesIt) {
    auto w = open();
    settle(*w);
    TPro& pro = w->Pro();
    const std::filesystem::path folder = dataDir() / "project";
    std::filesystem::create_directories(folder);
    pro.SetPath(folder.string());
    pro.AddLS("Left", "");
    pro.AddLS("Right", "");
    pro.SetUseInQT(true);
    pro.SetFileName(0, 1, kCurve);
    pro.SetFileName(0, 2, kCurve);
    pro.SetSumTraces(0, 0b11);
    pro.SetSumMode(0, 2);
    TRTA* rta = OpenTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    QComboBox& box = *rta->Loudspeakers().cbLautsprecher;
    ASSERT_EQ(CurrentSpeaker(), 0);

    // The analyser's sum of "Left" is the main window's to keep.
    ASSERT_EQ(CurrentMainTrace(), rta->Traces().SumTrace());
    ASSERT_NE(CurrentMainTrace()->GetState(), 0);
    // The sum cannot be written: the change is refused.
    pro.SetPath((dataDir() / "no such folder").string());
    box.setCurrentIndex(1);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(CurrentSpeaker(), 0);
    // It can: it is stored as the loudspeaker's sum file, then the change goes through.
    pro.SetPath(folder.string());
    box.setCurrentIndex(1);
    EXPECT_EQ(CurrentSpeaker(), 1);
    const std::filesystem::path sum = folder / "Summtrace_0.QLD";
    EXPECT_TRUE(std::filesystem::exists(sum));
    EXPECT_EQ(pro.GetSumFile(0), sum.string());
    // An empty sum that still names a sum mode has nothing to keep: no refusal.
    TMemTrace& empty = *rta->Traces().SumTrace();
    ASSERT_EQ(empty.GetState(), 0);
    empty.SetSumMode(2);
    box.setCurrentIndex(0);
    EXPECT_EQ(CurrentSpeaker(), 0);
    w->CloseCurrentMode();
}

TEST_F(MainWindowLoudspeakersTest, CalibrationAndImpedanceListsReachTheirWindows) {
    auto w = open();
    settle(*w);
    MainMruLists& lists = w->Startup().MruLists();
    for (TTBMRUList* l : {&lists.CALFFT, &lists.Calsmooth, &lists.MRUIMP})
        ASSERT_NE(w->RecentFilesMenu(*l), nullptr);

    // Impedance overlays: into the open analyser's overlay.
    lists.MRUIMP.Add(kCurve);
    TRTA* rta = OpenTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    Overlay().OverlayInfo.DataType = kDataEmpty;
    w->RecentFilesMenu(lists.MRUIMP)->Container().Items(0)->Click();
    EXPECT_EQ(Overlay().OverlayInfo.DataType, kDataSmoothed);
    EXPECT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    w->CloseCurrentMode();

    // Calibrations: loaded by the kind of the shown curve and switched on.
    ASSERT_TRUE(w->Modes().SwitchToFFT());
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    TFFTDISPLAY* display = mode->Display();
    ASSERT_NE(display, nullptr);
    display->LoadFile(kCurve); // a grid curve: the logarithmic kind
    ASSERT_TRUE(waitFor([&] { return display->CurveCount() > 0; }));
    ASSERT_FALSE(display->Calclick->Checked());
    lists.Calsmooth.SetItems({});
    lists.Calsmooth.Add(kCurve);
    w->RecentFilesMenu(lists.Calsmooth)->Container().Items(0)->Click();
    // The window's switch: the stored curve keeps the calibration it was stored with.
    EXPECT_TRUE(display->Calclick->Checked());
    EXPECT_EQ(display->Data().FFTMessInfo.Calibrated, 0);
    EXPECT_EQ(display->Data().CalMessInfo.DataType, 2);
    // The window's own loads go to the list of their kind.
    lists.Calsmooth.SetItems({});
    lists.CALFFT.SetItems({});
    ASSERT_TRUE(display->LoadLogCal(kCurve));
    EXPECT_EQ(lists.Calsmooth.Captions().size(), 1u);
    EXPECT_EQ(lists.CALFFT.Captions().size(), 0u);
    w->CloseCurrentMode();
}

} // namespace
} // namespace quorvel
