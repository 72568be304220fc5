// The live analyser's menu items as a user clicks them on the virtual card: every item of its
// command table has a handler, and the phase steps, split presets, correction handle, live-add
// set-up and delay memories, the cursor targets, drawing switches, overlay, peak-hold and
// spectrogram items do what they are for.

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "dsp/phase_compensation.h"
#include "dsp/trace_analyser.h"
#include "graphics/info_header.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/qt_text_renderer.h"
#include "live/live_rig.h"
#include "platform/ini.h"
#include "platform/sync/mutex.h"
#include "rta/rta_commands.h"
#include "rta/rta_engine.h"
#include "rta/rta_layout.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "rta/ui/through_menu.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/cursor_state.h"
#include "traces/graph_params.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/speaker_traces.h"
#include "traces/trace_environment.h"
#include "traces/trace_grid.h"
#include "traces/trace_slots.h"
#include "traces/ui/trace_manager.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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

// Waits for the next drawing of the analyser's background.
bool backgroundRedrawn(const TRTA& w) {
    const auto before = w.BackgroundsDrawn();
    return pumpCommands([&] { return w.BackgroundsDrawn() > before; }, 20s);
}

// Runs `action` and waits for a drawing of the background that follows it.
bool drawnAfter(const TRTA& w, const std::function<void()>& action) {
    const auto before = w.BackgroundsDrawn();
    action();
    return pumpCommands([&] { return w.BackgroundsDrawn() > before; }, 20s);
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
        for (int n = 0; n < 3000; ++n)
            language += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(language);
        GlobalSettings().Quicktrace.Editname = false;
        noOverlay();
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
        noOverlay();
        ClearLanguageTexts();
    }
    // The overlay is program-wide: each test starts without one, switched off, whatever the
    // test before it left.
    static void noOverlay() {
        GlobalSettings().Anzeige.OverlayAn = false;
        Overlay().OverlayInfo.DataType = kDataEmpty;
        Overlay().OverlayInfo.Shown = 0;
    }
    TTBCustomItem& Item(const char* name) { return *w->Toolbars().Item(name); }
};

TEST(LiveAnalyserMenuItems, EveryClickableItemHasAHandler) {
    CommandAnalyser a;
    std::vector<std::string> missing;
    for (const RTACommand& c : RTACommands()) {
        if (c.kind != RTAItemKind::Item && c.kind != RTAItemKind::Check &&
            c.kind != RTAItemKind::Radio)
            continue;
        const TTBCustomItem* item = a.w->Toolbars().Item(c.name);
        if (!item) {
            missing.push_back(std::string(c.name) + " (not built)");
            continue;
        }
        // The delay steps are arrow buttons placed on the toolbar: the buttons are the handlers.
        if (dynamic_cast<const TTBControlItem*>(item)) continue;
        const TTBAction* action = item->Action();
        if (!item->OnClick && !(action && action->OnExecute)) missing.push_back(c.name);
    }
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST(LiveAnalyserMenuItems, PhaseStepsSplitPresetsAndTheCorrectionHandle) {
    CommandAnalyser a;
    // The split positions have a caption of their own beside the band scale.
    EXPECT_EQ(a.Item("tbSubFQScale").Caption(), "T1130");
    EXPECT_EQ(a.Item("tbSubLiveScale").Caption(), "T2960");
    TRTAEngine& e = a.w->Engine();
    ASSERT_EQ(e.LiveMode(), kModeTransfer);
    std::int32_t& rotation = e.Cursor().phaseRotation;
    rotation = 0;
    ASSERT_NE(a.w->InfoHeader(), nullptr);
    const TInfoHeader& header = *a.w->InfoHeader();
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
        // The header's right column says by how much the phase is turned, once the window has
        // redrawn.
        const std::string said = "T1062: " + std::to_string(expected * 45) + "\xC2\xB0";
        EXPECT_TRUE(pumpCommands([&] { return header.RightMiddleText() == said; }, 20s))
            << item << ": " << header.RightMiddleText();
    }
    // A group-delay display has no phase to turn: its menu offers the steps disabled, and the
    // plain phase display offers them again.
    TTBCustomItem& phaseMenu = a.Item("LabPhase");
    ASSERT_TRUE(phaseMenu.OnPopup);
    for (const auto& [display, enabled] : std::vector<std::pair<const char*, bool>>{
             {"gd3", false}, {"gd9", false}, {"Normal1", true}}) {
        a.Item(display).Click();
        phaseMenu.OnPopup(phaseMenu, false);
        EXPECT_TRUE(a.Item(display).Checked()) << display;
        EXPECT_EQ(a.Item("tbPhaseUp").Enabled(), enabled) << display;
        EXPECT_EQ(a.Item("tbPhaseDown").Enabled(), enabled) << display;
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
    // Only the transfer mode's phase display is turned: the header says nothing of it here.
    EXPECT_TRUE(pumpCommands([&] { return header.RightMiddleText().empty(); }, 20s))
        << header.RightMiddleText();
}

// The strip below the graph: ten, fifteen or thirty bands or plain frequencies, each choice
// undone by clicking it again; the mode's own scale after a mode switch; and the strip's labels
// placed on the linear frequency axis when the graph has one.
TEST(LiveAnalyserMenuItems, StripScaleChoicesAndTheLinearAxis) {
    InstallQtBitmapTextRenderer(); // the labels are written as the program's start has it
    TempDir scheme;
    TZORGUI gui((scheme / "scheme.ini").string());
    gui.LoadDefaults(); // a new user's colours, and the strips' brushes made from them
    ZORGUI = &gui;
    CreateSharedGdipObjects(gui, "DejaVu Sans");
    struct Free {
        ~Free() {
            FreeSharedGdipObjects();
            ZORGUI = nullptr;
        }
    } free;
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(w.setMode(kModeFFT));
    const auto redrawn = [&] { return backgroundRedrawn(w); };
    const auto strip = [&] {
        w.pbSU->Invalidate();
        return w.pbSU->grab().toImage();
    };
    ASSERT_TRUE(redrawn());
    const QImage frequencies = strip();
    EXPECT_EQ(w.StripScale(), 3);
    const char* const items[] = {"tbFQBand10", "tbFQBand15", "tbFQBand30", "tbFQScale"};
    std::vector<QImage> shown;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(items[k]);
        EXPECT_EQ(a.Item(items[k]).Parent(), &a.Item("tbSubFQScale"));
        a.Item(items[k]).Click();
        EXPECT_EQ(w.StripScale(), k);
        for (const char* other : items)
            EXPECT_EQ(a.Item(other).Checked(), other == items[k]) << other;
        ASSERT_TRUE(redrawn());
        shown.push_back(strip());
    }
    // Each band set labels the strip its own way; plain frequencies as before.
    EXPECT_NE(shown[0], frequencies);
    EXPECT_NE(shown[1], shown[0]);
    EXPECT_NE(shown[2], shown[1]);
    EXPECT_EQ(shown[3], frequencies);
    // The checked choice clicked again: the mode's own scale, nothing checked.
    a.Item("tbFQBand15").Click();
    a.Item("tbFQBand15").Click();
    EXPECT_EQ(w.StripScale(), 3);
    for (const char* other : items)
        EXPECT_FALSE(a.Item(other).Checked()) << other;
    // A band mode shows its own bands; plain frequencies on demand, and its bands again.
    ASSERT_TRUE(w.setMode(kModeRta32));
    EXPECT_EQ(w.StripScale(), 2);
    a.Item("tbFQScale").Click();
    EXPECT_EQ(w.StripScale(), 3);
    a.Item("tbFQScale").Click();
    EXPECT_EQ(w.StripScale(), 2);
    EXPECT_FALSE(a.Item("tbFQScale").Checked());
    // A choice lasts until the mode changes.
    a.Item("tbFQBand10").Click();
    ASSERT_TRUE(w.setMode(kModeTransfer));
    EXPECT_EQ(w.StripScale(), 3);
    EXPECT_FALSE(a.Item("tbFQBand10").Checked());

    // The linear axis of the transfer mode: the strip's labels move with the grid.
    ASSERT_TRUE(redrawn());
    const QImage logarithmic = strip();
    a.Item("aLinSkala").Click();
    ASSERT_TRUE(w.IsLogAxis() == false);
    ASSERT_TRUE(redrawn());
    EXPECT_NE(strip(), logarithmic);
    a.Item("aLinSkala").Click();
    ASSERT_TRUE(redrawn());
    EXPECT_EQ(strip(), logarithmic);
}

// The transfer mode comes back from the other modes with the phase or group-delay display the
// user chose in it.
TEST(LiveAnalyserMenuItems, TransferModeKeepsItsPhaseDisplay) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_EQ(w.Engine().LiveMode(), kModeTransfer);
    TTBCustomItem& phaseMenu = a.Item("LabPhase");
    const auto shown = [&](const char* display) {
        phaseMenu.OnPopup(phaseMenu, false);
        return a.Item(display).Checked();
    };
    for (const char* display : {"gd2", "Normal1", "gd9"}) {
        a.Item(display).Click();
        ASSERT_TRUE(shown(display)) << display;
        for (QAction* other : {w.aFFT, w.aImpedance, w.rta10, w.aMixedMode}) {
            other->trigger();
            ASSERT_NE(w.Engine().LiveMode(), kModeTransfer) << display;
            w.aTransfer->trigger();
            ASSERT_EQ(w.Engine().LiveMode(), kModeTransfer) << display;
            EXPECT_TRUE(shown(display)) << display << " after " << other->text().toStdString();
        }
    }
}

