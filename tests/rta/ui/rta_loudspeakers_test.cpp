// The live analyser's loudspeaker list on a project of three loudspeakers: which it offers, what
// choosing one loads, the refused change, and what latching stores into the project.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "live/live_analyser_data.h"
#include "platform/ini.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/quick_trace_selection.h"
#include "traces/quick_trace_set.h"
#include "traces/speaker_traces.h"
#include "traces/trace_environment.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <filesystem>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
// Counted in samples: at 48000 Hz, 137 samples are 137 * 1000 / 48000, about 2.854 ms. The card
// takes the value in milliseconds and the ini file takes it as the plain count, so both must come
// from this constant to agree.
constexpr std::int32_t kDeviceDelay = 137;

// The card's loop: the analyser's delay is set to it.
platform::VirtualDeviceSettings Device() {
    platform::VirtualDeviceSettings card;
    card.delayMs = kDeviceDelay * 1000.0 / kRate;
    card.room = platform::VirtualRoom::None;
    return card;
}

// Writes a one-level grid curve, or a short time signal (a magnitude-only curve).
std::string WriteTrace(const std::filesystem::path& file, double magnitude, bool timeSignal) {
    // Returns the path as a string so that a call can be passed straight to SetFileName or
    // compared with what the project stores. A failed save is reported with EXPECT because the
    // ASSERT macros cannot be used in a function that returns a value.
    TMessInfo header;
    header.SampleRate = kRate;
    header.RefLevel = 1.0;
    header.ZeroRef = 1.0;
    TMemTrace t(1);
    if (timeSignal) {
        header.DataType = kDataTimeSignal;
        header.Count = 512;
        const std::vector<double> samples(512, magnitude);
        t.SetCurve(header, std::span<const double>(samples), true);
    } else {
        header.DataType = kDataSmoothed;
        auto grid = TraceGrid310(kRate);
        for (auto& p : grid)
            p.mag = magnitude;
        t.SetCurve(header, std::span<const TTracePoint>(grid));
    }
    EXPECT_EQ(t.SaveToFile(file.string(), false), 0);
    return file.string();
}

// The main window's part: the quick-trace sets, the project and the sum question.
struct Rig {
    // Members are destroyed in reverse order, so the folder declared first outlives the project,
    // the card and the window that work with files in it.
    TempDir temp;
    OwnSets sets;
    TPro project;
    int sumQuestions = 0;
    bool sumAnswer = true;
    std::vector<bool> listReports;
    CardRig rig{kRate, Device(), 4.0};
    std::unique_ptr<TRTA> w;

