// The live analyser's menu items as a user clicks them on the virtual card: every item of its
// command table has a handler, and the phase steps, split presets, correction handle, live-add
// set-up and delay memories do what they are for.

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "live/live_rig.h"
#include "platform/ini.h"
#include "rta/rta_commands.h"
#include "rta/rta_engine.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/cursor_state.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <set>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kCommandsRate = 48000;

bool pumpCommands(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

struct CommandAnalyser {
    TempDir temp;
    OwnSets sets;
    TProgramTraces program;
    CardRig rig{kCommandsRate, device(), 4.0};
    std::unique_ptr<TRTA> w;

    static platform::VirtualDeviceSettings device() {
        platform::VirtualDeviceSettings s;
        s.room = platform::VirtualRoom::None;
        s.noiseDb = -60.0;
        return s;
    }
    CommandAnalyser() {
        std::string language;
        for (int n = 0; n < 1900; ++n)
            language += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(language);
        GlobalSettings().Quicktrace.Editname = false;
        const std::string ini = (temp / "ZORSettings140.ini").string();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", 2);
            f.WriteInteger("RTA", "TAV", 4);
        }
        rig.startFeeder();
        w = OpenRigAnalyser(rig, ini, kCommandsRate, RigTransferProgram(10), 1000, 700);
        w->Traces().traceFolder = (temp / "traces").string();
        std::filesystem::create_directories(temp / "traces");
    }
    ~CommandAnalyser() {
        w.reset();
        rig.stopFeeder();
        ProgramCursor().SelectedTrace = kSelectNone;
        ClearLanguageTexts();
    }
    TTBCustomItem& Item(const char* name) { return *w->Toolbars().Item(name); }
};

// Items that still do nothing when chosen; each one wired leaves this list.
const std::set<std::string> kWaiting{"LabDirect",
                                     "TM11",
                                     "TM21",
                                     "TM31",
                                     "TM41",
                                     "TM51",
                                     "mbTM6",
                                     "mbTM7",
                                     "mbTM8",
                                     "MainT1",
                                     "Overlay2",
                                     "Tracemanager",
                                     "MenuItem2",
                                     "tbTopShowValuesOf",
                                     "Fullsize1",
                                     "invert2",
                                     "aLinSkala",
                                     "QuickSet1",
                                     "tbFQScale",
                                     "Overlay",
                                     "FlipOverlay",
                                     "oc1",
                                     "OverlayLinie",
                                     "OGain",
                                     "asloaded1",
                                     "Liveoverdicke",
                                     "aFillTrace",
                                     "XCheck1",
                                     "peakTraceW1",
                                     "peakTraceW2",
                                     "peakTraceW4",
                                     "peakTraceW8",
                                     "tbPeakWlive",
                                     "aSetLowDB",
                                     "mmW100",
                                     "mmW200",
                                     "mmW400",
                                     "mmW800",
                                     "mmW1600",
                                     "mmW3200",
                                     "mmRunSingle",
                                     "mmRunSingleLive",
                                     "tbShowTraceLabels",
                                     "labQTMatrix",
                                     "SmoothCall",
                                     "UpDown1",
                                     "UpDown2"};

TEST(LiveAnalyserMenuItems, EveryClickableItemHasAHandler) {
    CommandAnalyser a;
    std::vector<std::string> missing, wired;
    for (const RTACommand& c : RTACommands()) {
        if (c.kind != RTAItemKind::Item && c.kind != RTAItemKind::Check &&
            c.kind != RTAItemKind::Radio)
            continue;
        const TTBCustomItem* item = a.w->Toolbars().Item(c.name);
        if (!item) {
            missing.push_back(std::string(c.name) + " (not built)");
            continue;
        }
        const TTBAction* action = item->Action();
        const bool handled = item->OnClick || (action && action->OnExecute);
        if (!handled && !kWaiting.contains(c.name)) missing.push_back(c.name);
        if (handled && kWaiting.contains(c.name)) wired.push_back(c.name);
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    EXPECT_TRUE(wired.empty()) << "wired now, off the waiting list: "
                               << ::testing::PrintToString(wired);
}

TEST(LiveAnalyserMenuItems, PhaseStepsSplitPresetsAndTheCorrectionHandle) {
    CommandAnalyser a;
    TRTAEngine& e = a.w->Engine();
    ASSERT_EQ(e.LiveMode(), kModeTransfer);
    std::int32_t& rotation = e.Cursor().phaseRotation;
    rotation = 0;
    // Up by 45 degrees a step, past 135 degrees to -180; down the other way.
    for (const auto& [item, expected] :
         std::vector<std::pair<const char*, int>>{{"tbPhaseUp", 1},
                                                  {"tbPhaseUp", 2},
                                                  {"tbPhaseUp", 3},
                                                  {"tbPhaseUp", -4},
                                                  {"tbPhaseDown", 4},
                                                  {"tbPhaseDown", 3}}) {
        a.Item(item).Click();
        EXPECT_EQ(rotation, expected) << item;
    }
    for (const auto& [item, fraction] : std::vector<std::pair<const char*, double>>{
             {"sdtop", 0.25}, {"sdbottom", 0.75}, {"sdcenter", 0.5}}) {
        a.Item(item).Click();
        EXPECT_EQ(e.SplitFraction(kModeTransfer), fraction) << item;
    }
    const bool shown = e.Settings().ShowCorrHandle;
    a.Item("tbShowCorrHandle").Click();
    EXPECT_NE(e.Settings().ShowCorrHandle, shown);
    EXPECT_EQ(a.Item("tbShowCorrHandle2").Checked(), !shown);
    a.Item("tbShowCorrHandle2").Click();
    EXPECT_EQ(e.Settings().ShowCorrHandle, shown);
    // Outside the plain phase view of the transfer mode the phase stays.
    ASSERT_TRUE(a.w->setMode(kModeFFT));
    const std::int32_t before = rotation;
    a.Item("tbPhaseUp").Click();
    EXPECT_EQ(rotation, before);
}

TEST(LiveAnalyserMenuItems, LiveAddSetupOpensTheLiveDelayDialog) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_EQ(w.LiveDelayDialog(), nullptr);
    a.Item("tbShowLiveAddSetup").Click();
    ASSERT_NE(w.LiveDelayDialog(), nullptr);
    EXPECT_TRUE(w.LiveDelayDialog()->isVisible());
}

TEST(LiveAnalyserMenuItems, SaveToDelayOpensTheDelayMemories) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(w.setMode(kModeImpulse));
    int opened = 0;
    QTimer escape;
    escape.setInterval(10);
    QObject::connect(&escape, &QTimer::timeout, [&escape] {
        QWidget* open = QApplication::activePopupWidget();
        if (!open && TTBModalHandler::Current()) open = TTBModalHandler::Current()->LoopWindow();
        if (!open) return;
        escape.stop();
        QTest::keyClick(open, Qt::Key_Escape);
    });
    TTBCustomItem& root = w.popDelay->Items();
    for (int i = 0; i < root.Count(); ++i)
        if (TTBCustomItem* item = root.Items(i); item->Name() == "popSTD")
            item->OnPopup = [&](TTBCustomItem&, bool) {
                ++opened;
                escape.start();
            };
    ASSERT_TRUE(a.Item("aSaveToDelay").Enabled());
    a.Item("aSaveToDelay").Click();
    EXPECT_EQ(opened, 1);
}

} // namespace
} // namespace quorvel::test