// The transfer mode starts with the cursor readout shown, however the C key left it elsewhere.
TEST(LiveAnalyserMenuItems, TransferModeStartsWithTheCursorReadout) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    const RTACursor& c = w.Engine().Cursor();
    EXPECT_TRUE(c.infoShown);
    w.aFFT->trigger();
    ASSERT_EQ(w.Engine().LiveMode(), kModeFFT);
    ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == kModeFFT; }));
    if (c.infoShown) QTest::keyClick(&w, Qt::Key_C);
    ASSERT_FALSE(c.infoShown);
    w.aTransfer->trigger();
    ASSERT_EQ(w.Engine().LiveMode(), kModeTransfer);
    EXPECT_TRUE(c.infoShown);
}

// The delay suggestion's item names the band it will search: the shown frequency range, as the
// Delay menu and the added traces' menu open.
TEST(LiveAnalyserMenuItems, DelaySuggestionItemNamesItsBand) {
    CommandAnalyser a;
    RTASettings& s = a.w->Engine().Settings();
    for (const auto& [menu, low, high, caption] :
         std::vector<std::tuple<const char*, double, double, std::string>>{
             {"LiveDelay", 40.0, 16000.0, "T1366 (40.0Hz T1371 16.0kHz)"},
             {"tbAddTraces", 200.0, 5000.0, "T1366 (200Hz T1371 5.00kHz)"}}) {
        s.FreqLow = low;
        s.FreqHigh = high;
        TTBCustomItem& m = a.Item(menu);
        ASSERT_TRUE(m.OnPopup) << menu;
        m.OnPopup(m, false);
        EXPECT_EQ(a.Item("tbCalcDelay").Caption(), caption) << menu;
    }
}

// With the delta readout on, the suggestion searches the band the two cursors mark, as the band
// painted between them: up to the reference frequency, or to the cursor's mirror about it; the
// display range again when the band is 5 Hz or narrower, or the delta readout goes off.
TEST(LiveAnalyserMenuItems, DelaySuggestionSearchesTheDeltaBand) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(pumpCommands([&] {
        std::array<TLiveTransferLine, kLiveLines> lines;
        return w.Engine().CopyLines(lines, 100) && lines[1].freq > 0.0 &&
               w.FrequencyAxis().scale > 0.0;
    }));
    const std::int32_t placement = GlobalSettings().Anzeige.CUINFMODE;
    ProgramCursor().SelectedTrace = 0;
    const int y = w.malen->height() / 4;
    const auto clickAt = [&](double f) {
        QTest::mouseClick(w.malen, Qt::LeftButton, {}, QPoint(w.FrequencyAxis().X(f), y));
        return ProgramCursor().CursorRecord.Frequency;
    };
    const auto caption = [&] {
        TTBCustomItem& m = a.Item("LiveDelay");
        m.OnPopup(m, false);
        return a.Item("tbCalcDelay").Caption();
    };
    const auto named = [](double low, double high) { return DelaySuggestionCaption(low, high); };
    const RTASettings& s = w.Engine().Settings();
    const std::string display = named(s.FreqLow, s.FreqHigh);
    EXPECT_EQ(caption(), display);

    const double reference = clickAt(2000.0);
    ASSERT_NEAR(reference, 2000.0, 100.0);
    QTest::keyClick(&w, Qt::Key_D);
    ASSERT_TRUE(w.Engine().Cursor().delta);
    ASSERT_EQ(w.Readouts().DeltaReference(), reference);
    const double cursor = clickAt(500.0);
    ASSERT_NEAR(cursor, 500.0, 30.0);
    GlobalSettings().Anzeige.CUINFMODE = 1;
    EXPECT_EQ(caption(), named(cursor, reference));
    GlobalSettings().Anzeige.CUINFMODE = 2;
    EXPECT_EQ(caption(), named(cursor, reference * reference / cursor));
    // A band of a few hertz is no band to search.
    GlobalSettings().Anzeige.CUINFMODE = 1;
    ProgramCursor().CursorRecord.Frequency = reference + 4.0;
    EXPECT_EQ(caption(), display);
    ProgramCursor().CursorRecord.Frequency = cursor;
    QTest::keyClick(&w, Qt::Key_D);
    EXPECT_EQ(caption(), display);
    GlobalSettings().Anzeige.CUINFMODE = placement;
}

// A loaded overlay and a switched-on microphone correction are named at the graph's top left,
// each on a line of its own ("OVL: ..." above "MIC: ...").
TEST(LiveAnalyserMenuItems, OverlayAndMicrophoneNamesOverTheGraph) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    const auto redrawn = [&] { return backgroundRedrawn(w); };
    const int line = QFontMetrics(w.font()).height();
    // How many pixels of a label line at the top left changed since `before`.
    const auto changed = [&](const QImage& before, int row) {
        const QImage now = w.BackgroundBitmap();
        int n = 0;
        for (int y = row * line; y < (row + 1) * line - 1 && y < now.height(); ++y)
            for (int x = 5; x < 160; ++x)
                n += now.pixel(x, y) != before.pixel(x, y);
        return n;
    };
    a.Item("Overlay").SetChecked(false);
    GlobalSettings().Anzeige.OverlayAn = false;
    ASSERT_TRUE(redrawn());
    const QImage plain = w.BackgroundBitmap();

    // An overlay at -3 dB from 20 Hz to 20 kHz: drawn in the upper pane's middle, named above.
    TMessInfo header = w.Engine().Data().MessInfo();
    header.DataType = kDataSmoothed;
    header.RefLevel = 1.0;
    std::vector<TTracePoint> curve;
    for (double f = 20.0; f < 20000.0; f *= 1.1)
        curve.push_back({f, 0.7, 0.0});
    curve.push_back({static_cast<double>(kCommandsRate), 0.0, 0.0});
    const std::string file = (a.temp / "speaker.QLD").string();
    ASSERT_TRUE(SaveTraceFile(file, header, curve));
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return file;
    };
    a.Item("LoadOverlay").Click();
    GetTraceUi().OpenDialog = nullptr;
    ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    ASSERT_TRUE(redrawn());
    EXPECT_GT(changed(plain, 0), 20);
    const QImage withOverlay = w.BackgroundBitmap();

    // The microphone correction switched on: its name on the next line.
    MicCorrectionState& mic = MicCorrection();
    const TMessInfo kept = mic.MicCalInfo;
    mic.MicCalInfo = header;
    mic.MicCalInfo.SampleRate = kCommandsRate;
    mic.MicCalInfo.FilePath.Set((a.temp / "microphone.QLD").string());
    mic.MicCalInfo.Shown = 0;
    a.Item("MicCorr").Click();
    ASSERT_TRUE(a.Item("MicCorr").Checked());
    ASSERT_TRUE(redrawn());
    EXPECT_GT(changed(withOverlay, 1), 20);
    a.Item("MicCorr").Click();
    mic.MicCalInfo = kept;
    // The overlay hidden: no name either.
    a.Item("Overlay").Click();
    ASSERT_FALSE(GlobalSettings().Anzeige.OverlayAn);
    ASSERT_TRUE(redrawn());
    EXPECT_EQ(changed(plain, 0), 0);
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// A curve file for the overlay: `level` (linear) from 20 Hz to 20 kHz, with a narrow dip of
// `dip` (linear factor) about 1 kHz; `dataType` a level curve or an impedance curve in ohms.
std::string overlayFile(CommandAnalyser& a, const std::string& name, double level,
                        std::int32_t dataType, double dip = 1.0, bool inverted = false) {
    TMessInfo header = a.w->Engine().Data().MessInfo();
    header.DataType = dataType;
    header.Inverted = inverted ? 1 : 0;
    header.RefLevel = 1.0;
    header.ZeroRef = 1.0;
    std::vector<TTracePoint> curve;
    for (double f = 20.0; f < 20000.0; f *= 1.02)
        curve.push_back({f, std::abs(f / 1000.0 - 1.0) < 0.03 ? level * dip : level, 0.0});
    curve.push_back({static_cast<double>(kCommandsRate), 0.0, 0.0});
    const std::string file = (a.temp / name).string();
    EXPECT_TRUE(SaveTraceFile(file, header, curve));
    return file;
}

// A band list for the overlay: 0 dB from 20 Hz to 20 kHz, fully coherent below `coherentBelow`
// and without coherence above.
std::string bandListFile(CommandAnalyser& a, const std::string& name, double coherentBelow) {
    TMessInfo header = a.w->Engine().Data().MessInfo();
    header.DataType = kDataBandList;
    header.ZeroRef = 1.0;
    // Coherence, full ring, count, frequency, magnitude, phase.
    std::vector<TTransferPoint> bands;
    for (double f = 20.0; f < 20000.0; f *= 1.03)
        bands.push_back({f < coherentBelow ? 0.99 : 0.0, 1, 16, f, 1.0, 0.0});
    bands.push_back({0.0, 0, 0, static_cast<double>(kCommandsRate), -200.0, 0.0});
    const std::string file = (a.temp / name).string();
    EXPECT_TRUE(SaveBandList(file, header, bands, static_cast<int>(bands.size()) - 1));
    return file;
}