    // Everything process-wide (language, settings, project, hooks) is put in place before the
    // window is opened at the end, because the tests check what the list has loaded right after
    // construction. `selected` is an index into the project, with -1 for no remembered
    // loudspeaker.
    explicit Rig(bool useInQT = true, std::int32_t selected = -1) {
        std::string language;
        // Builds the lines T0 to T1899, so each text number has its own non-empty text.
        for (int n = 0; n < 1900; ++n)
            language += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(language);
        GlobalSettings().Quicktrace.Editname = false;
        GlobalSettings().SumTrace.KillOnSum = false;
        GlobalSettings().Project.selectedLS = selected;
        GlobalSettings().Einstellung.IsFastPC = true;
        // Three loudspeakers, the second without a name. "Left" keeps curves 1 and 3, a time
        // signal as 2 and a sum of 1 and 3; "Right" keeps curve 4.
        std::filesystem::create_directories(temp / "project");
        project.SetPath((temp / "project").string());
        // The order of the calls fixes the indices used below: "Left" is 0, the unnamed one 1 and
        // "Right" 2.
        project.AddLS("Left", "left memo");
        project.AddLS("", "");
        project.AddLS("Right", "right memo");
        project.SetUseInQT(useInQT);
        // The loudspeaker index counts from 0 but the trace number counts from 1.
        project.SetFileName(0, 1, WriteTrace(temp / "l1.qld", 0.5, false));
        project.SetFileName(0, 2, WriteTrace(temp / "l2.qld", 0.3, true));
        project.SetFileName(0, 3, WriteTrace(temp / "l3.qld", 2.0, false));
        // Bit n-1 stands for trace n, so 0b101 is traces 1 and 3.
        project.SetSumTraces(0, 0b101);
        project.SetSumMode(0, 2);
        project.SetFileName(2, 4, WriteTrace(temp / "r4.qld", 1.0, false));
        SetProgramProject(&project);
        CurrentSpeaker() = -1;
        ProjectChanged() = 0;
        // Stands in for the question to the user: it counts the calls and answers with sumAnswer,
        // which a test can change at any time. The hooks capture this, so the destructor has to
        // remove them.
        SpeakerHooks().saveSumTraceBeforeClear = [this] {
            ++sumQuestions;
            return sumAnswer;
        };
        SpeakerHooks().listShown = [this](bool shown) { listReports.push_back(shown); };
        const std::string ini = (temp / "ZORSettings140.ini").string();
        {
            // The inner scope ends the IniFile's life before the analyser is opened on the same
            // path.
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", kModeTransfer);
            f.WriteInteger("RTA", "TAV", 16);
            f.WriteInteger("RTA", "Delay", kDeviceDelay);
        }
        rig.startFeeder();
        w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(10), 1000, 700);
        w->Traces().traceFolder = (temp / "traces").string();
        std::filesystem::create_directories(temp / "traces");
    }
    ~Rig() {
        // The window goes first, while the feeder, the hooks and the project it was opened with
        // still exist. The globals are then put back so that the next Rig does not inherit them;
        // the project pointer must be cleared here because the project member dies right after
        // this body.
        w.reset();
        rig.stopFeeder();
        SpeakerHooks() = {};
        SetProgramProject(nullptr);
        CurrentSpeaker() = -1;
        RTAMessInfo().Delay = 0;
        ProgramCursor().SelectedTrace = kSelectNone;
    }
    QComboBox& combo() { return *w->Loudspeakers().cbLautsprecher; }
    TMemTrace& trace(int n) { return *sets.traces[0][n - 1]; }
    // Bit n-1 is set when trace n holds something: traces 1 and 3 give 0b101, trace 4 alone gives
    // 0b1000.
    std::uint32_t loadedMask() {
        std::uint32_t m = 0;
        for (int n = 1; n <= 8; ++n)
            m |= trace(n).GetState() != 0 ? 1u << (n - 1) : 0u;
        return m;
    }
};