// Loads `file` as the overlay by the menu item, through the file dialog.
void loadOverlayByMenu(CommandAnalyser& a, const std::string& file) {
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return file;
    };
    a.Item("LoadOverlay").Click();
    GetTraceUi().OpenDialog = nullptr;
}

// A freshly loaded overlay is drawn with the smoothing its file holds, and the overlay's smoothing
// menu ticks it, whatever smoothing was chosen for the overlay shown before.
TEST(LiveAnalyserMenuItems, AFreshOverlayTakesTheSmoothingItsFileHolds) {
    CommandAnalyser a;
    const bool shown = GlobalSettings().Anzeige.OverlayAn;
    const auto file = [&](const std::string& name, std::int32_t smoothing) {
        TMessInfo header = a.w->Engine().Data().MessInfo();
        header.DataType = kDataSmoothed;
        header.RefLevel = 1.0;
        header.ZeroRef = 1.0;
        header.Smoothing = smoothing;
        std::vector<TTracePoint> curve;
        for (double f = 20.0; f < 20000.0; f *= 1.02)
            curve.push_back({f, 0.5, 0.0});
        curve.push_back({static_cast<double>(kCommandsRate), 0.0, 0.0});
        const std::string path = (a.temp / name).string();
        EXPECT_TRUE(SaveTraceFile(path, header, curve));
        return path;
    };
    const struct {
        const char* name;
        std::int32_t stored;
    } rows[] = {{"plain.QLD", 0}, {"smoothed.QLD", 2}};
    const char* const items[] = {"s01", "s11", "s21", "s31", "s41", "s51"};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        a.Item("s31").Click(); // a smoothing chosen for the overlay shown before
        ASSERT_EQ(a.w->DisplayOptions().Smoothing().smoothing, 3);
        loadOverlayByMenu(a, file(r.name, r.stored));
        ASSERT_EQ(Overlay().OverlayInfo.Smoothing, r.stored);
        EXPECT_EQ(a.w->DisplayOptions().Smoothing().smoothing, r.stored);
        TTBCustomItem& menu = a.Item("smooth1");
        if (menu.OnPopup) menu.OnPopup(menu, false);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(a.Item(items[k]).Checked(), k == r.stored) << items[k];
    }
    Overlay().OverlayInfo.DataType = kDataEmpty;
    GlobalSettings().Anzeige.OverlayAn = shown;
}

// Setting the texts again, as a new language does, keeps the overlay items naming the loaded
// overlay, and in the new words.
TEST(LiveAnalyserMenuItems, TheOverlayHintOutlivesNewTexts) {
    CommandAnalyser a;
    const bool shown = GlobalSettings().Anzeige.OverlayAn;
    loadOverlayByMenu(a, overlayFile(a, "speaker.QLD", 1.0, kDataSmoothed));
    ASSERT_GT(Overlay().OverlayInfo.DataType, 0);
    std::string language;
    for (int n = 0; n < 3000; ++n)
        language += "U" + std::to_string(n) + "\r\n";
    LoadLanguageText(language);
    a.w->Toolbars().SetRTALabels(kCommandsRate);
    for (const char* item : {"Overlay", "smooth1", "LiveOverGlaettung"}) {
        SCOPED_TRACE(item);
        const std::string hint = a.Item(item).Hint();
        EXPECT_NE(hint.find("speaker.QLD"), std::string::npos) << hint;
        EXPECT_NE(hint.find("U160: "), std::string::npos) << hint;
    }
    EXPECT_EQ(a.Item("LoadOverlay").Caption(), "U179");
    Overlay().OverlayInfo.DataType = kDataEmpty;
    GlobalSettings().Anzeige.OverlayAn = shown;
}

// How many pixels of the graph's curve pane, below the label lines at its top, differ between
// two pictures of the background.
int curvePixelsChanged(const TRTA& w, const QImage& before, const QImage& after) {
    const int line = QFontMetrics(w.font()).height();
    int n = 0;
    for (int y = 3 * line; y < w.Layout().upperHeight && y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            n += before.pixel(x, y) != after.pixel(x, y);
    return n;
}

// The overlay loaded by the menu item is drawn in each view with a frequency axis: the level
// curve over the band and spectrum views (the mixed mode's above its spectrogram), an
// impedance curve on the impedance view's ohms.
TEST(LiveAnalyserMenuItems, LoadedOverlayIsDrawnInEveryFrequencyView) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    const std::string ohms = overlayFile(a, "driver.QLD", 8.0, kDataImpedance);
    for (const auto& [item, mode] :
         std::vector<std::pair<const char*, std::int32_t>>{{"aFFT", kModeFFT},
                                                           {"rta10", kModeRta10},
                                                           {"RTA15", kModeRta15},
                                                           {"RTA32", kModeRta32},
                                                           {"aImpedanz", kModeImpedance},
                                                           {"aMixedMode", kModeMixed},
                                                           {"aTransfer", kModeTransfer}}) {
        a.Item(item).Click();
        ASSERT_EQ(w.Engine().LiveMode(), mode) << item;
        ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == mode; }, 20s)) << item;
        // The overlay of the view before hidden by its item.
        ASSERT_TRUE(drawnAfter(w, [&] {
            if (GlobalSettings().Anzeige.OverlayAn) a.Item("Overlay").Click();
            platform::PostMessage(w.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
        })) << item;
        ASSERT_FALSE(GlobalSettings().Anzeige.OverlayAn) << item;
        const QImage plain = w.BackgroundBitmap();
        // A level curve in the middle of the view's scale.
        const auto [bottom, top] = w.Engine().ValueRange(mode);
        const double middle = mode == kModeTransfer ? 0.0 : (bottom + top) / 2.0;
        const std::string file = mode == kModeImpedance
                                     ? ohms
                                     : overlayFile(a, std::string(item) + ".QLD",
                                                   std::pow(10.0, middle / 20.0), kDataSmoothed);
        ASSERT_TRUE(drawnAfter(w, [&] { loadOverlayByMenu(a, file); })) << item;
        ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn) << item;
        // A line across the pane.
        EXPECT_GT(curvePixelsChanged(w, plain, w.BackgroundBitmap()), w.width() / 3) << item;
    }
    GlobalSettings().Anzeige.OverlayAn = false;
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// The drawn overlay follows its inversion and its smoothing; a click on its name switches it
// off; its gain, changed in the value editor while a mode switch is still on its way to the
// calculation, takes.
TEST(LiveAnalyserMenuItems, OverlayFollowsItsItemsAndItsName) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == w.Engine().LiveMode(); }));
    a.Item("s01").Click();
    const std::string file = overlayFile(a, "speaker.QLD", 0.5, kDataSmoothed, 0.01);
    ASSERT_TRUE(drawnAfter(w, [&] { loadOverlayByMenu(a, file); }));
    ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    const QImage plain = w.BackgroundBitmap();
    // Flipped: the curve mirrors about 0 dB.
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("FlipOverlay").Click(); }));
    EXPECT_GT(curvePixelsChanged(w, plain, w.BackgroundBitmap()), w.width() / 3);
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("FlipOverlay").Click(); }));
    EXPECT_EQ(curvePixelsChanged(w, plain, w.BackgroundBitmap()), 0);
    // Octave smoothing fills the narrow dip in.
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("s11").Click(); }));
    EXPECT_GT(curvePixelsChanged(w, plain, w.BackgroundBitmap()), 20);
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("s01").Click(); }));
    EXPECT_EQ(curvePixelsChanged(w, plain, w.BackgroundBitmap()), 0);
    // The overlay as the cursor's curve: the readout is its level.
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("Overlay2").Click(); }));
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectOverlay);
    const CursorReadout r = ProgramCursor().CursorRecord;
    ASSERT_GT(r.Frequency, 0.0);
    const double dip = std::abs(r.Frequency / 1000.0 - 1.0) < 0.03 ? 0.01 : 1.0;
    EXPECT_NEAR(r.Level, 20.0 * std::log10(0.5 * dip), 0.01) << r.Frequency;
    a.Item("Main1").Click();

    // Its gain, edited while the calculation has not yet taken the new mode (it waits for the
    // data lock held here).
    const auto before = w.BackgroundsDrawn();
    {
        platform::MutexHold hold(&w.Engine().Data().NeedsData(), 10000);
        ASSERT_TRUE(hold.held());
        a.Item("aFFT").Click();
        ASSERT_NE(w.Engine().RunningMode(), kModeFFT);
        a.Item("OGain").Click();
        ASSERT_EQ(w.Toolbars().Editor(), RTAValueEditor::OverlayGain);
        w.Toolbars().WertEdit->setValue(-12);
        EXPECT_EQ(GlobalSettings().Reg.OverlayGain, -12.0);
    }
    ASSERT_TRUE(pumpCommands(
        [&] { return w.Engine().RunningMode() == kModeFFT && w.BackgroundsDrawn() > before; }));
    EXPECT_EQ(GlobalSettings().Reg.OverlayGain, -12.0);
    EXPECT_EQ(w.Toolbars().WertEdit->value(), -12);
    GlobalSettings().Reg.OverlayGain = 0.0;
    a.Item("yRange").Click();

    // A curve stored inverted: the inversion items say so once it is loaded.
    ASSERT_FALSE(a.Item("FlipOverlay").Checked());
    loadOverlayByMenu(a, overlayFile(a, "inverted.QLD", 0.5, kDataSmoothed, 1.0, true));
    EXPECT_TRUE(a.Item("FlipOverlay").Checked());
    EXPECT_TRUE(a.Item("invert2").Checked());

    // A click on its name at the graph's top left hides the overlay, as its item does.
    const int line = QFontMetrics(w.font()).height();
    ASSERT_TRUE(drawnAfter(
        w, [&] { QTest::mouseClick(w.malen, Qt::LeftButton, {}, QPoint(12, line / 2)); }));
    EXPECT_FALSE(GlobalSettings().Anzeige.OverlayAn);
    EXPECT_FALSE(a.Item("Overlay").Checked());
    // Gone with it, its name is no longer a place to click: the click sets the cursor.
    QTest::mouseClick(w.malen, Qt::LeftButton, {}, QPoint(12, line / 2));
    EXPECT_FALSE(GlobalSettings().Anzeige.OverlayAn);
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// Pixels of column x, below the label lines at the graph's top, that differ between two pictures.
int columnPixelsChanged(const TRTA& w, const QImage& before, const QImage& after, int x) {
    const int line = QFontMetrics(w.font()).height();
    int n = 0;
    for (int y = 3 * line; y < after.height(); ++y)
        n += before.pixel(x, y) != after.pixel(x, y);
    return n;
}

// A transform file of the old kind: the lower limit and the version, the transform size and the
// sample rate, the reference magnitude, then one bin (magnitude, phase) a record, 4096 bins of
// an 8192-point transform; `bin` gives a bin's magnitude and phase from its frequency.
std::string oldTransformFile(CommandAnalyser& a, const std::string& name,
                             const std::function<std::pair<double, double>(double)>& bin) {
    const std::string path = (a.temp / name).string();
    std::ofstream out(path, std::ios::binary);
    const auto record = [&](double x, double y) {
        out.write(reinterpret_cast<const char*>(&x), sizeof x);
        out.write(reinterpret_cast<const char*>(&y), sizeof y);
    };
    record(20.0, 2.0);
    record(8192.0, kCommandsRate);
    record(1.0, -1000.0);
    for (int k = 0; k < 4096; ++k) {
        const auto [magnitude, phase] = bin(k * double(kCommandsRate) / 8192);
        record(magnitude, phase);
    }
    return path;
}

// A stored transform (".QFR", its bins) loaded as the overlay is drawn over the spectrum view;
// a band list over the transfer view only where its coherence passes the thresholds.
TEST(LiveAnalyserMenuItems, TransformAndBandListOverlaysAreDrawnByTheirKind) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    const auto show = [&](const char* item, std::int32_t mode) {
        a.Item(item).Click();
        ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == mode; }, 20s));
        ASSERT_TRUE(drawnAfter(w, [&] {
            if (GlobalSettings().Anzeige.OverlayAn) a.Item("Overlay").Click();
            platform::PostMessage(w.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
        }));
        ASSERT_FALSE(GlobalSettings().Anzeige.OverlayAn);
    };
    a.Item("s01").Click();

    // A flat transform in the middle of the spectrum view's scale.
    show("aFFT", kModeFFT);
    const QImage plainFFT = w.BackgroundBitmap();
    const auto [bottom, top] = w.Engine().ValueRange(kModeFFT);
    const std::string transform = oldTransformFile(a, "noise.QFR", [&](double) {
        return std::pair(std::pow(10.0, (bottom + top) / 40.0), 0.0);
    });
    ASSERT_TRUE(drawnAfter(w, [&] { loadOverlayByMenu(a, transform); }));
    ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    const QImage withTransform = w.BackgroundBitmap();
    EXPECT_GT(curvePixelsChanged(w, plainFFT, withTransform), w.width() / 3);
    // A line in the middle third of the level pane.
    const int x1k = static_cast<int>(w.FrequencyAxis().X(1000.0));
    const int pane = w.Layout().upperHeight;
    int drawnAt = -1;
    for (int y = 0; y < pane && drawnAt < 0; ++y)
        if (plainFFT.pixel(x1k, y) != withTransform.pixel(x1k, y) &&
            y > QFontMetrics(w.font()).height() * 3)
            drawnAt = y;
    EXPECT_GT(drawnAt, pane / 3);
    EXPECT_LT(drawnAt, 2 * pane / 3);

    // A band list at 0 dB: coherent below 1 kHz, incoherent above.
    show("aTransfer", kModeTransfer);
    const QImage plainTransfer = w.BackgroundBitmap();
    const std::string list = bandListFile(a, "coherent.QLD", 1000.0);
    ASSERT_TRUE(drawnAfter(w, [&] { loadOverlayByMenu(a, list); }));
    ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    const QImage withBands = w.BackgroundBitmap();
    const CurveAxis axis = w.FrequencyAxis();
    EXPECT_GT(columnPixelsChanged(w, plainTransfer, withBands, static_cast<int>(axis.X(200.0))), 0);
    EXPECT_EQ(columnPixelsChanged(w, plainTransfer, withBands, static_cast<int>(axis.X(4000.0))),
              0);
    GlobalSettings().Anzeige.OverlayAn = false;
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// In the transfer mode's split view with a group-delay span, an overlay shows its group delay in
// the lower pane, whichever kind of file it came from: a pure 0.5 ms delay on the +/- 1 ms span
// is a level line a quarter of the pane above its middle.
TEST(LiveAnalyserMenuItems, OverlaysShowTheirGroupDelayInTheSplitView) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    a.Item("s01").Click();
    a.Item("aTransfer").Click();
    ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == kModeTransfer; }, 20s));
    ASSERT_TRUE(drawnAfter(w, [&] {
        if (GlobalSettings().Anzeige.OverlayAn) a.Item("Overlay").Click();
        a.Item("gd2").Click();
    }));
    ASSERT_TRUE(a.Item("gd2").Checked());
    const QImage plain = w.BackgroundBitmap();
    constexpr double kDelay = 0.5e-3;
    const auto phaseAt = [](double f) {
        return std::remainder(-2 * std::numbers::pi * f * kDelay, 2 * std::numbers::pi);
    };
    // A transform of the old kind and a curve of grid points.
    const std::string transform =
        oldTransformFile(a, "delay.QFR", [&](double f) { return std::pair(1.0, phaseAt(f)); });
    TMessInfo header = w.Engine().Data().MessInfo();
    header.DataType = kDataSmoothed;
    header.RefLevel = header.ZeroRef = 1.0;
    header.EvalDelay = header.Delay = 0;
    GridCurve curve = TraceGrid310(kCommandsRate);
    for (TTracePoint& p : curve) {
        p.mag = 1.0;
        p.phase = phaseAt(p.freq);
    }
    const std::string grid = (a.temp / "delay.QLD").string();
    ASSERT_TRUE(SaveTraceFile(grid, header, curve));

    const SplitLayout& layout = w.Layout();
    const double middle = layout.boxBottom + layout.lowerHeight / 2.0;
    for (const std::string& file : {transform, grid}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(drawnAfter(w, [&] { loadOverlayByMenu(a, file); }));
        ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
        const QImage drawn = w.BackgroundBitmap();
        for (double f : {200.0, 1000.0, 3000.0}) {
            const int x = static_cast<int>(w.FrequencyAxis().X(f));
            int row = -1;
            for (int y = layout.boxBottom; y < layout.boxBottom + layout.lowerHeight && row < 0;
                 ++y)
                if (plain.pixel(x, y) != drawn.pixel(x, y)) row = y;
            EXPECT_NEAR(row, middle - layout.lowerHeight / 4.0, layout.lowerHeight / 20.0)
                << f << " Hz";
        }
        ASSERT_TRUE(drawnAfter(w, [&] { a.Item("Overlay").Click(); }));
    }
    a.Item("Normal1").Click();
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// A curve of grid points loaded as the overlay is drawn from its lowest valid frequency up; as
// the cursor's curve it is what the trace analyser reads, from there up as well.
TEST(LiveAnalyserMenuItems, OverlayIsDrawnAndAnalysedFromItsLowestFrequency) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == w.Engine().LiveMode(); }));
    a.Item("s01").Click();
    ASSERT_TRUE(drawnAfter(w, [&] {
        if (GlobalSettings().Anzeige.OverlayAn) a.Item("Overlay").Click();
        platform::PostMessage(w.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
    }));
    const QImage plain = w.BackgroundBitmap();
    // Peaks at 100 Hz (0 dB) and 2 kHz (-3 dB), 10 dB an octave down on either side to -9 dB; the
    // curve is valid from 500 Hz.
    TMessInfo header = w.Engine().Data().MessInfo();
    header.DataType = kDataSmoothed;
    header.RefLevel = 1.0;
    header.ZeroRef = 1.0;
    header.LowerFrequencyLimit = 500.0;
    std::vector<TTracePoint> curve;
    for (double f = 20.0; f < 20000.0; f *= 1.02) {
        const double db = std::max({-10.0 * std::abs(std::log2(f / 100.0)),
                                    -3.0 - 10.0 * std::abs(std::log2(f / 2000.0)), -9.0});
        curve.push_back({f, std::pow(10.0, db / 20.0), 0.0});
    }
    curve.push_back({static_cast<double>(kCommandsRate), 0.0, 0.0});
    const std::string file = (a.temp / "two peaks.QLD").string();
    ASSERT_TRUE(SaveTraceFile(file, header, curve));
    ASSERT_TRUE(drawnAfter(w, [&] { loadOverlayByMenu(a, file); }));
    ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    const QImage drawn = w.BackgroundBitmap();
    // Pixels of the level pane's column at `f`, below the label lines, that the overlay changed.
    const auto changedAt = [&](double f) {
        const int x = static_cast<int>(w.FrequencyAxis().X(f));
        int n = 0;
        for (int y = 3 * QFontMetrics(w.font()).height(); y < w.Layout().upperHeight; ++y)
            n += plain.pixel(x, y) != drawn.pixel(x, y);
        return n;
    };
    EXPECT_EQ(changedAt(200.0), 0);
    EXPECT_EQ(changedAt(400.0), 0);
    EXPECT_GT(changedAt(700.0), 0);
    EXPECT_GT(changedAt(2000.0), 0);

    // The overlay as the cursor's curve, the analyser at -6 dB: the peak found is the one from
    // 500 Hz up.
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("Overlay2").Click(); }));
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectOverlay);
    std::vector<MessageBoxRequest> said;
    const MessageBoxHandler before = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        said.push_back(r);
        return MessageAnswer::Ok;
    });
    TATSettings six;
    six.RangeID = 1;
    six.Range = -6.0;
    w.Traces().askAnalyser = [&](const TATSettings&) { return std::optional<TATSettings>(six); };
    a.Item("TraceAnalyzerTool1").Click();
    EXPECT_TRUE(pumpCommands([&] { return !said.empty(); }, 30s));
    SetMessageBoxHandler(before);
    w.Traces().askAnalyser = nullptr;
    a.Item("Main1").Click();
    GlobalSettings().Anzeige.OverlayAn = false;
    Overlay().OverlayInfo.DataType = kDataEmpty;
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].caption, "-6 dB Points");
    double peakF = 0.0, peak = 0.0;
    for (const TTracePoint& p : curve)
        if (p.freq >= 500.0 && p.freq < 20000.0 && p.mag > peak) {
            peak = p.mag;
            peakF = p.freq;
        }
    EXPECT_NE(said[0].text.find("Peak: " + FormatFrequencyShort(peakF) + "\r"), std::string::npos)
        << said[0].text;
}