TEST(LiveAnalyserLoudspeakers, TheListOffersNamedLoudspeakersAndLoadsTheChosenOnesTraces) {
    Rig r;
    QComboBox& box = r.combo();
    ASSERT_FALSE(box.isHidden());
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(0), "Left");
    EXPECT_EQ(box.itemText(1), "Right");
    // The entry's data holds the project index, which differs from its row once a nameless
    // loudspeaker is left out: row 1 is loudspeaker 2.
    EXPECT_EQ(box.itemData(1).toInt(), 2);
    ASSERT_FALSE(r.listReports.empty());
    EXPECT_TRUE(r.listReports.back());
    // The first loudspeaker: curves 1 and 3; the time signal is not loaded; the sum of 1 and 3.
    EXPECT_EQ(CurrentSpeaker(), 0);
    EXPECT_EQ(r.loadedMask(), 0b101u);
    EXPECT_EQ(r.trace(3).GetData(false)[100].mag, 2.0);
    // The initialiser names three flags and the other five default to false, so just traces 1 and
    // 3 take part in the sum.
    EXPECT_EQ(r.sets.flags[0], (std::array<bool, 8>{true, false, true}));
    EXPECT_EQ(r.sets.sums[0]->GetSumMode(), 2);
    EXPECT_NE(r.sets.sums[0]->GetState(), 0);
    EXPECT_EQ(box.toolTip(), "left memo");
    EXPECT_EQ(r.sumQuestions, 0); // nothing to keep before the first loudspeaker

    box.setCurrentIndex(1);
    EXPECT_EQ(r.sumQuestions, 1);
    EXPECT_EQ(CurrentSpeaker(), 2);
    EXPECT_EQ(r.loadedMask(), 0b1000u);
    EXPECT_EQ(r.sets.flags[0], (std::array<bool, 8>{}));
    EXPECT_EQ(r.sets.sums[0]->GetState(), 0);
    EXPECT_EQ(box.toolTip(), "right memo");
    // The loudspeaker left keeps its own sum: the rebuild for the new one is not stored under it.
    EXPECT_EQ(r.project.GetSumTraces(0), 0b101);
    EXPECT_EQ(r.project.GetSumMode(0), 2);

    // Back again: its sum as it was.
    box.setCurrentIndex(0);
    EXPECT_EQ(r.loadedMask(), 0b101u);
    EXPECT_EQ(r.sets.flags[0], (std::array<bool, 8>{true, false, true}));
    EXPECT_NE(r.sets.sums[0]->GetState(), 0);

    // The live FFT mode has no list.
    ASSERT_TRUE(r.w->setMode(kModeFFT));
    EXPECT_TRUE(box.isHidden());
    EXPECT_EQ(CurrentSpeaker(), -1);
    EXPECT_FALSE(r.listReports.back());
    // Left in the list when the mode changed: it is the one chosen next time.
    EXPECT_EQ(GlobalSettings().Project.selectedLS, 0);
}