// The overlay's line width item steps the width; while the overlay is the selected curve, the
// selected-trace menu ticks the new width at once.
TEST(LiveAnalyserMenuItems, OverlayLineWidthIsTickedInTheSelectedTraceMenu) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(drawnAfter(
        w, [&] { loadOverlayByMenu(a, overlayFile(a, "speaker.QLD", 0.5, kDataSmoothed)); }));
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("Overlay2").Click(); }));
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectOverlay);
    std::int32_t& width = GlobalSettings().Anzeige.SWO;
    const std::int32_t kept = width;
    width = 1;
    for (const auto& [expected, item] : std::vector<std::pair<int, const char*>>{
             {2, "tbTopW2"}, {3, "tbTopW4"}, {5, "TBTopW8"}, {1, "tbTopW1"}}) {
        a.Item("OverlayLinie").Click();
        EXPECT_EQ(width, expected);
        for (const char* name : {"tbTopW1", "tbTopW2", "tbTopW4", "TBTopW8"})
            EXPECT_EQ(a.Item(name).Checked(), std::string_view(name) == item)
                << name << " at width " << expected;
    }
    width = kept;
    a.Item("Main1").Click();
    GlobalSettings().Anzeige.OverlayAn = false;
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// The right button on the value editor shows the presets of the value it edits.
TEST(LiveAnalyserMenuItems, ValueEditorRightButtonShowsThePresetsOfItsValue) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == w.Engine().LiveMode(); }));
    // The gain presets are there while an overlay is shown.
    loadOverlayByMenu(a, overlayFile(a, "speaker.QLD", 0.5, kDataSmoothed));
    ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    QSpinBox* edit = w.Toolbars().WertEdit;
    ASSERT_NE(edit, nullptr);
    auto* line = edit->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    for (const auto& [editor, presets] :
         std::vector<std::pair<const char*, const char*>>{{"yRange", "LabyRange"},
                                                          {"Skalierung", "LabSkalierung"},
                                                          {"aSetTopLevel", "labSetLowDB"},
                                                          {"OGain", "LabOGain"},
                                                          {"Mittelungen", "LabMittelungen"}}) {
        a.Item(editor).Click();
        // The first preset of the submenu that is offered now.
        const TTBCustomItem* preset = nullptr;
        for (const RTACommand& c : RTACommands())
            if (!preset && std::string_view(c.parent) == presets && c.kind == RTAItemKind::Radio &&
                a.Item(c.name).Visible())
                preset = &a.Item(c.name);
        ASSERT_NE(preset, nullptr) << presets;
        bool popped = false, listed = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            // Another menu (the text box's own) is closed again.
            if (QWidget* other = QApplication::activePopupWidget();
                other && chainWindows().empty()) {
                look.stop();
                other->close();
                return;
            }
            if (chainWindows().size() != 1) return;
            look.stop();
            popped = true;
            TTBView* view = chainView(0);
            view->ValidatePositions();
            const TTBItemViewer* shown = view->Find(preset);
            listed = shown && shown->Show;
            key(Qt::Key_Escape);
        });
        look.start();
        const QPoint at = line->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, line->mapToGlobal(at));
        QApplication::sendEvent(line, &menu);
        look.stop();
        EXPECT_TRUE(popped) << editor;
        EXPECT_TRUE(listed) << editor << ": " << preset->Name();
        ASSERT_TRUE(pumpCommands([] { return loopGone(); }, 20s)) << editor;
    }
    a.Item("yRange").Click();
    GlobalSettings().Anzeige.OverlayAn = false;
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// The overlay button's image tells whether an overlay is loaded and shown; the gain items are
// there only while it is shown, and the value editor leaves the gain of a hidden overlay. The
// gain presets and Shift+Z set the gain.
TEST(LiveAnalyserMenuItems, OverlayButtonAndGainItemsFollowTheOverlay) {
    TempDir scheme;
    TZORGUI gui((scheme / "scheme.ini").string());
    gui.LoadDefaults();
    gui.SetUseSkin(true);
    ZORGUI = &gui;
    struct Free {
        ~Free() { ZORGUI = nullptr; }
    } free;
    CommandAnalyser a;
    TRTA& w = *a.w;
    const auto image = [&] {
        TTBCustomItem& item = a.Item("Overlay");
        return item.Action() ? item.Action()->ImageIndex() : item.ImageIndex();
    };
    Overlay().OverlayInfo.DataType = kDataEmpty;
    GlobalSettings().Anzeige.OverlayAn = false;
    w.DisplayOptions().UpdateOverlayItems();
    EXPECT_EQ(image(), 84);
    EXPECT_FALSE(a.Item("OGain").Visible());
    EXPECT_FALSE(a.Item("LabOGain").Visible());

    loadOverlayByMenu(a, overlayFile(a, "speaker.QLD", 0.5, kDataSmoothed));
    ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    EXPECT_EQ(image(), 40);
    EXPECT_TRUE(a.Item("OGain").Visible());
    EXPECT_TRUE(a.Item("LabOGain").Visible());

    // The gain presets of the lab toolbar and the key for 0 dB.
    a.Item("N20dB2").Click();
    EXPECT_EQ(GlobalSettings().Reg.OverlayGain, 20.0);
    EXPECT_EQ(w.Toolbars().Editor(), RTAValueEditor::OverlayGain);
    EXPECT_TRUE(a.Item("OGain").Checked());
    EXPECT_EQ(w.Toolbars().WertEdit->value(), 20);
    QTest::keyClick(&w, Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_EQ(GlobalSettings().Reg.OverlayGain, 0.0);

    // Hidden: the other image, no gain items, and the editor back on the range.
    a.Item("Overlay").Click();
    ASSERT_FALSE(GlobalSettings().Anzeige.OverlayAn);
    EXPECT_EQ(image(), 85);
    EXPECT_FALSE(a.Item("OGain").Visible());
    EXPECT_FALSE(a.Item("LabOGain").Visible());
    EXPECT_EQ(w.Toolbars().Editor(), RTAValueEditor::Range);
    EXPECT_TRUE(a.Item("yRange").Checked());

    // Shown again without the colour scheme: the lab toolbar's gain presets stay hidden.
    gui.SetUseSkin(false);
    a.Item("Overlay").Click();
    EXPECT_EQ(image(), 40);
    EXPECT_TRUE(a.Item("OGain").Visible());
    EXPECT_FALSE(a.Item("LabOGain").Visible());
    GlobalSettings().Anzeige.OverlayAn = false;
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// "To the peak" moves the cursor with the next pass that draws a curve and only with it, in the
// spectrum views as in the transfer view; the lasting item keeps it on the peak.
TEST(LiveAnalyserMenuItems, OneJumpToThePeakIsTakenByOnePass) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    for (const auto& [item, mode] : std::vector<std::pair<const char*, std::int32_t>>{
             {"aFFT", kModeFFT}, {"aMixedMode", kModeMixed}, {"aTransfer", kModeTransfer}}) {
        SCOPED_TRACE(item);
        a.Item(item).Click();
        ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == mode; }, 20s));
        const auto passes = [&](int n) {
            const auto before = w.FramesPainted();
            return pumpCommands([&] { return w.FramesPainted() >= before + n; }, 20s);
        };
        ASSERT_TRUE(passes(2));
        a.Item("AufPeak").Click();
        ASSERT_TRUE(w.Engine().Cursor().toPeak);
        ASSERT_TRUE(passes(3));
        EXPECT_FALSE(w.Engine().Cursor().toPeak);
        a.Item("FestAufPeak").Click();
        ASSERT_TRUE(a.Item("FestAufPeak").Checked());
        ASSERT_TRUE(passes(3));
        EXPECT_TRUE(w.Engine().Cursor().toPeak);
        a.Item("FestAufPeak").Click();
        ASSERT_FALSE(a.Item("FestAufPeak").Checked());
    }
}

// The overlay's smoothing menu, opened, ticks the smoothing the overlay is drawn with: the one
// chosen, or the live smoothing it is linked to, which moves it.
TEST(LiveAnalyserMenuItems, TheOverlaySmoothingMenuTicksTheSmoothingDrawn) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    TTBCustomItem& menu = a.Item("smooth1");
    ASSERT_TRUE(menu.OnPopup);
    const auto ticked = [&] {
        menu.OnPopup(menu, false);
        std::string names;
        for (const char* item : {"link1", "asloaded1", "s01", "s11", "s21", "s31", "s41", "s51",
                                 "s61", "tbOSmoothERBN"})
            if (a.Item(item).Checked()) names += std::string(names.empty() ? "" : " ") + item;
        return names;
    };
    a.Item("s31").Click();
    EXPECT_EQ(ticked(), "s31");
    a.Item("link1").Click();
    QComboBox* smooth = w.Toolbars().cbSmooth;
    ASSERT_NE(smooth, nullptr);
    smooth->setCurrentIndex(5);
    EXPECT_EQ(ticked(), "link1 s51");
    smooth->setCurrentIndex(1);
    EXPECT_EQ(ticked(), "link1 s11");
    a.Item("s01").Click();
    EXPECT_EQ(ticked(), "s01");
}

// The THD readout of the spectrum view holds the smoothing off; a switch of mode ends it with its
// item, and the smoothing can be chosen again.
TEST(LiveAnalyserMenuItems, AModeSwitchEndsTheTHDReadoutAndGivesTheSmoothingBack) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    QComboBox* smooth = w.Toolbars().cbSmooth;
    ASSERT_NE(smooth, nullptr);
    a.Item("aFFT").Click();
    ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == kModeFFT; }, 20s));
    a.Item("aTHD").Click();
    ASSERT_TRUE(a.Item("aTHD").Checked());
    ASSERT_FALSE(smooth->isEnabled());
    a.Item("aTransfer").Click();
    ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == kModeTransfer; }, 20s));
    EXPECT_FALSE(a.Item("aTHD").Checked());
    EXPECT_TRUE(smooth->isEnabled());
    EXPECT_FALSE(w.Readouts().THDShown());
}

// Each pass leaves in the program's live header where the live curve begins (the first point of
// the live grid, which the curves taken from the live curve start from) and its reference, 1.
TEST(LiveAnalyserMenuItems, TheLiveHeaderTellsWhereTheLiveCurveBegins) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    for (const char* item : {"aFFT", "aTransfer"}) {
        SCOPED_TRACE(item);
        a.Item(item).Click();
        RTAMessInfo().LowerFrequencyLimit = 0.0;
        RTAMessInfo().RefLevel = 0.0;
        const auto before = w.FramesPainted();
        ASSERT_TRUE(pumpCommands([&] { return w.FramesPainted() > before; }, 20s));
        EXPECT_NEAR(RTAMessInfo().LowerFrequencyLimit, kCommandsRate * 11.0 / 32768.0, 1e-9);
        EXPECT_EQ(RTAMessInfo().RefLevel, 1.0);
    }
}

// The overlay's items tell its name, whether it is inverted and the smoothing it is drawn with,
// from its loading on and through each change of those.
TEST(LiveAnalyserMenuItems, OverlayItemsHintTheLoadedOverlay) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    const auto hintOf = [&](const char* name) {
        TTBCustomItem& item = a.Item(name);
        return item.Action() ? item.Action()->Hint() : item.Hint();
    };
    a.Item("s01").Click();
    loadOverlayByMenu(a, overlayFile(a, "speaker.QLD", 0.5, kDataSmoothed));
    ASSERT_GT(Overlay().OverlayInfo.DataType, 0);
    const std::string name = FileDisplayName(Overlay().OverlayInfo);
    const std::string smoothing = LanguageText(160) + ": ";
    const auto expectHint = [&](const std::string& expected) {
        for (const char* item : {"Overlay", "smooth1", "LiveOverGlaettung"})
            EXPECT_EQ(hintOf(item), expected) << item;
    };
    {
        SCOPED_TRACE("loaded");
        expectHint(name + ", " + smoothing + SmoothingName(0));
    }
    {
        SCOPED_TRACE("inverted");
        a.Item("FlipOverlay").Click();
        expectHint(name + " (" + LanguageText(1001) + "), " + smoothing + SmoothingName(0));
        a.Item("FlipOverlay").Click();
    }
    {
        SCOPED_TRACE("octave");
        a.Item("s11").Click();
        expectHint(name + ", " + smoothing + SmoothingName(1));
    }
    {
        SCOPED_TRACE("linked");
        a.Item("link1").Click();
        const std::int32_t live = w.Engine().Settings().Smoothing;
        expectHint(name + ", " + smoothing + LanguageText(468) + ", " + SmoothingName(live));
    }
    {
        SCOPED_TRACE("as loaded");
        a.Item("asloaded1").Click();
        expectHint(name + ", " + smoothing + LanguageText(469) + ", " +
                   SmoothingName(Overlay().OverlayInfo.Smoothing));
    }
    a.Item("s01").Click();
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// The overlay switch and the overlay menus show only when the option asks for them, whether an
// overlay is loaded and shown or not.
TEST(LiveAnalyserMenuItems, OverlaySwitchFollowsTheOption) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    const bool kept = GlobalSettings().Option.ShowOverlay;
    loadOverlayByMenu(a, overlayFile(a, "speaker.QLD", 0.5, kDataSmoothed));
    ASSERT_TRUE(GlobalSettings().Anzeige.OverlayAn);
    for (const bool option : {false, true}) {
        GlobalSettings().Option.ShowOverlay = option;
        for (const auto& [item, mode] : std::vector<std::pair<const char*, std::int32_t>>{
                 {"aFFT", kModeFFT}, {"RTA32", kModeRta32}, {"aMixedMode", kModeMixed}}) {
            a.Item(item).Click();
            ASSERT_EQ(w.Engine().LiveMode(), mode) << item;
            EXPECT_EQ(a.Item("Overlay").Visible(), option) << item << " option " << option;
            EXPECT_EQ(a.Item("LabOverlay").Visible(), option) << item;
            EXPECT_EQ(a.Item("LiveOver").Visible(), option) << item;
        }
    }
    GlobalSettings().Option.ShowOverlay = kept;
    Overlay().OverlayInfo.DataType = kDataEmpty;
}

// The FFT and transfer views name what they show at the graph's top right: a hidden main curve,
// the peak hold and its inputs, the magnitude (RMS averaged, with the EQ, inverted) and, over
// the phase pane, the phase.
TEST(LiveAnalyserMenuItems, ViewLabelsAtTheGraphsTopRight) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    const int line = QFontMetrics(w.font()).height();
    // Pixels changed since `before` in a box at the right edge, `rows` text lines from `top`.
    const auto changed = [&](const QImage& before, int top, int rows) {
        const QImage now = w.BackgroundBitmap();
        int n = 0;
        for (int y = std::max(top, 0); y < top + rows * line && y < now.height(); ++y)
            for (int x = now.width() - 300; x < now.width(); ++x)
                n += now.pixel(x, y) != before.pixel(x, y);
        return n;
    };
    GlobalSettings().Anzeige.ShowTraceLabels = false;
    RTASettings& s = w.Engine().Settings();
    ASSERT_EQ(w.Engine().LiveMode(), kModeTransfer);
    ASSERT_EQ(s.TransferAveraging, 1);
    ASSERT_TRUE(drawnAfter(
        w, [&] { platform::PostMessage(w.Handle(), platform::WM_VIEWCMD, kViewBackground, 0); }));
    QImage before = w.BackgroundBitmap();
    // Inverted: both the magnitude's and the phase's label say so.
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("aFlipMain").Click(); }));
    EXPECT_GT(changed(before, 0, 1), 10);
    EXPECT_GT(changed(before, w.Layout().boxBottom, 1), 10);
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("aFlipMain").Click(); }));
    EXPECT_EQ(changed(before, 0, 1), 0);
    // RMS averaging: the magnitude says so, the phase (which it has not) goes.
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("tbAVMRms").Click(); }));
    ASSERT_EQ(s.TransferAveraging, 0);
    EXPECT_GT(changed(before, 0, 1), 10);
    EXPECT_GT(changed(before, w.Layout().boxBottom, 1), 10);
    a.Item("tbAVMcomplex").Click();

    const auto switched = w.BackgroundsDrawn();
    a.Item("aFFT").Click();
    ASSERT_TRUE(pumpCommands(
        [&] { return w.Engine().RunningMode() == kModeFFT && w.BackgroundsDrawn() > switched; }));
    before = w.BackgroundBitmap();
    EXPECT_EQ(changed(before, 0, 2), 0);
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("ahidemain").Click(); }));
    EXPECT_GT(changed(before, 0, 1), 10);
    const QImage hidden = w.BackgroundBitmap();
    // The peak hold on: named on the next line.
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("aMaxTraceFFT").Click(); }));
    EXPECT_GT(changed(hidden, line, 1), 10);
    a.Item("aMaxTraceFFT").Click();
    ASSERT_TRUE(drawnAfter(w, [&] { a.Item("ahidemain").Click(); }));
    EXPECT_EQ(changed(before, 0, 2), 0);
    GlobalSettings().Anzeige.ShowTraceLabels = true;
}