TEST(LiveAnalyserLoudspeakers, ARefusedSumSaveKeepsTheLoudspeaker) {
    Rig r;
    QComboBox& box = r.combo();
    ASSERT_EQ(CurrentSpeaker(), 0);
    r.sumAnswer = false;
    box.setCurrentIndex(1);
    // Exactly one question: putting the box back to the old entry must not ask a second time.
    EXPECT_EQ(r.sumQuestions, 1);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(CurrentSpeaker(), 0);
    EXPECT_EQ(r.loadedMask(), 0b101u);
    // Typed letters do not pick an entry either.
    QTest::keyClick(&box, Qt::Key_R);
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST(LiveAnalyserLoudspeakers, TheRememberedLoudspeakerAndAProjectNotKeptPerLoudspeaker) {
    {
        // The 2 is the project index, not the row; "Right" sits in row 1.
        Rig r(true, 2);
        EXPECT_EQ(CurrentSpeaker(), 2);
        EXPECT_EQ(r.combo().currentText(), "Right");
        EXPECT_EQ(r.loadedMask(), 0b1000u);
    }
    Rig off(false);
    EXPECT_TRUE(off.combo().isHidden());
    EXPECT_EQ(CurrentSpeaker(), -1);
    // The project still has its file names for both loudspeakers, yet none of them is loaded.
    EXPECT_EQ(off.loadedMask(), 0u);
}

TEST(LiveAnalyserLoudspeakers, ALatchAndAProjectFileGoIntoTheProjectUnderTheLoudspeaker) {
    Rig r;
    ASSERT_EQ(CurrentSpeaker(), 0);
    // The size is tested first so that index 200 is valid; a count above zero there means measured
    // data has arrived to be latched.
    const auto ready = [&] {
        const auto points = r.w->TransferPoints();
        return points.size() > 200 && points[200].freq > 0.0 && points[200].count > 0;
    };
    ASSERT_TRUE(test::ServeUntil(ready, 120s));
    // Cleared so that the bit checked below can only come from the latch.
    ProjectChanged() = 0;
    r.w->Toolbars().Item("MB5")->Click();
    ASSERT_EQ(r.trace(5).GetState(), 1);
    // The name is built from the loudspeaker's index, 0, and the trace number, 5.
    const std::filesystem::path stored = r.temp / "project" / "LS0POS5.QLD";
    EXPECT_TRUE(std::filesystem::exists(stored));
    EXPECT_EQ(r.project.GetFileName(0, 5), stored.string());
    EXPECT_EQ(ProjectChanged() & 1u, 1u);
    // Loudspeaker 2 has no entry for trace 5, so the latch was stored under the current one alone.
    EXPECT_EQ(r.project.GetFileName(2, 5), "");

    // A CSV curve imported from trace 7's menu goes the same way.
    const std::string csv = (r.temp / "curve.csv").string();
    test::writeFile(csv, "100,0,0\r\n1000,-6,0\r\n");
    TraceUi& ui = GetTraceUi();
    // The dialog lambda refers to local variables, so the copy is put back straight after the
    // click, before an ASSERT can leave the test.
    const TraceUi before = ui;
    ui.OpenDialog = [&](const FileDialogRequest&) { return std::optional<std::string>(csv); };
    ProjectChanged() = 0;
    // Must come before the click: the import item is clicked without a trace number, and this call
    // is where 7 is given.
    r.w->Traces().PrepareButtonMenu(7);
    r.w->Toolbars().Item("aImportCSV")->Click();
    ui = before;
    ASSERT_EQ(r.trace(7).GetState(), 1);
    EXPECT_EQ(r.trace(7).GetDisplayName(false), "curve");
    const std::filesystem::path imported = r.temp / "project" / "LS0POS7.QLD";
    EXPECT_TRUE(std::filesystem::exists(imported));
    EXPECT_EQ(r.project.GetFileName(0, 7), imported.string());
    EXPECT_EQ(ProjectChanged() & 1u, 1u);

    // A trace file picked from the project for trace 6.
    const std::string file = WriteTrace(r.temp / "picked.qld", 0.75, false);
    ASSERT_TRUE(LiveAnalyserLoadTraceIntoProject(r.w.get(), 6, file));
    EXPECT_EQ(r.trace(6).GetData(false)[100].mag, 0.75);
    // Here the project keeps the picked file's own path, unlike the latch and the import, which
    // are stored as LS0POS files in the project folder.
    EXPECT_EQ(r.project.GetFileName(0, 6), file);
}

TEST(LiveAnalyserOverlayLists, AnImpedanceOverlayGoesToItsOwnRecentList) {
    Rig r(false);
    const std::string file = WriteTrace(r.temp / "imp.qld", 1.0, false);
    std::vector<std::pair<RecentFileList, std::string>> added;
    const TraceUi saved = GetTraceUi();
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return file;
    };
    GetTraceUi().AddRecentFile = [&](RecentFileList list, const std::string& path) {
        added.emplace_back(list, path);
    };
    ASSERT_TRUE(r.w->DisplayOptions().Load1Click());
    // The vector comparison also fixes the order: the overlay list first, then the FFT list.
    EXPECT_EQ(added, (std::vector<std::pair<RecentFileList, std::string>>{
                         {RecentFileList::OverlayFiles, file}, {RecentFileList::FFTFiles, file}}));
    added.clear();
    ASSERT_TRUE(r.w->setMode(kModeImpedance));
    // Waits for the engine itself to report the impedance mode, so the second load does not run
    // while the earlier mode is still active.
    ASSERT_TRUE(
        test::ServeUntil([&] { return r.w->Engine().RunningMode() == kModeImpedance; }, 30s));
    ASSERT_TRUE(r.w->DisplayOptions().Load1Click());
    // A single entry shows that neither the overlay list nor the FFT list receives the file in
    // impedance mode.
    EXPECT_EQ(added, (std::vector<std::pair<RecentFileList, std::string>>{
                         {RecentFileList::MRUIMP, file}}));
    GetTraceUi() = saved;
}

} // namespace
} // namespace quorvel::test