// The mixed view shows its colour scale right of the spectrogram: red at the top level down to
// black at the bottom of the range, and the spectrogram painted each frame leaves it alone.
TEST(LiveAnalyserMenuItems, MixedViewColourScale) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    a.Item("aMixedMode").Click();
    ASSERT_TRUE(pumpCommands([&] { return w.Engine().RunningMode() == kModeMixed; }));
    const auto frames = w.FramesPainted();
    ASSERT_TRUE(pumpCommands([&] { return w.FramesPainted() > frames + 3; }));
    const SplitLayout& l = w.Layout();
    const int line = QFontMetrics(w.font()).height();
    for (const QImage& picture : {w.BackgroundBitmap(), w.ComposeBitmap()}) {
        // The strip: 40 pixels wide, left of its labels at the right edge.
        const auto red = [&](int x, int y) {
            const QColor c(picture.pixel(x, y));
            return c.red() > 220 && c.green() < 60 && c.blue() < 30;
        };
        int left = -1;
        const int y = l.boxBottom + line;
        for (int x = picture.width() - 1; x > picture.width() / 2; --x)
            if (red(x, y)) {
                left = x;
                if (!red(x - 1, y)) break;
            }
        ASSERT_GT(left, 0);
        EXPECT_TRUE(red(left + 39, y));
        EXPECT_FALSE(red(left + 40, y));
        // Yellow, green and aqua on the way down, black at the bottom.
        const int bottom = picture.height() - 2 * line;
        EXPECT_LT(QColor(picture.pixel(left + 20, bottom)).value(), 40);
        bool yellow = false, green = false, aqua = false;
        for (int yy = y; yy < bottom; ++yy) {
            const QColor c(picture.pixel(left + 20, yy));
            yellow = yellow || (c.red() > 220 && c.green() > 220 && c.blue() < 40);
            green = green || (c.red() < 20 && c.green() > 110 && c.green() < 150 && c.blue() < 20);
            aqua = aqua || (c.red() < 40 && c.green() > 220 && c.blue() > 220);
        }
        EXPECT_TRUE(yellow && green && aqua);
    }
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
    EscapeNextMenu escape({}, false);
    TTBCustomItem& root = w.popDelay->Items();
    for (int i = 0; i < root.Count(); ++i)
        if (TTBCustomItem* item = root.Items(i); item->Name() == "popSTD")
            item->OnPopup = [&](TTBCustomItem&, bool) {
                ++opened;
                escape.Arm();
            };
    ASSERT_TRUE(a.Item("aSaveToDelay").Enabled());
    a.Item("aSaveToDelay").Click();
    EXPECT_EQ(opened, 1);
}

TEST(LiveAnalyserMenuItems, CursorTargetsSwitchesAndRanges) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    TRTAEngine& e = w.Engine();
    // The trace manager's shown curves and the shown overlay are targets of the cursor.
    TTraceMan manager((a.temp / "ZORSettings140.ini").string(), kCommandsRate);
    SetTraceMan(&manager);
    for (const int slot : {1, 5, 7})
        manager.Slot(slot)->Buttons.showDown = manager.Slot(slot)->Buttons.showEnabled = true;
    manager.MainTrace()->Buttons.showDown = manager.MainTrace()->Buttons.showEnabled = true;
    OverlayCurve& o = Overlay();
    const TMessInfo kept = o.OverlayInfo;
    o.OverlayInfo.DataType = 2;
    GlobalSettings().Anzeige.OverlayAn = true;
    for (const auto& [item, code] : std::vector<std::pair<const char*, int>>{
             {"TM11", 1}, {"TM51", 5}, {"MainT1", 6}, {"Overlay2", 10}, {"mbTM7", 12}}) {
        a.Item(item).Click();
        EXPECT_EQ(ProgramCursor().SelectedTrace, code) << item;
        EXPECT_TRUE(a.Item(item).Checked()) << item;
    }
    o.OverlayInfo = kept;
    GlobalSettings().Anzeige.OverlayAn = false;
    // Drawing switches.
    for (const auto& [item, flag] : std::vector<std::pair<const char*, bool*>>{
             {"aFillTrace", &GlobalSettings().Anzeige.FillTrace},
             {"tbShowTraceLabels", &GlobalSettings().Anzeige.ShowTraceLabels}}) {
        const bool before = *flag;
        a.Item(item).Click();
        EXPECT_NE(*flag, before) << item;
        EXPECT_EQ(a.Item(item).Checked(), *flag) << item;
        a.Item(item).Click();
        EXPECT_EQ(*flag, before) << item;
    }
    // The linear frequency axis of the transfer mode.
    ASSERT_TRUE(w.IsLogAxis());
    a.Item("aLinSkala").Click();
    EXPECT_FALSE(w.IsLogAxis());
    EXPECT_FALSE(w.FrequencyAxis().logarithmic);
    EXPECT_FALSE(a.Item("tbSubFQScale").Enabled());
    a.Item("aLinSkala").Click();
    EXPECT_TRUE(w.IsLogAxis());
    // The full frequency range.
    e.Settings().FreqLow = 200.0;
    e.Settings().FreqHigh = 2000.0;
    a.Item("Fullsize1").Click();
    EXPECT_EQ(e.Settings().FreqLow, 16.0);
    EXPECT_EQ(e.Settings().FreqHigh, kCommandsRate / 2.0);
    // The lower limit: the top-level editor; the smoothing label opens the smoothing list.
    a.Item("aSetLowDB").Click();
    EXPECT_EQ(w.Toolbars().Editor(), RTAValueEditor::TopLevel);
    a.Item("yRange").Click(); // the editor choice is kept for the next analyser
    a.Item("SmoothCall").Click();
    ASSERT_NE(w.Toolbars().cbSmooth, nullptr);
    EXPECT_TRUE(w.Toolbars().cbSmooth->view()->isVisible());
    w.Toolbars().cbSmooth->hidePopup();
    // The project overview through the main window's hook.
    int overviews = 0;
    SpeakerHooks().openProjectMatrix = [&overviews] { ++overviews; };
    a.Item("labQTMatrix").Click();
    SpeakerHooks().openProjectMatrix = nullptr;
    EXPECT_EQ(overviews, 1);
    // The trace manager shown and hidden.
    a.Item("Tracemanager").Click();
    EXPECT_TRUE(manager.isVisible());
    a.Item("Tracemanager").Click();
    EXPECT_FALSE(manager.isVisible());
    SetTraceMan(nullptr);
}

TEST(LiveAnalyserMenuItems, DelayItemsStepAndRecall) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    TRTAEngine& e = w.Engine();
    // The arrow buttons beside the delay box: a millisecond and a sample.
    const auto arrow = [&w](const char* name) {
        auto* b = w.findChild<QToolButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        if (b) b->click();
    };
    // A delay shown holds the next one back until its guard ends.
    const auto becomes = [&e](std::int32_t d) {
        return pumpCommands([&] { return e.DelaySamples() == d; }, 10s);
    };
    const std::int32_t start = e.DelaySamples();
    arrow("UpDown1Up");
    EXPECT_TRUE(becomes(start + kCommandsRate / 1000));
    arrow("UpDown2Down");
    EXPECT_TRUE(becomes(start + kCommandsRate / 1000 - 1));
    // "Direct" recalls the sixth delay memory.
    GlobalSettings().Reg.Delaytime[5] = TDelayMemory{96, kCommandsRate, 0};
    a.Item("LabDirect").Click();
    EXPECT_TRUE(becomes(96));
    // The quick setting takes the delay at the cursor, as "D = C" does.
    ASSERT_TRUE(w.setMode(kModeImpulse));
    e.Cursor().pos = e.Settings().ImpulseSize / 4 + 10;
    a.Item("QuickSet1").Click();
    EXPECT_TRUE(becomes(106));
    // The delay box's menu offers the sixth memory too, under its delay.
    GlobalSettings().Reg.Delaytime[5] = TDelayMemory{144, kCommandsRate, 0};
    TTBCustomItem* direct = nullptr;
    TTBCustomItem& box = w.popDelay->Items();
    for (int i = 0; i < box.Count(); ++i)
        if (box.Items(i)->Name() == "LiveDirect") direct = box.Items(i);
    ASSERT_NE(direct, nullptr);
    w.popDelay->OnPopup(*w.popDelay);
    EXPECT_EQ(direct->Caption(), "3.000ms");
    direct->Click();
    EXPECT_TRUE(becomes(144));
}

// The peak hold's width is kept with the settings: a new analyser draws it as the last one left
// it, and the settings saved at the end hold it.
TEST(LiveAnalyserMenuItems, ThePeakTraceKeepsItsWidth) {
    const std::int32_t stored = GlobalSettings().PeakTraceFFT.Width;
    GlobalSettings().PeakTraceFFT.Width = 5;
    {
        CommandAnalyser a;
        EXPECT_EQ(a.w->Spectra().PeakWidth(), 5);
        a.Item("peakTraceW2").Click();
        EXPECT_EQ(GlobalSettings().PeakTraceFFT.Width, 2);
    }
    {
        CommandAnalyser a;
        EXPECT_EQ(a.w->Spectra().PeakWidth(), 2);
    }
    GlobalSettings().PeakTraceFFT.Width = stored;
}

TEST(LiveAnalyserMenuItems, PeakTraceAndSpectrogramItems) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    RTASettings& s = w.Engine().Settings();
    for (const auto& [item, width] : std::vector<std::pair<const char*, int>>{
             {"peakTraceW4", 3}, {"peakTraceW8", 5}, {"tbPeakWlive", 0}, {"peakTraceW2", 2}}) {
        a.Item(item).Click();
        EXPECT_EQ(w.Spectra().PeakWidth(), width) << item;
    }
    for (const auto& [item, columns] : std::vector<std::pair<const char*, int>>{
             {"mmW400", 400}, {"mmW3200", 3200}, {"mmW100", 100}}) {
        a.Item(item).Click();
        EXPECT_EQ(s.MixCount, columns) << item;
    }
    const bool single = s.SingleShotMM;
    a.Item("mmRunSingle").Click();
    EXPECT_NE(s.SingleShotMM, single);
    EXPECT_EQ(a.Item("mmRunSingleLive").Checked(), s.SingleShotMM);
    a.Item("mmRunSingleLive").Click();
    EXPECT_EQ(s.SingleShotMM, single);
}

// The transfer-function window's phase compensation turns the analyser's phase as well.
TEST(LiveAnalyserPhaseCompensation, TheProgramsCompensationTurnsTheLivePhase) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    ASSERT_EQ(w.Engine().LiveMode(), kModeTransfer);
    // The readout at f of a frame painted now; none when no frame was painted. The readout is
    // program-wide: it is emptied first, so that it never holds what an earlier frame (or an
    // earlier analyser) put there.
    const auto phaseAt = [&](double f) -> std::optional<CursorReadout> {
        ProgramCursor().SelectedTrace = 0;
        ProgramCursor().CursorRecord = CursorReadout{};
        ProgramCursor().CursorRecord.Frequency = f;
        const auto frames = w.FramesPainted();
        w.PaintFrame();
        if (w.FramesPainted() == frames) return std::nullopt;
        return ProgramCursor().CursorRecord;
    };
    PComp().SetMode(kPCompOff, 0.0);
    // The band at the cursor is drawn with its phase once its coherence has grown over the
    // threshold: only then is there a phase to turn. How many frames that takes depends on how
    // fast the machine computes them.
    ASSERT_TRUE(pumpCommands([&] {
        if (w.TransferPoints().size() <= 100) return false;
        const std::optional<CursorReadout> r = phaseAt(250.0);
        return r && r->Value > -1000.0;
    }));
    w.SetHold(true);
    const std::optional<CursorReadout> shown = phaseAt(250.0);
    ASSERT_TRUE(shown);
    const CursorReadout before = *shown;
    ASSERT_GT(before.Frequency, 0.0);
    ASSERT_GT(before.Value, -1000.0);
    PComp().SetMode(kPCompFixed, 1000.0);
    const std::optional<CursorReadout> turnedPhase = phaseAt(before.Frequency);
    PComp().SetMode(kPCompOff, 0.0);
    ASSERT_TRUE(turnedPhase);
    const CursorReadout after = *turnedPhase;
    EXPECT_EQ(after.Frequency, before.Frequency);
    // 2·pi·f·tau in degrees, wrapped as the display wraps the phase.
    const double turned = std::remainder(after.Value - before.Value, 360.0);
    EXPECT_NEAR(turned, std::remainder(360.0 * before.Frequency * 1e-3, 360.0), 1.0);
}

// A close that comes inside a paint pass (a loop the pass runs serves the close message) waits
// for the pass, logs that it could not finish, and leaves the pass what it draws with.
TEST(LiveAnalyserClose, CloseInsideAPaintPassIsLoggedAndThePassEnds) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    StartErrorLog();
    SetErrorLogFolder(a.temp.path().string());
    ASSERT_TRUE(pumpCommands([&] { return w.FramesPainted() > 2; }));
    bool closed = false;
    w.Readouts().StoredTrace = [&](std::int32_t) -> const TMemTrace* {
        if (!closed) {
            closed = true;
            RequestLiveAnalyserStop(&w);
        }
        return nullptr;
    };
    ProgramCursor().SelectedTrace = kSelectQuickFirst;
    w.PaintFrame();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(w.AnalyserActive());
    std::ifstream in(ErrorLogPath());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SetErrorLogFolder("");
    EXPECT_NE(log.find("1 Could not finish painting"), std::string::npos) << log;
}

TEST(LiveAnalyserMenuItems, OverlayItems) {
    CommandAnalyser a;
    TRTA& w = *a.w;
    OverlayCurve& o = Overlay();
    const TMessInfo kept = o.OverlayInfo;
    // None loaded: the overlay button asks for a file.
    o.OverlayInfo.DataType = kDataEmpty;
    int asked = 0;
    GetTraceUi().OpenDialog = [&asked](const FileDialogRequest&) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    a.Item("Overlay").Click();
    GetTraceUi().OpenDialog = nullptr;
    EXPECT_EQ(asked, 1);
    // One loaded: shown and hidden.
    o.OverlayInfo.DataType = 2;
    const bool shown = GlobalSettings().Anzeige.OverlayAn;
    a.Item("Overlay").Click();
    EXPECT_NE(GlobalSettings().Anzeige.OverlayAn, shown);
    a.Item("Overlay").Click();
    EXPECT_EQ(GlobalSettings().Anzeige.OverlayAn, shown);
    for (const char* item : {"FlipOverlay", "invert2"}) {
        const std::uint8_t inverted = o.OverlayInfo.Inverted;
        a.Item(item).Click();
        EXPECT_NE(o.OverlayInfo.Inverted, inverted) << item;
        EXPECT_EQ(a.Item("FlipOverlay").Checked(), o.OverlayInfo.Inverted != 0) << item;
    }
    GlobalSettings().Anzeige.SWO = 1;
    for (const auto& [item, width] : std::vector<std::pair<const char*, int>>{
             {"OverlayLinie", 2}, {"Liveoverdicke", 3}, {"OverlayLinie", 5}, {"OverlayLinie", 1}}) {
        a.Item(item).Click();
        EXPECT_EQ(GlobalSettings().Anzeige.SWO, width) << item;
    }
    // The gain in the value editor, once the calculation runs the mode (until then the value
    // editor's changes wait for it).
    ASSERT_TRUE(
        pumpCommands([&] { return w.Engine().RunningMode() == w.Engine().LiveMode(); }, 20s));
    a.Item("OGain").Click();
    ASSERT_EQ(w.Toolbars().Editor(), RTAValueEditor::OverlayGain);
    w.Toolbars().WertEdit->setValue(-12);
    EXPECT_EQ(GlobalSettings().Reg.OverlayGain, -12.0);
    GlobalSettings().Reg.OverlayGain = 0.0;
    a.Item("yRange").Click();
    // The smoothing as stored in the file.
    o.OverlayInfo.Smoothing = 3;
    a.Item("asloaded1").Click();
    EXPECT_EQ(w.DisplayOptions().Smoothing().smoothing, 3);
    EXPECT_NE(w.DisplayOptions().Smoothing().flags & kOverlayAsLoaded, 0);
    a.Item("asloaded1").Click();
    EXPECT_EQ(w.DisplayOptions().Smoothing().flags & kOverlayAsLoaded, 0);
    // The colour from the colour dialog, for both colour items.
    for (const auto& [item, chosen] : std::vector<std::pair<const char*, QColor>>{
             {"oc1", QColor(10, 200, 30)}, {"MenuItem2", QColor(250, 20, 90)}}) {
        QTimer pick;
        pick.setInterval(10);
        QObject::connect(&pick, &QTimer::timeout, [&pick, colour = chosen] {
            if (auto* d = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
                pick.stop();
                d->setCurrentColor(colour);
                d->accept();
            }
        });
        pick.start();
        a.Item(item).Click();
        EXPECT_EQ(w.SchemeColour(6), chosen) << item;
    }
    o.OverlayInfo = kept;
}

} // namespace
} // namespace quorvel::test
