// Every command of every window in the states a user makes: the main window and its menus (also
// with the live analyser open), the live analyser in each of its modes and with each kind of
// stored curve, the transfer-function window with each kind of curve (the EQ curve among them)
// and while a measurement repeats from it, the feedback finder, the MLS window before, during and
// after a measurement, the room and STI windows it opens, the trace manager and every settings
// page; the mode windows' toolbars in the other menu style; the dialogs and tool windows of the
// modes and of the main window. Each test walks one window (command_walk.h says how) and prints
// how many commands it ran in how many states. Which test walks each window class, menu style and
// mode is a table read against the code (WalksCoverEveryWindowStyleAndMode).

#include "app/mode_switching.h"
#include "app/quick_traces.h"
#include "app/settings_pages.h"
#include "app/ui/about_box.h"
#include "app/ui/application_setup.h"
#include "app/ui/clock_bar.h"
#include "app/ui/hw_info.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_fixture.h"
#include "app/ui/setup_ex.h"
#include "app/ui/vu_setup.h"
#include "audio/asio_driver.h"
#include "audio/ui/asio_setup_dialog.h"
#include "audio/ui/audio_setup_dialogs.h"
#include "audio/ui/virtual_card_dialog.h"
#include "command_walk.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/mess_info.h"
#include "core/ui/error_details.h"
#include "core/ui/help_window.h"
#include "core/ui/intro_form.h"
#include "core/ui/set_options_page.h"
#include "core/ui/small_dialogs.h"
#include "crash/report_text.h"
#include "crash/ui/crash_dialogs.h"
#include "dsp/trace_analyser.h"
#include "dsp/ui/auto_cross.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "graphics/ui/display_widgets.h"
#include "graphics/ui/qt_text_renderer.h"
#include "graphics/ui/set_colors_page.h"
#include "live/ui/fbf_display.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "mls/ui/dirty_load.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/signal_setup_dialogs.h"
#include "mls/ui/sweep_set.h"
#include "mls/ui/user_macro_popup.h"
#include "mls/ui/window_select.h"
#include "platform/audio/virtual_sound_card.h"
#include "room/ui/print_text_dialog.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "rta/ui/delay_finder_window.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_contrast.h"
#include "support/ui/x_keys.h"
#include "support/window_classes.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/eq_trace.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"
#include "traces/trace_grid.h"
#include "traces/ui/delay_matrix_window.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/project_trees.h"
#include "traces/ui/state_info_display.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/xcurve_set.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/peq_set.h"
#include "transfer/ui/transfer_links.h"
#include "transfer/ui/transfer_mode.h"
#include "window_texts.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <type_traits>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::CommandWalk;
using test::ItemCommand;

const std::string kCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

// A logarithmic calibration file (".CSM") at `rate`: flat, 0 dB, to half the rate.
void writeFlatCalibration(const fs::path& file, int rate) {
    std::ofstream out(file, std::ios::binary);
    const auto put = [&](double a, double b, double c) {
        for (double v : {a, b, c})
            out.write(reinterpret_cast<const char*>(&v), sizeof v);
    };
    put(10.0, 0.0, rate);
    for (double f = 10.0; f < rate / 2.0; f *= 1.1)
        put(f, 1.0, 0.0);
    put(rate / 2.0, 1.0, 0.0);
}

// The live analyser's transfer mode (its live modes are numbered apart from the main window's).
constexpr int kLiveFFT = 1;
constexpr int kLiveTransfer = 2;
constexpr int kLiveOctave = 3;
constexpr int kLiveThirdOctave = 5;
constexpr int kLiveImpulse = 6;
constexpr int kLiveImpedance = 7;
constexpr int kLiveMixed = 8;

// A microphone correction (a smoothed ".QLD" curve) at `rate`: flat, 0 dB, to half the rate.
void writeFlatCorrection(const fs::path& file, int rate) {
    TMessInfo h = EmptyMessInfo();
    h.DataType = kDataSmoothed;
    h.SampleRate = rate;
    h.ZeroRef = 1.0;
    h.RefLevel = 1.0;
    auto grid = TraceGrid310(rate);
    for (TTracePoint& p : grid)
        if (p.freq < rate / 2.0) p.mag = 1.0;
    TMemTrace t(1);
    t.SetCurve(h, std::span<const TTracePoint>(grid));
    t.SaveToFile(file.string(), false);
}

// Commands the walk does not run: they leave the program (Exit is run last, on its own) or start
// a program of the desktop's (the system mixer).
bool leavesTheProgram(const std::string& label) {
    return label == "EXIT" || label == "Mixer In" || label == "Mixer Out";
}

// A state of a window: how to make it and whether it still holds.
struct WalkState {
    std::string name;
    std::function<void()> make;
    std::function<bool()> holds;
};

class CommandWalkTest : public test::MainWindowFixture {
protected:
    using Maker = std::function<QWidget*()>;

    void start(const char* window) {
        // The program's own English texts: the commands carry the names a user reads.
        fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf",
                      user.programFolder() / "lang" / "English.qllf",
                      fs::copy_options::overwrite_existing);
        w = open();
        settle(*w);
        GlobalSettings().Dateien.Traces = (dataDir() / "traces").string();
        fs::create_directories(dataDir() / "traces");
        walk = std::make_unique<CommandWalk>(window, user.dir / "log" / kErrorLogFileName);
        walk->KeepWindows({w.get()});
    }
    void TearDown() override {
        if (walk && w) {
            // Closing the program is the last command.
            walk->State("closing");
            walk->Run("close the program", [&] {
                w->CloseCurrentMode();
                w->close();
                w.reset();
            });
        }
        walk.reset();
        w.reset();
    }

    // Makes the state when it does not hold (a command may have left it); false when it cannot
    // be made.
    bool ensure(const WalkState& s) {
        if (s.holds()) return true;
        // A state that could not be made again is not tried again: its commands are left out.
        if (lostStates_.count(s.name) != 0) return false;
        s.make();
        if (waitFor(s.holds, 30000)) return true;
        lostStates_.insert(s.name);
        // A command may end a state for good (a choice that makes it impossible): the rest of
        // its commands are left out, and said so.
        std::printf("[command walk] state %s could not be made again (window %d); the rest of "
                    "its commands are left out\n",
                    s.name.c_str(), w ? w->CurrentWindow() : -2);
        std::fflush(stdout);
        return false;
    }

    // The toolbars shown now under `root` (floating ones included) that `take` accepts, by name.
    std::vector<std::string> toolbarNames(const std::function<bool(TTBToolbar&)>& take) const {
        std::vector<std::string> names;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* t = qobject_cast<TTBToolbar*>(widget); t && t->isVisible() && take(*t))
                if (!t->objectName().isEmpty() &&
                    std::find(names.begin(), names.end(), t->objectName().toStdString()) ==
                        names.end())
                    names.push_back(t->objectName().toStdString());
        return names;
    }
    static TTBToolbar* toolbar(const std::string& name) {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* t = qobject_cast<TTBToolbar*>(widget);
                t && t->isVisible() && t->objectName().toStdString() == name)
                return t;
        return nullptr;
    }
    bool mainToolbar(TTBToolbar& t) const {
        return &t == w->Bars().tbSetupExitHelp || &t == w->Bars().TBModulSelect ||
               &t == w->Bars().TBUhr;
    }

    // Every item of the toolbars `take` accepts.
    void walkToolbars(const WalkState& s, const std::function<bool(TTBToolbar&)>& take) {
        for (const std::string& name : toolbarNames(take)) {
            if (!ensure(s)) return;
            TTBToolbar* bar = toolbar(name);
            if (!bar) continue;
            std::vector<ItemCommand> commands;
            walk->Run(name + ": open its menus", [&] { commands = walk->ToolbarCommands(*bar); });
            for (const ItemCommand& c : commands) {
                if (leavesTheProgram(c.label)) continue;
                if (!ensure(s)) return;
                TTBToolbar* now = toolbar(name);
                if (!now) continue;
                walk->Run(name + ": " + c.label, [&] { walk->ClickToolbarItem(*now, c); });
            }
        }
    }

    // Every entry of every popup menu that a right click on a widget under `root` opens.
    void walkPopups(const WalkState& s, const std::function<QWidget*()>& root) {
        if (!ensure(s) || !root()) return;
        const auto sources = walk->FindPopups(*root());
        for (const CommandWalk::PopupSource& source : sources)
            for (const ItemCommand& c : source.commands) {
                if (leavesTheProgram(c.label)) continue;
                if (!ensure(s) || !source.widget) break;
                QWidget* widget = source.widget;
                walk->Run("popup of " + source.label + ": " + c.label,
                          [&] { walk->ClickPopupItem(*widget, c); });
            }
    }

    // Every key, at the window's focus (`focus` when the focus is nowhere or in a text box).
    void walkKeys(const WalkState& s, const std::function<QWidget*()>& focus) {
        for (const CommandWalk::Key& key : CommandWalk::Keys()) {
            if (!ensure(s)) return;
            QWidget* at = QApplication::focusWidget();
            const bool typing =
                at && (qobject_cast<QLineEdit*>(at) || qobject_cast<QAbstractSpinBox*>(at) ||
                       qobject_cast<QTextEdit*>(at) || qobject_cast<QAbstractItemView*>(at) ||
                       qobject_cast<QComboBox*>(at));
            if ((!at || typing || !at->isVisible() || at->window() != w.get()) && focus())
                focus()->setFocus(Qt::OtherFocusReason);
            QWidget* fallback = focus() ? focus() : w.get();
            walk->Run(key.label, [&] { CommandWalk::Press(key, fallback); });
        }
    }

    // The whole walk of a mode window in a state: its own toolbars, its popups, its keys.
    void walkModeState(const WalkState& s, const std::function<QWidget*()>& focus) {
        walk->State(s.name);
        if (!ensure(s)) {
            ADD_FAILURE() << "state " << s.name << " could not be made";
            return;
        }
        walkToolbars(s, [&](TTBToolbar& t) { return !mainToolbar(t); });
        walkPopups(s, [&] { return w->LeftArea(); });
        walkPopups(s, [&] { return w->SnapOn(); });
        walkKeys(s, focus);
    }

    // ---- the windows -------------------------------------------------------------------------
    TFFTDISPLAY* transfer() const {
        if (!w || w->CurrentWindow() != kModeTransfer) return nullptr;
        auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
        return mode ? mode->Display() : nullptr;
    }
    bool openTransfer() {
        if (transfer()) return true;
        w->Modes().SwitchToFFT();
        return waitFor([&] { return transfer() != nullptr; });
    }
    TRTA* analyser() const {
        if (!w || w->CurrentWindow() != kModeAnalyser) return nullptr;
        auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
        return rta && rta->AnalyserActive() ? rta : nullptr;
    }
    // The live analyser open and running in live mode `mode`; false when it is not. A display
    // that a command left held is let go, as the user lets it go with the hold button: held, it
    // takes no new spectrum, and one that a command cleared meanwhile (a new averaging) stays
    // empty, with nothing to latch. The hold comes from the hold button and from the level
    // trigger (the amplitude menu), which holds the display at the first spectrum above its
    // level, whenever that is painted.
    bool analyserInMode(int mode) {
        if (!analyser()) w->ModeAction(kModeAnalyser)->trigger();
        waitFor([&] { return analyser() != nullptr; }, 60000);
        if (analyser() && LiveAnalyserMode(analyser()) != mode) analyser()->setMode(mode);
        if (analyser() && analyser()->Fest->isChecked()) analyser()->Fest->trigger();
        return waitFor([&] { return analyser() && LiveAnalyserMode(analyser()) == mode; });
    }
    // The transfer mode's live curve is there (a latch takes it).
    bool liveCurve() {
        return waitFor(
            [&] {
                if (!analyser()) return false;
                const auto points = analyser()->TransferPoints();
                return points.size() > 2 && points[0].freq > 0.0;
            },
            30000);
    }
    // Runs `command`, confirming the name box a latch asks with (OK, the name as proposed).
    void confirmingNames(const std::function<void()>& command) {
        walk->SetModalVisitor([](QWidget& modal) {
            auto* box = dynamic_cast<TNamenInput*>(&modal);
            if (!box) return false;
            box->accept();
            return true;
        });
        command();
        walk->SetModalVisitor({});
    }
    TMLS* mls() const {
        if (!w || w->CurrentWindow() != kModeMls) return nullptr;
        return w->LeftArea()->findChild<TMLS*>();
    }

    // A window walked while it is open: its toolbars, the popups of its widgets, every key (the
    // window made again when a command closed it).
    void walkOpenWindow(const WalkState& s, const QPointer<QWidget>& window) {
        if (!ensure(s) || !window) return;
        walkToolbars(s, [&](TTBToolbar& t) { return window && t.window() == window; });
        walkPopups(s, [&]() -> QWidget* { return window; });
        for (const CommandWalk::Key& key : CommandWalk::Keys()) {
            if (!ensure(s) || !window) return;
            walk->Run(key.label, [&] { CommandWalk::Press(key, window); });
        }
    }
    // A crash dialog as a report shows it.
    template <typename Dialog>
    Dialog* crashDialog() {
        auto* dialog = new Dialog(w.get());
        crash::CrashDialogSettings settings;
        settings.sendConfigured = true;
        settings.dialogFlags = 0x03FF;
        settings.logFlags = 0x30;
        const std::string report =
            std::string(crash::kReportHeader) + "\r\n\r\nApplication:\r\n-\r\n  1.1 Name: quorvel";
        if constexpr (std::is_same_v<Dialog, crash::TCrashDialog>)
            dialog->Prepare("Access violation", report, settings);
        else
            dialog->Prepare("Access violation", settings);
        return dialog;
    }

    // What opens each dialog and tool window the walk goes through, as its owner opens it (or,
    // where its owner only hands it values, made with them). Windows made here go into `made`;
    // those of the program's windows belong to them.
    std::map<std::string, Maker> dialogMakers(std::vector<std::unique_ptr<QWidget>>& made) {
        const auto own = [&made](QWidget* window) {
            made.emplace_back(window);
            return window;
        };
        const auto withAnalyser = [&](const std::function<QWidget*(TRTA&)>& open) -> QWidget* {
            if (!analyserInMode(kLiveTransfer) || !liveCurve()) return nullptr;
            return open(*analyser());
        };
        const auto withTransfer =
            [&](const std::function<QWidget*(TFFTDISPLAY&)>& open) -> QWidget* {
            if (!openTransfer()) return nullptr;
            if (!transfer()->Data().MainShown) transfer()->LoadFile(kCurve);
            return open(*transfer());
        };
        return {
            {"TsetLiveDelay",
             [=, this] {
                 return withAnalyser([](TRTA& r) -> QWidget* {
                     r.OpenLiveDelayDialog();
                     return r.findChild<TsetLiveDelay*>();
                 });
             }},
            {"TDelayVorschlag",
             [=, this] {
                 // The suggestions of a search on the live curve, as its command asks for them.
                 // Against quick trace 1, latched from the live curve (its name confirmed).
                 return withAnalyser([&](TRTA& r) -> QWidget* {
                     const auto latched = [&] {
                         TMemTrace* t = r.Traces().MemTrace(1);
                         return t && t->GetState() != 0;
                     };
                     if (!latched()) confirmingNames([&] { test::ShiftDigitClick(r.malen, 1); });
                     if (!r.SuggestionWindow() && latched()) {
                         r.StartDelaySuggestion(*r.Traces().MemTrace(1));
                         waitFor([&] { return r.SuggestionWindow() != nullptr; }, 60000);
                     }
                     return r.SuggestionWindow();
                 });
             }},
            {"TRTADelay",
             [=, this] {
                 return withAnalyser([&](TRTA& r) -> QWidget* {
                     return own(new TRTADelay(&r, 48000.0, 0, mainFile().string(),
                                              [&r](int n) { return r.SchemeColour(n); }));
                 });
             }},
            {"TAThresSelect",
             [=, this] {
                 return withAnalyser([](TRTA& r) -> QWidget* {
                     r.RTAFrame->PAmpThresClick(r.RTAFrame->mapToGlobal(QPoint(10, 10)));
                     return r.RTAFrame->Picker();
                 });
             }},
            {"TPEQSet",
             [=, this] {
                 return withTransfer([](TFFTDISPLAY& d) -> QWidget* {
                     if (!PEQSet() || !PEQSet()->isVisible()) d.aPEQ->Click();
                     return PEQSet();
                 });
             }},
            {"TXCurveSet",
             [=, this] {
                 return withTransfer([](TFFTDISPLAY& d) -> QWidget* {
                     ShowXCurveSet(&d);
                     return XCurveSet();
                 });
             }},
            {"TfDMatrix", [=, this] { return own(new TfDMatrix(w.get())); }},
            {"TTATSet", [=, this] { return own(new TTATSet(TATSettings{}, w.get())); }},
            {"TAutoCross", [=, this] { return own(new TAutoCross(w.get())); }},
            {"TTracesetup", [=, this] { return own(new TTracesetup(w.get())); }},
            {"TStateInfoDisplay", [=, this] { return own(new TStateInfoDisplay(w.get())); }},
            {"TDravZORload", [=, this] { return own(new TDravZORload(w.get())); }},
            {"TProjektFileSelect", [=, this] { return own(new TProjektFileSelect(w.get())); }},
            {"TMatrixQT", [=, this] { return own(new TMatrixQT(w->Pro(), w.get())); }},
            {"THWInfo", [=, this] { return own(new THWInfo(false, w.get())); }},
            {"TVUSetup", [=, this] { return own(new TVUSetup(VUSettings{}, w.get())); }},
            {"TSettime",
             [=, this] { return own(new TSettime(GlobalSettings().Reg.Timinginfo, w.get())); }},
            {"TfAbout", [=, this] { return own(new TfAbout(w.get())); }},
            {"TsetupEx", [=, this] { return own(new TsetupEx(w.get())); }},
            {"TErrorDetails",
             [=, this] {
                 return own(new TErrorDetails("Virtual card", mainFile().string(), w.get()));
             }},
            {"THelpWindow", [=, this] { return own(new THelpWindow(w.get())); }},
            {"TSelectLanguage", [=, this] { return own(new TSelectLanguage(w.get())); }},
            {"TfVirtualCard", [=, this] { return own(new TfVirtualCard(w.get())); }},
            {"TSetMIR", [=, this] { return own(new TSetMIR(48000.0, w.get())); }},
            {"TSetMLSPink", [=, this] { return own(new TSetMLSPink(48000.0, w.get())); }},
            {"TsetMlsWhite", [=, this] { return own(new TsetMlsWhite(48000.0, w.get())); }},
            {"TfSetSweep", [=, this] { return own(new TfSetSweep(w.get())); }},
            {"TDirtyLoad", [=, this] { return own(new TDirtyLoad(w.get())); }},
            {"TMakroinfo", [=, this] { return own(new TMakroinfo(w.get())); }},
            {"Twindowselect", [=, this] { return own(new Twindowselect(w.get())); }},
            {"TfSetLSParam", [=, this] { return own(new TfSetLSParam(w.get())); }},
            {"TPrintText", [=, this] { return own(new TPrintText(w.get())); }},
            {"TNamenInput", [=, this] { return own(new TNamenInput(w.get())); }},
            {"TStringEdit", [=, this] { return own(new TStringEdit(w.get())); }},
            {"TMBSilent", [=, this] { return own(new TMBSilent(w.get())); }},
            {"TSideToSave", [=, this] { return own(new TSideToSave(w.get())); }},
            {"TASIOCrash", [=, this] { return own(new TASIOCrash(w.get())); }},
            {"TFSetDirect", [=, this] { return own(new TFSetDirect(w.get())); }},
            {"TFSetWave", [=, this] { return own(new TFSetWave(w.get())); }},
            {"TTSASS", [=, this] { return own(new TTSASS(w.get())); }},
            {"TCrashDialog", [=, this] { return own(crashDialog<crash::TCrashDialog>()); }},
            {"TClassicCrashDialog",
             [=, this] { return own(crashDialog<crash::TClassicCrashDialog>()); }},
            {"TReproduceDialog", [=, this] { return own(new crash::TReproduceDialog(w.get())); }},
            {"TSendProgressDialog",
             [=, this] { return own(new crash::TSendProgressDialog(w.get())); }},
        };
    }

    // The windows the walk leaves to their owners, made here with the values their owners hand
    // them, for the look of their texts.
    std::map<std::string, Maker> ownedWindowMakers(std::vector<std::unique_ptr<QWidget>>& made) {
        const auto own = [&made](QWidget* window) {
            made.emplace_back(window);
            return window;
        };
        const auto asio = [this]() -> TASIOIO& {
            if (!asio_)
                asio_ = std::make_unique<TASIOIO>((user.dir / "AudioSettings140.ini").string(),
                                                  platform::kNoWindow);
            return *asio_;
        };
        const auto macro = [this]() -> TZorMakro& {
            if (!macro_) macro_ = std::make_unique<TZorMakro>(dataDir().string(), 48000);
            return *macro_;
        };
        return {
            {"TFIntro", [=, this] { return own(new TFIntro(w.get())); }},
            {"TFortschritt", [=, this] { return own(new TFortschritt(w.get())); }},
            {"TLevelInfo", [=, this] { return own(new TLevelInfo(w.get())); }},
            {"TMLSStatus", [=, this] { return own(new TMLSStatus(w.get())); }},
            {"TsmallInfoForm",
             [=, this] {
                 auto* info = new TsmallInfoForm(ZORGUI, w.get());
                 info->ShowText(QStringLiteral("1.00 kHz  -3.0 dB"));
                 return own(info);
             }},
            {"TFSetAsio", [=, this] { return own(new TFSetAsio(w->AsioAssignments(), w.get())); }},
            {"TAARecall",
             [=, this] {
                 return own(new TAARecall(w->AsioAssignments(), &asio(), 48000, w.get()));
             }},
            {"TaatoButton",
             [=, this] {
                 return own(
                     new TaatoButton(w->AsioAssignments(), &asio(), {-1, -1, -1, -1}, w.get()));
             }},
            {"TreenableDriver",
             [=, this] { return own(new TreenableDriver({"Virtual card"}, w.get())); }},
            {"TSweepSet",
             [=, this] {
                 TSinus sweep;
                 sweep.Kind = kSignalSweep;
                 sweep.F1 = 20;
                 sweep.F2 = 20000;
                 sweep.SampleRate = 48000;
                 sweep.Period = 65536;
                 sweep.SweepLength = 65536;
                 return own(
                     new TSweepSet(sweep, 48000, (dataDir() / "Sweeps.ini").string(), w.get()));
             }},
            {"TPopUserMakro",
             [=, this] { return own(new TPopUserMakro(macro(), 48000, 1, w.get())); }},
            {"TUserMakroPop", [=, this] { return own(new TUserMakroPop([](int) {}, w.get())); }},
            {"TTBPopupWindow",
             [=, this]() -> QWidget* {
                 // The main window's Setup menu, as Alt+S opens it; the menu loop runs until the
                 // menu is measured and closed.
                 w->activateWindow();
                 QTest::keyClick(w.get(), Qt::Key_S, Qt::AltModifier);
                 return nullptr;
             }},
            {"TTBFloatingWindowParent",
             [=, this]() -> QWidget* {
                 // A toolbar of the main window dragged off its dock.
                 for (TTBToolbar* bar : w->findChildren<TTBToolbar*>())
                     if (bar->isVisible() && !bar->Floating()) {
                         bar->SetFloating(true);
                         floated_ = bar;
                         return bar->FloatingParent();
                     }
                 return nullptr;
             }},
        };
    }

    std::unique_ptr<TASIOIO> asio_;
    std::unique_ptr<TZorMakro> macro_;
    // A toolbar floated to be measured, docked again afterwards.
    QPointer<TTBToolbar> floated_;
    std::unique_ptr<TZORMAT> w;
    std::unique_ptr<CommandWalk> walk;
    std::set<std::string> lostStates_;
};

// The main window: its menu bar, mode bar and clock bar with nothing open and with each mode
// window open; its popups and keys with nothing open; Exit last.
TEST_F(CommandWalkTest, MainWindow) {
    start("main window");
    // A settings page that a command opened is left by Exit (its mode bar is hidden meanwhile).
    const auto leavePage = [&] {
        if (IsSettingsPage(w->CurrentWindow())) w->smExitClick();
    };
    const WalkState states[] = {
        {"nothing open", [&] { w->CloseCurrentMode(); },
         [&] { return w->CurrentWindow() == kModeNone; }},
        {"live analyser open",
         [&] {
             leavePage();
             w->ModeAction(kModeAnalyser)->trigger();
         },
         [&] { return analyser() != nullptr; }},
        {"transfer-function window with a curve",
         [&] {
             leavePage();
             if (openTransfer() && !transfer()->Data().MainShown) transfer()->LoadFile(kCurve);
         },
         [&] { return transfer() && transfer()->Data().MainShown; }},
        {"MLS window open",
         [&] {
             leavePage();
             w->ModeAction(kModeMls)->trigger();
         },
         [&] { return mls() != nullptr; }},
    };
    for (const WalkState& s : states) {
        walk->State(s.name);
        ASSERT_TRUE(ensure(s)) << s.name;
        walkToolbars(s, [&](TTBToolbar& t) { return mainToolbar(t); });
    }
    // The window's popups and keys also while the live analyser runs in it.
    const WalkState& live = states[1];
    walk->State(live.name);
    ASSERT_TRUE(ensure(live));
    walkPopups(live, [&] { return static_cast<QWidget*>(w.get()); });
    walkKeys(live, [&] { return static_cast<QWidget*>(w.get()); });
    const WalkState& empty = states[0];
    walk->State(empty.name);
    walkPopups(empty, [&] { return static_cast<QWidget*>(w.get()); });
    walkKeys(empty, [&] { return static_cast<QWidget*>(w.get()); });
    // Exit with nothing open ends the program.
    ASSERT_TRUE(ensure(empty));
    walk->Run("EXIT", [&] { w->smExitClick(); });
}

// The transfer-function window, empty and with each kind of curve.
TEST_F(CommandWalkTest, TransferFunction) {
    {
        fs::create_directories(dataDir());
        TZorMakro macro(dataDir().string(), 48000);
        ASSERT_TRUE(macro.Load(7));
        macro.SetModus(kMeasureWhiteMls);
        macro.SetEndlos(true);
        ASSERT_TRUE(macro.Save());
    }
    start("transfer-function window");
    const auto withCurve = [&] {
        if (!openTransfer()) return false;
        if (!transfer()->Data().MainShown) transfer()->LoadFile(kCurve);
        return transfer()->Data().MainShown;
    };
    const auto hasCurve = [&] { return transfer() && transfer()->Data().MainShown; };
    const auto focus = [&]() -> QWidget* { return transfer(); };
    const WalkState states[] = {
        {"empty", [&] { openTransfer(); }, [&] { return transfer() != nullptr; }},
        // Before any curve of its own: the quick traces the window finds as it opens.
        {"quick traces only",
         [&] {
             for (int n = 1; n <= 2; ++n) {
                 std::unique_ptr<TMemTrace>& slot = w->QuickTraces().Slot(1, n);
                 if (!slot) slot = std::make_unique<TMemTrace>(n);
                 if (slot->GetState() == 0 && slot->LoadFromFile(kCurve) == 0) slot->Show();
             }
             w->CloseCurrentMode();
             openTransfer();
         },
         [&] {
             return transfer() && !transfer()->Data().MainShown && transfer()->QuickTrace(1) &&
                    transfer()->QuickTrace(1)->GetState() != 0;
         }},
        {"main curve", [&] { withCurve(); }, hasCurve},
        {"memory trace",
         [&] {
             if (withCurve() && transfer()->MemoryTrace().GetState() == 0)
                 transfer()->CopyToMemory();
         },
         [&] { return hasCurve() && transfer()->MemoryTrace().GetState() != 0; }},
        {"sum",
         [&] {
             if (!withCurve()) return;
             transfer()->AssignQuickTrace(1);
             transfer()->AssignQuickTrace(2);
             transfer()->aCreateSummeExecute();
         },
         [&] { return hasCurve() && transfer()->SumTrace().GetState() != 0; }},
        {"calibration on",
         [&] {
             if (!withCurve()) return;
             const fs::path file = dataDir() / "flat.csm";
             writeFlatCalibration(file, transfer()->Data().FFTMessInfo.SampleRate);
             transfer()->LoadCalibration(file.string());
         },
         // The window's switch: the stored curve itself keeps the calibration it was stored
         // with.
         [&] { return hasCurve() && transfer()->Calclick->Checked(); }},
        // The EQ curve shown, with one filter set in its editor (+5 dB at 450 Hz).
        {"PEQ curve",
         [&] {
             if (!withCurve()) return;
             if (!PEQSet() || !PEQSet()->isVisible()) transfer()->aPEQ->Click();
             TPEQSet* editor = PEQSet();
             if (!editor || PEQTrace()->SectionGain(0) != 0.0) return;
             editor->seFQ1k->setValue(0);
             editor->seFQ100->setValue(4);
             editor->seFQ10->setValue(5);
             for (int i = 0; i < 10; ++i)
                 editor->gainUp->click();
         },
         [&] {
             return hasCurve() && PEQSet() && PEQTrace()->GetState() != 0 &&
                    PEQTrace()->SectionGain(0) != 0.0;
         }},
        // The window keeps its overlay from then on.
        {"overlay",
         [&] {
             if (withCurve()) transfer()->LoadOverlay(kCurve);
         },
         [&] { return hasCurve() && transfer()->OverlayTrace().GetState() != 0; }},
        // Last: the user's macro 7 (an endless white MLS measurement) runs from the MLS window
        // and hands each result over here while the commands run; "Repeat measurement" starts
        // it again when a command stopped it.
        {"measuring",
         [&] {
             const TransferLinks& links = TransferWindowLinks();
             if (transfer() && links.mlsPresent && links.mlsPresent() && links.activeMacro() == 7) {
                 if (!links.mlsRepeating()) transfer()->Arepeat->Click();
                 return;
             }
             w->ModeAction(kModeMls)->trigger();
             if (!waitFor([&] { return mls() && !mls()->MeasurementActive(); }, 20000)) return;
             if (mls()->Macro().Load(7)) mls()->RunMacro(7, mls()->Macro());
         },
         [&] {
             const TransferLinks& links = TransferWindowLinks();
             return hasCurve() && links.mlsRepeating && links.mlsRepeating();
         }},
    };
    for (const WalkState& s : states)
        walkModeState(s, focus);
}

// The live analyser in each of its modes, running on the virtual card; then with each kind of
// stored curve beside the live one, made as a user makes it, in the modes that draw it: in the
// transfer mode the mode's memory trace (F5), the quick traces (Shift+1, Shift+2, their names
// confirmed), their sum (Shift+0), the microphone correction chosen through its command (M), the EQ
// curve with a filter, and an overlay loaded through its command (O); the overlay and the
// correction also in the FFT and the mixed mode, the overlay in the octave mode and the correction
// in the third-octave mode; in the FFT and the mixed mode also the mode's memory trace (F5), quick
// traces (Shift+1, Shift+2) and their sum (Shift+0), in the impulse view (the generator playing)
// its stored response (F5) and quick traces; quick traces and an overlay of its own (a stored quick
// trace) in the impedance mode. The curves stay as the states follow one another.
TEST_F(CommandWalkTest, LiveAnalyser) {
    start("live analyser");
    const auto focus = [&]() -> QWidget* { return analyser() ? analyser()->malen : nullptr; };
    for (int mode = 1; mode <= 8; ++mode) {
        const WalkState s{"running in mode " + std::to_string(mode),
                          [&, mode] { analyserInMode(mode); },
                          [&, mode] { return analyser() && LiveAnalyserMode(analyser()) == mode; }};
        walkModeState(s, focus);
    }
    const auto in = [&](int mode) { return analyser() && LiveAnalyserMode(analyser()) == mode; };
    const auto transferMode = [&] { return analyserInMode(kLiveTransfer) && liveCurve(); };
    const auto quick = [&](int n) {
        TMemTrace* t = analyser() ? analyser()->Traces().MemTrace(n) : nullptr;
        return t ? t->GetState() : 0;
    };
    // A quick trace latched (its name confirmed), and shown.
    const auto latchQuick = [&](int n) {
        if (quick(n) == 0) confirmingNames([&] { test::ShiftDigitClick(focus(), n); });
        if (quick(n) == 2) QTest::keyClick(focus(), static_cast<Qt::Key>(Qt::Key_0 + n));
    };
    // Quick traces 1 and 2 latched, once the mode has a curve to latch.
    const auto latchBoth = [&] {
        return waitFor(
            [&] {
                latchQuick(1);
                latchQuick(2);
                return quick(1) != 0 && quick(2) != 0;
            },
            30000);
    };
    // A file the user picks in the open dialog that `command` shows.
    const auto choosing = [&](const fs::path& file, const std::function<void()>& command) {
        TraceUi& ui = GetTraceUi();
        const auto dialog = ui.OpenDialog;
        ui.OpenDialog = [&](const FileDialogRequest&) {
            return std::optional<std::string>(file.string());
        };
        command();
        ui.OpenDialog = dialog;
    };
    // The correction curve chosen when none is loaded; switched on again (M) when a command
    // switched it off.
    const auto calibration = [&](int mode) {
        return WalkState{"mode " + std::to_string(mode) + ", calibration on",
                         [&, mode] {
                             if (!analyserInMode(mode)) return;
                             const fs::path file = dataDir() / "flat_mic.QLD";
                             writeFlatCorrection(file, RTAMessInfo().SampleRate);
                             const TMessInfo& mic = MicCorrection().MicCalInfo;
                             if (mic.DataType == kDataEmpty || mic.Shown == 0)
                                 choosing(file, [&] { QTest::keyClick(focus(), Qt::Key_M); });
                         },
                         [&, mode] {
                             const TMessInfo& mic = MicCorrection().MicCalInfo;
                             return in(mode) && mic.DataType != kDataEmpty && mic.Shown != 0 &&
                                    RTAMessInfo().MicCorrected == 1;
                         }};
    };
    // The overlay loaded through its command (O) from `file` when none is loaded, shown again
    // (O) when a command hid it.
    const auto overlay = [&](int mode, const std::function<fs::path()>& file) {
        return WalkState{"mode " + std::to_string(mode) + ", overlay",
                         [&, mode, file] {
                             if (!analyserInMode(mode)) return;
                             if (Overlay().OverlayInfo.DataType <= 0)
                                 choosing(file(), [&] { QTest::keyClick(focus(), Qt::Key_O); });
                             else if (!GlobalSettings().Anzeige.OverlayAn)
                                 QTest::keyClick(focus(), Qt::Key_O);
                         },
                         [&, mode] {
                             return in(mode) && Overlay().OverlayInfo.DataType > 0 &&
                                    GlobalSettings().Anzeige.OverlayAn;
                         }};
    };
    const auto curve = [] { return fs::path(kCurve); };
    // The impulse view measures a response only while the generator plays into the card: the
    // user starts it with the generator's button before latching one.
    const auto sounding = [&](int mode) {
        if (mode == kLiveImpulse && IsOutputMuted() && w->sbSoundStart->isEnabled())
            QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    };
    // In the FFT and the mixed mode, once the mode has drawn a spectrum (and in the impulse view,
    // once it shows a response): the mode's memory trace (F5), quick traces 1 and 2 (Shift+1,
    // Shift+2, the name box confirmed) and their sum (Shift+0; spectra latched as grid curves can
    // be summed).
    const auto memory = [&](int mode) {
        const auto stored = [&, mode] {
            TMemTrace* m = analyser() ? analyser()->ModeMemTrace(mode) : nullptr;
            return m && m->GetState() != 0;
        };
        return WalkState{"mode " + std::to_string(mode) + ", memory trace",
                         [&, mode, stored] {
                             if (!analyserInMode(mode)) return;
                             sounding(mode);
                             waitFor(
                                 [&] {
                                     if (!stored()) QTest::keyClick(focus(), Qt::Key_F5);
                                     return stored();
                                 },
                                 30000);
                         },
                         [&, mode, stored] { return in(mode) && stored(); }};
    };
    const auto quickTraces = [&](int mode) {
        return WalkState{"mode " + std::to_string(mode) + ", quick traces",
                         [&, mode] {
                             if (!analyserInMode(mode)) return;
                             sounding(mode);
                             latchBoth();
                         },
                         [&, mode] { return in(mode) && quick(1) != 0 && quick(2) != 0; }};
    };
    const auto sum = [&](int mode) {
        const auto summed = [&] {
            TMemTrace* t = analyser() ? analyser()->Traces().SumTrace() : nullptr;
            return t && t->GetState() != 0;
        };
        return WalkState{"mode " + std::to_string(mode) + ", sum",
                         [&, mode, summed] {
                             if (!analyserInMode(mode)) return;
                             latchBoth();
                             if (!summed()) test::ShiftDigitClick(focus(), 0);
                         },
                         [&, mode, summed] { return in(mode) && summed(); }};
    };
    const WalkState states[] = {
        {"mode 2, memory trace",
         [&] {
             const TMemTrace* memory = analyser() ? analyser()->TransferMemTrace() : nullptr;
             if (transferMode() && (!memory || memory->GetState() == 0))
                 QTest::keyClick(focus(), Qt::Key_F5);
         },
         [&] {
             return in(kLiveTransfer) && analyser()->TransferMemTrace() &&
                    analyser()->TransferMemTrace()->GetState() != 0;
         }},
        {"mode 2, quick traces",
         [&] {
             if (!transferMode()) return;
             latchQuick(1);
             latchQuick(2);
         },
         [&] { return in(kLiveTransfer) && quick(1) != 0 && quick(2) != 0; }},
        {"mode 2, sum",
         [&] {
             if (!transferMode()) return;
             latchQuick(1);
             latchQuick(2);
             TMemTrace* sum = analyser()->Traces().SumTrace();
             if (sum && sum->GetState() == 0) test::ShiftDigitClick(focus(), 0);
         },
         [&] {
             TMemTrace* sum = analyser() ? analyser()->Traces().SumTrace() : nullptr;
             return in(kLiveTransfer) && sum && sum->GetState() != 0;
         }},
        calibration(kLiveTransfer),
        // The EQ curve shown, with one filter set in its editor (+5 dB at 450 Hz).
        {"mode 2, PEQ curve",
         [&] {
             if (!transferMode()) return;
             TRTAToolbars& bars = analyser()->Toolbars();
             if (!PEQSet() || !PEQSet()->isVisible()) bars.Item("aPEQ")->Click();
             if (TPEQSet* editor = PEQSet(); editor && PEQTrace()->SectionGain(0) == 0.0) {
                 editor->seFQ1k->setValue(0);
                 editor->seFQ100->setValue(4);
                 editor->seFQ10->setValue(5);
                 for (int i = 0; i < 10; ++i)
                     editor->gainUp->click();
             }
             if (PEQTrace()->GetState() != 1) bars.Item("aShowPeq")->Click();
         },
         [&] {
             return in(kLiveTransfer) && PEQSet() && PEQTrace()->GetState() == 1 &&
                    PEQTrace()->SectionGain(0) != 0.0;
         }},
        overlay(kLiveTransfer, curve),
        overlay(kLiveFFT, curve),
        calibration(kLiveFFT),
        memory(kLiveFFT),
        quickTraces(kLiveFFT),
        sum(kLiveFFT),
        overlay(kLiveMixed, curve),
        calibration(kLiveMixed),
        memory(kLiveMixed),
        quickTraces(kLiveMixed),
        sum(kLiveMixed),
        overlay(kLiveOctave, curve),
        calibration(kLiveThirdOctave),
        // The impulse view's own stored response (F5) and quick traces (Shift+1, Shift+2).
        memory(kLiveImpulse),
        quickTraces(kLiveImpulse),
        // The impedance curve latched as the user latches it (once the mode has measured one).
        quickTraces(kLiveImpedance),
        // The impedance mode keeps an overlay of its own: the file quick trace 1 was stored in.
        overlay(kLiveImpedance,
                [&] {
                    TMemTrace* t = analyser() ? analyser()->Traces().MemTrace(1) : nullptr;
                    return fs::path(t ? t->GetInfo().FilePath.Get() : std::string());
                }),
    };
    for (const WalkState& s : states)
        walkModeState(s, focus);
    // Each state was made again whenever a command had ended it: no command of a state was left
    // out.
    EXPECT_TRUE(lostStates_.empty()) << "lost: " << *lostStates_.begin();
}

// A display that a command held (the hold button; the level trigger holds it too, at the first
// spectrum above its level) and then cleared (another window shape empties the spectra, and a
// held display computes none) has nothing to latch: the live analyser's states let the hold go,
// as the user does with the hold button, before they latch their curves.
TEST_F(CommandWalkTest, LiveAnalyserStatesLetAHeldAndClearedDisplayGo) {
    start("live analyser, held and cleared");
    const auto quick = [&] {
        TMemTrace* t = analyser() ? analyser()->Traces().MemTrace(1) : nullptr;
        return t ? t->GetState() : 0;
    };
    const auto latch = [&] {
        return waitFor(
            [&] {
                if (analyser() && quick() == 0)
                    confirmingNames([&] { test::ShiftDigitClick(analyser()->malen, 1); });
                return quick() != 0;
            },
            30000);
    };
    ASSERT_TRUE(analyserInMode(kLiveFFT));
    ASSERT_EQ(quick(), 0);
    analyser()->Fest->trigger();
    ASSERT_TRUE(analyser()->Fest->isChecked());
    // Another window shape, chosen in the toolbar's menu as the walk chooses it.
    TTBToolbar* bar = toolbar("LabBar3");
    ASSERT_NE(bar, nullptr);
    int chosen = 0;
    for (const ItemCommand& c : walk->ToolbarCommands(*bar))
        if (c.label.rfind("Window > ", 0) == 0)
            walk->Run(c.label, [&] { chosen += walk->ClickToolbarItem(*bar, c) ? 1 : 0; });
    ASSERT_GE(chosen, 2);
    ASSERT_TRUE(analyser()->Fest->isChecked());
    // The state's making lets the hold go, and the quick trace is latched.
    ASSERT_TRUE(analyserInMode(kLiveFFT));
    EXPECT_TRUE(latch()) << "nothing to latch on the held display";
    EXPECT_FALSE(analyser()->Fest->isChecked());
}

// The feedback finder, running on the virtual card.
TEST_F(CommandWalkTest, FeedbackFinder) {
    start("feedback finder");
    const auto finder = [&]() -> TFBFDISP* {
        if (!w || w->CurrentWindow() != kModeFeedback) return nullptr;
        return w->LeftArea()->findChild<TFBFDISP*>();
    };
    const WalkState s{"running",
                      [&] {
                          if (!finder()) w->ModeAction(kModeFeedback)->trigger();
                          waitFor([&] { return finder() != nullptr; }, 60000);
                      },
                      [&] { return finder() != nullptr; }};
    walkModeState(s, [&]() -> QWidget* { return finder(); });
}

// The MLS window before and after a measurement.
TEST_F(CommandWalkTest, Mls) {
    start("MLS window");
    const auto focus = [&]() -> QWidget* { return mls(); };
    const auto open = [&] {
        if (!mls()) w->ModeAction(kModeMls)->trigger();
        return waitFor([&] { return mls() != nullptr; });
    };
    // A command may have started a measurement (or a repetition of it): it is stopped first.
    const auto stopped = [&] {
        if (mls() && mls()->MeasurementActive()) mls()->StopMeasurement();
        return waitFor([&] { return mls() && !mls()->MeasurementActive(); }, 20000);
    };
    // A command may have chosen another measurement type (Ctrl+O takes the oscilloscope): the
    // user chooses the white MLS in the type box again.
    const auto whiteMls = [&] {
        const int index = mls()->cbMessModus->findData(kMeasureWhiteMls);
        if (index < 0 || mls()->cbMessModus->currentIndex() == index) return;
        mls()->cbMessModus->setCurrentIndex(index);
        emit mls()->cbMessModus->activated(index);
    };
    const WalkState states[] = {
        {"empty", [&] { open(); }, [&] { return mls() != nullptr; }},
        {"measured",
         [&] {
             if (!open() || !stopped() || mls()->MainDisplay().HasData()) return;
             whiteMls();
             mls()->TBStart->Click();
             waitFor([&] { return mls() && mls()->MainDisplay().HasData(); }, 30000);
             stopped();
         },
         [&] { return mls() && mls()->MainDisplay().HasData() && !mls()->MeasurementActive(); }},
        {"measuring",
         [&] {
             if (!open() || mls()->MeasurementActive()) return;
             whiteMls();
             // Repeated, so that it goes on while the commands run.
             if (mls()->aRepeatIT && !mls()->aRepeatIT->isChecked()) mls()->aRepeatIT->trigger();
             mls()->TBStart->Click();
         },
         [&] { return mls() && mls()->MeasurementActive(); }},
    };
    for (const WalkState& s : states)
        walkModeState(s, focus);
}

// The trace manager, shown beside the main window with a curve in the transfer-function window.
TEST_F(CommandWalkTest, TraceManager) {
    start("trace manager");
    TTraceMan* manager = w->TraceManager();
    ASSERT_NE(manager, nullptr);
    walk->KeepWindows({w.get(), manager});
    const WalkState s{"shown",
                      [&] {
                          if (openTransfer() && transfer()->CurveCount() == 0)
                              transfer()->LoadFile(kCurve);
                          manager->show();
                      },
                      [&] { return manager->isVisible() && transfer() != nullptr; }};
    walk->State(s.name);
    ASSERT_TRUE(ensure(s));
    walkToolbars(s, [&](TTBToolbar& t) { return t.window() == manager; });
    walkPopups(s, [&] { return static_cast<QWidget*>(manager); });
    walkKeys(s, [&] { return static_cast<QWidget*>(manager); });
}

// The room and STI windows, which the MLS window opens as modal windows over a measurement of a
// room: their commands are walked while they are open.
TEST_F(CommandWalkTest, RoomAndSti) {
    platform::VirtualDeviceSettings room = test::QuietCard(-6.0, 2.0);
    room.room = platform::VirtualRoom::Synthesised;
    room.noiseDb = -110.0;
    useCard(room);
    start("room and STI windows");
    walk->State("measured");
    w->ModeAction(kModeMls)->trigger();
    ASSERT_TRUE(waitFor([&] { return mls() != nullptr; }));
    mls()->TBStart->Click();
    ASSERT_TRUE(waitFor(
        [&] { return mls() && mls()->MainDisplay().HasData() && !mls()->MeasurementActive(); },
        120000));
    int walked = 0;
    walk->SetModalVisitor([&](QWidget& modal) {
        const bool roomWindow = qobject_cast<TfRaum*>(&modal) != nullptr;
        if (!roomWindow && !qobject_cast<TSTIWindow*>(&modal)) return false;
        ++walked;
        const std::string state = roomWindow ? "room window" : "STI window";
        walk->State(state);
        QPointer<QWidget> window(&modal);
        std::vector<std::string> names;
        for (TTBToolbar* t : modal.findChildren<TTBToolbar*>())
            if (t->isVisible() && !t->objectName().isEmpty())
                names.push_back(t->objectName().toStdString());
        const auto toolbarIn = [&](const std::string& name) -> TTBToolbar* {
            if (!window) return nullptr;
            for (TTBToolbar* t : window->findChildren<TTBToolbar*>())
                if (t->objectName().toStdString() == name) return t;
            return nullptr;
        };
        for (const std::string& name : names) {
            TTBToolbar* bar = toolbarIn(name);
            if (!bar) break;
            std::vector<ItemCommand> commands;
            walk->Run(name + ": open its menus", [&] { commands = walk->ToolbarCommands(*bar); });
            for (const ItemCommand& c : commands) {
                if (c.label == "Close" || c.label == "Exit") continue; // closed last
                TTBToolbar* now = toolbarIn(name);
                if (!now) break;
                walk->Run(name + ": " + c.label, [&] { walk->ClickToolbarItem(*now, c); });
            }
        }
        if (window) {
            const auto sources = walk->FindPopups(*window);
            for (const CommandWalk::PopupSource& source : sources)
                for (const ItemCommand& c : source.commands) {
                    if (!window || !source.widget) break;
                    QWidget* widget = source.widget;
                    walk->Run("popup of " + source.label + ": " + c.label,
                              [&] { walk->ClickPopupItem(*widget, c); });
                }
        }
        for (const CommandWalk::Key& key : CommandWalk::Keys()) {
            if (!window) break;
            // Escape and Return end the window: it is closed last.
            if (key.key == Qt::Key_Escape || key.key == Qt::Key_Return) continue;
            walk->Run(key.label, [&] { CommandWalk::Press(key, window); });
        }
        walk->State("measured");
        return true;
    });
    walk->Run("Room", [&] { mls()->aRoom->trigger(); });
    ASSERT_TRUE(waitFor([&] { return mls() != nullptr; }));
    walk->Run("STI", [&] { mls()->aSTI->trigger(); });
    walk->SetModalVisitor({});
    EXPECT_EQ(walked, 2) << "the room and the STI window opened";
}

// Every settings page, opened from "SETUP".
TEST_F(CommandWalkTest, SettingsPages) {
    start("settings pages");
    for (std::int32_t page = kFirstSettingsPage; page <= kLastSettingsPage; ++page) {
        QAction* action = w->PageAction(page);
        if (!action || !action->isVisible() || !action->isEnabled()) continue;
        const WalkState s{"page " + std::to_string(page), [&, page] { w->OpenSettingsPage(page); },
                          [&, page] { return w->CurrentWindow() == page; }};
        walkModeState(s, [&]() -> QWidget* { return w->LeftArea(); });
        // Its save button takes the edits over and closes it.
        walk->Run("save the page", [&] { w->aSaveSetupExecute(); });
    }
}

// Every menu and submenu of every window, opened as a user opens them, in the states a user
// makes: the main window with each mode window open, the live analyser in each of its modes and
// with its stored curves, the transfer-function window with each kind of curve and with its EQ
// editor, the MLS window before, while and after it measures, the room and STI windows, the
// feedback finder, the trace manager, the delay windows of the live analyser and the settings
// pages. The toolbars' menus, the popups a right click opens and the popup menus the windows
// keep (their drop-downs) each show entries, and every entry has a caption.
TEST_F(CommandWalkTest, MenusOfEveryWindowShowEntriesWithCaptions) {
    start("every window");
    const auto quick = [&](int n) {
        TMemTrace* t = analyser() ? analyser()->Traces().MemTrace(n) : nullptr;
        return t ? t->GetState() : 0;
    };
    const auto in = [&](int mode) { return analyser() && LiveAnalyserMode(analyser()) == mode; };
    const auto transferMode = [&] { return analyserInMode(kLiveTransfer) && liveCurve(); };
    const auto latchBoth = [&] {
        const QPointer<QWidget> focus = analyser() ? analyser()->malen : nullptr;
        waitFor(
            [&] {
                for (int n = 1; n <= 2 && focus; ++n) {
                    if (quick(n) == 0) confirmingNames([&] { test::ShiftDigitClick(focus, n); });
                    if (quick(n) == 2) QTest::keyClick(focus, static_cast<Qt::Key>(Qt::Key_0 + n));
                }
                return quick(1) != 0 && quick(2) != 0;
            },
            30000);
    };
    const auto summed = [&] {
        TMemTrace* t = analyser() ? analyser()->Traces().SumTrace() : nullptr;
        return t && t->GetState() != 0;
    };
    const auto leavePage = [&] {
        if (w && IsSettingsPage(w->CurrentWindow())) w->smExitClick();
    };
    const auto mlsOpen = [&] {
        leavePage();
        if (!mls()) w->ModeAction(kModeMls)->trigger();
        return waitFor([&] { return mls() != nullptr; });
    };
    const auto mlsStopped = [&] {
        if (mls() && mls()->MeasurementActive()) mls()->StopMeasurement();
        return waitFor([&] { return mls() && !mls()->MeasurementActive(); }, 20000);
    };
    const auto withCurve = [&] {
        leavePage();
        if (!openTransfer()) return false;
        if (!transfer()->Data().MainShown) transfer()->LoadFile(kCurve);
        return transfer()->Data().MainShown;
    };
    const auto hasCurve = [&] { return transfer() && transfer()->Data().MainShown; };
    const auto finder = [&]() -> TFBFDISP* {
        if (!w || w->CurrentWindow() != kModeFeedback) return nullptr;
        return w->LeftArea()->findChild<TFBFDISP*>();
    };
    const auto left = [&]() -> QWidget* { return w ? w->LeftArea() : nullptr; };
    const auto snap = [&]() -> QWidget* { return w ? w->SnapOn() : nullptr; };
    const auto main = [&]() -> QWidget* { return w.get(); };
    TTraceMan* manager = w->TraceManager();
    ASSERT_NE(manager, nullptr);

    // A row: the state, how it is made, whether it holds, and the widgets whose right clicks
    // open popups.
    struct MenuRow {
        std::string state;
        std::function<void()> make;
        std::function<bool()> holds;
        std::vector<std::function<QWidget*()>> popupRoots;
    };
    std::vector<MenuRow> rows = {
        {"main window, nothing open",
         [&] { w->CloseCurrentMode(); },
         [&] { return w->CurrentWindow() == kModeNone; },
         {main}},
        {"main window, feedback finder",
         [&] {
             leavePage();
             if (!finder()) w->ModeAction(kModeFeedback)->trigger();
             waitFor([&] { return finder() != nullptr; }, 60000);
         },
         [&] { return finder() != nullptr; },
         {left, snap}},
        {"main window, transfer-function window empty",
         [&] {
             leavePage();
             w->CloseCurrentMode();
             openTransfer();
         },
         [&] { return transfer() && !transfer()->Data().MainShown; },
         {left, snap}},
        {"main window, transfer-function window with a curve",
         [&] { withCurve(); },
         hasCurve,
         {left, snap}},
        {"transfer-function window, sum",
         [&] {
             if (!withCurve()) return;
             transfer()->AssignQuickTrace(1);
             transfer()->AssignQuickTrace(2);
             transfer()->aCreateSummeExecute();
         },
         [&] { return hasCurve() && transfer()->SumTrace().GetState() != 0; },
         {left}},
        {"transfer-function window, PEQ editor open",
         [&] {
             if (withCurve() && (!PEQSet() || !PEQSet()->isVisible())) transfer()->aPEQ->Click();
         },
         [&] { return hasCurve() && PEQSet() && PEQSet()->isVisible(); },
         {left, [&]() -> QWidget* { return PEQSet(); }}},
        {"main window, MLS window empty",
         [&] { mlsOpen(); },
         [&] { return mls() && !mls()->MainDisplay().HasData(); },
         {left, snap}},
        {"MLS window, measured",
         [&] {
             if (!mlsOpen() || !mlsStopped() || mls()->MainDisplay().HasData()) return;
             mls()->TBStart->Click();
             waitFor([&] { return mls() && mls()->MainDisplay().HasData(); }, 30000);
             mlsStopped();
         },
         [&] { return mls() && mls()->MainDisplay().HasData() && !mls()->MeasurementActive(); },
         {left}},
        {"MLS window, measuring",
         [&] {
             if (!mlsOpen() || mls()->MeasurementActive()) return;
             if (mls()->aRepeatIT && !mls()->aRepeatIT->isChecked()) mls()->aRepeatIT->trigger();
             mls()->TBStart->Click();
         },
         [&] { return mls() && mls()->MeasurementActive(); },
         {left}},
        {"trace manager shown",
         [&] {
             if (withCurve()) manager->show();
         },
         [&] { return manager->isVisible() && hasCurve(); },
         {[&]() -> QWidget* { return manager; }}},
    };
    for (int mode = 1; mode <= 8; ++mode)
        rows.push_back({"live analyser, mode " + std::to_string(mode),
                        [&, mode] {
                            leavePage();
                            manager->hide();
                            analyserInMode(mode);
                        },
                        [&, in, mode] { return in(mode); },
                        {left, snap}});
    rows.push_back({"live analyser, mode 2, quick traces and their sum",
                    [&] {
                        if (!transferMode()) return;
                        latchBoth();
                        if (!summed()) test::ShiftDigitClick(analyser()->malen, 0);
                    },
                    [&] { return in(kLiveTransfer) && summed(); },
                    {left}});
    rows.push_back({"live analyser, live delay dialog open",
                    [&] {
                        if (transferMode()) analyser()->OpenLiveDelayDialog();
                    },
                    [&] {
                        return in(kLiveTransfer) && analyser()->findChild<TsetLiveDelay*>() &&
                               analyser()->findChild<TsetLiveDelay*>()->isVisible();
                    },
                    {[&]() -> QWidget* {
                        return analyser() ? analyser()->findChild<TsetLiveDelay*>() : nullptr;
                    }}});
    for (std::int32_t page = kFirstSettingsPage; page <= kLastSettingsPage; ++page) {
        QAction* action = w->PageAction(page);
        if (!action || !action->isVisible() || !action->isEnabled()) continue;
        rows.push_back({"settings page " + std::to_string(page),
                        [&, page] {
                            leavePage();
                            w->OpenSettingsPage(page);
                        },
                        [&, page] { return w->CurrentWindow() == page; },
                        {left}});
    }

    // What a state shows: every visible toolbar's menus, the popups of its widgets, and the
    // popup menus its windows keep.
    const auto checkWindows = [&](const std::vector<QWidget*>& roots) {
        // The windows of the state stay open while their menus are looked into.
        std::vector<QPointer<QWidget>> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) shown.emplace_back(top);
        walk->KeepWindows(shown);
        for (const std::string& name :
             toolbarNames([](TTBToolbar& t) { return t.window()->isVisible(); }))
            if (TTBToolbar* bar = toolbar(name))
                walk->Run(name + ": open its menus", [&] { walk->ToolbarCommands(*bar); });
        for (QWidget* root : roots)
            if (root) walk->FindPopups(*root);
        std::set<TTBPopupMenu*> menus;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !qobject_cast<TTBCustomDockableWindow*>(top))
                for (TTBPopupMenu* menu : top->findChildren<TTBPopupMenu*>())
                    menus.insert(menu);
        for (TTBPopupMenu* menu : menus) {
            // A menu that its command fills right before it opens it (the snapshot targets,
            // the scale presets) is met through that command.
            if (menu->Items().Count() == 0 && !menu->OnPopup && !menu->LinkSubitems()) continue;
            std::string name = "popup menu";
            for (QObject* o = menu->parent(); o; o = o->parent())
                if (!o->objectName().isEmpty()) {
                    name += " of " + o->objectName().toStdString();
                    break;
                }
            walk->PopupMenuCommands(*menu, name);
        }
    };
    int made = 0;
    for (const MenuRow& row : rows) {
        walk->State(row.state);
        const WalkState s{row.state, row.make, row.holds};
        if (!ensure(s)) {
            ADD_FAILURE() << "state " << row.state << " could not be made";
            continue;
        }
        ++made;
        std::vector<QWidget*> roots;
        for (const auto& root : row.popupRoots)
            roots.push_back(root());
        checkWindows(roots);
    }
    EXPECT_EQ(made, static_cast<int>(rows.size()));

    // The windows that open modal: the room and STI windows over a measurement, and the live
    // analyser's delay finder (after its question whether to go on without a signal).
    int modals = 0;
    walk->SetModalVisitor([&](QWidget& modal) {
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
            return true;
        }
        if (!qobject_cast<TfRaum*>(&modal) && !qobject_cast<TSTIWindow*>(&modal) &&
            !qobject_cast<TRTADelay*>(&modal))
            return false;
        ++modals;
        walk->State(modal.metaObject()->className());
        checkWindows({&modal});
        return false;
    });
    walk->State("live analyser, delay finder");
    leavePage();
    ASSERT_TRUE(transferMode());
    walk->Run("delay finder", [&] { analyser()->DelayfinderExecute(); });
    walk->State("MLS window, room and STI");
    ASSERT_TRUE(mlsOpen() && mlsStopped());
    if (!mls()->MainDisplay().HasData()) {
        mls()->TBStart->Click();
        ASSERT_TRUE(waitFor([&] { return mls() && mls()->MainDisplay().HasData(); }, 30000));
        ASSERT_TRUE(mlsStopped());
    }
    walk->Run("Room", [&] { mls()->aRoom->trigger(); });
    ASSERT_TRUE(waitFor([&] { return mls() != nullptr; }));
    walk->Run("STI", [&] { mls()->aSTI->trigger(); });
    walk->SetModalVisitor({});
    EXPECT_EQ(modals, 3) << "the delay finder, the room and the STI window opened";

    for (const std::string& fault : walk->MenuFaults())
        ADD_FAILURE() << fault;
}

// ---- which walk covers each window, menu style and mode ----------------------------------------
// Every window class of the program (read from its sources), every menu style the colour page
// offers and every mode the main window and the live analyser have: each names the test of this
// file that walks it, or says why it has no commands of its own. A class, style or mode without a
// row fails WalksCoverEveryWindowStyleAndMode, so that a window nobody listed is not left out.

struct CoverRow {
    const char* what;
    const char* walk;   // the CommandWalkTest that walks it; empty: nothing to walk
    const char* reason; // why there is nothing to walk
};

constexpr const char* kOtherWindows = "DialogsAndToolWindows";

const CoverRow kWindowRows[] = {
    {"TZORMAT", "MainWindow", ""},
    {"TTraceMan", "TraceManager", ""},
    {"TfRaum", "RoomAndSti", ""},
    {"TSTIWindow", "RoomAndSti", ""},
    // The settings pages, hosted by the main window.
    {"TSetColors", "SettingsPages", ""},
    {"TSetoptions", "SettingsPages", ""},
    {"TSetDaten", "SettingsPages", ""},
    {"TSetAuswertung", "SettingsPages", ""},
    {"TSetSampling", "SettingsPages", ""},
    {"TSetSystem", "SettingsPages", ""},
    {"TSetWindows", "SettingsPages", ""},
    {"MacroPage", "SettingsPages", ""},
    {"AudioPageHost", "SettingsPages", ""},
    {"LevelPageHost", "SettingsPages", ""},
    {"TfSetBranch", "SettingsPages", ""},
    // The live analyser's own windows.
    {"TsetLiveDelay", kOtherWindows, ""},
    {"TDelayVorschlag", kOtherWindows, ""},
    {"TRTADelay", kOtherWindows, ""},
    {"TAThresSelect", kOtherWindows, ""},
    // The transfer-function window's and the stored curves' windows.
    {"TPEQSet", kOtherWindows, ""},
    {"TXCurveSet", kOtherWindows, ""},
    {"TfDMatrix", kOtherWindows, ""},
    {"TTATSet", kOtherWindows, ""},
    {"TAutoCross", kOtherWindows, ""},
    {"TTracesetup", kOtherWindows, ""},
    {"TStateInfoDisplay", kOtherWindows, ""},
    {"TDravZORload", kOtherWindows, ""},
    {"TProjektFileSelect", kOtherWindows, ""},
    {"TMatrixQT", kOtherWindows, ""},
    // The main window's dialogs.
    {"THWInfo", kOtherWindows, ""},
    {"TVUSetup", kOtherWindows, ""},
    {"TSettime", kOtherWindows, ""},
    {"TfAbout", kOtherWindows, ""},
    {"TsetupEx", kOtherWindows, ""},
    {"TErrorDetails", kOtherWindows, ""},
    {"THelpWindow", kOtherWindows, ""},
    {"TSelectLanguage", kOtherWindows, ""},
    {"TfVirtualCard", kOtherWindows, ""},
    // The MLS window's dialogs.
    {"TSetMIR", kOtherWindows, ""},
    {"TSetMLSPink", kOtherWindows, ""},
    {"TsetMlsWhite", kOtherWindows, ""},
    {"TfSetSweep", kOtherWindows, ""},
    {"TDirtyLoad", kOtherWindows, ""},
    {"TMakroinfo", kOtherWindows, ""},
    {"Twindowselect", kOtherWindows, ""},
    {"TfSetLSParam", kOtherWindows, ""},
    {"TPrintText", kOtherWindows, ""},
    // The small dialogs.
    {"TNamenInput", kOtherWindows, ""},
    {"TStringEdit", kOtherWindows, ""},
    {"TMBSilent", kOtherWindows, ""},
    {"TSideToSave", kOtherWindows, ""},
    // The audio set-up's dialogs.
    {"TASIOCrash", kOtherWindows, ""},
    {"TFSetDirect", kOtherWindows, ""},
    {"TFSetWave", kOtherWindows, ""},
    {"TTSASS", kOtherWindows, ""},
    // The crash dialogs.
    {"TCrashDialog", kOtherWindows, ""},
    {"TClassicCrashDialog", kOtherWindows, ""},
    {"TReproduceDialog", kOtherWindows, ""},
    {"TSendProgressDialog", kOtherWindows, ""},
    // Windows without commands of their own.
    {"TFIntro", "", "the start-up picture"},
    {"TFortschritt", "", "a progress bar"},
    {"TLevelInfo", "", "a level readout"},
    {"TMLSStatus", "", "the MLS window's status readout"},
    {"TsmallInfoForm", "", "a readout beside the cursor"},
    {"TTBDragFrame", "", "the outline a dragged toolbar draws"},
    {"TTBPopupWindow", "", "a toolbar's menu: its entries are walked with their toolbar"},
    {"TTBFloatingWindowParent", "", "a floating toolbar's frame: its toolbar is walked"},
    // Dialogs that need the objects of their owner, which makes them.
    {"TDeviceSetupForm", "", "the base of the audio set-up's device forms"},
    {"TSignalSetupDialog", "", "the base of the signal dialogs"},
    {"TAARecall", "", "made by the channel assignment with its driver"},
    {"TaatoButton", "", "made by the channel assignment with its driver"},
    {"TFSetAsio", "", "made by the audio page with its channel assignment"},
    {"TreenableDriver", "", "made by the audio page with the drivers it disabled"},
    {"TSweepSet", "", "made by the MLS window with its signal and settings"},
    {"TPopUserMakro", "", "made by the MLS window with the macro it edits"},
    {"TUserMakroPop", "", "made by the MLS frame with its macro choice"},
};

// The live analyser's modes, the main window's modes and pages, and the menu styles.
const CoverRow kModeRows[] = {
    {"main mode 1", "Mls", ""},
    {"main mode 3", "LiveAnalyser", ""},
    {"main mode 4", "FeedbackFinder", ""},
    {"main mode 5", "TransferFunction", ""},
    {"main mode 21", "SettingsPages", ""},
    {"main mode 22", "SettingsPages", ""},
    {"main mode 23", "SettingsPages", ""},
    {"main mode 24", "SettingsPages", ""},
    {"main mode 25", "SettingsPages", ""},
    {"main mode 26", "SettingsPages", ""},
    {"main mode 27", "SettingsPages", ""},
    {"main mode 28", "SettingsPages", ""},
    {"main mode 29", "SettingsPages", ""},
    {"main mode 30", "SettingsPages", ""},
    {"main mode 31", "SettingsPages", ""},
    {"live mode 1", "LiveAnalyser", ""},
    {"live mode 2", "LiveAnalyser", ""},
    {"live mode 3", "LiveAnalyser", ""},
    {"live mode 4", "LiveAnalyser", ""},
    {"live mode 5", "LiveAnalyser", ""},
    {"live mode 6", "LiveAnalyser", ""},
    {"live mode 7", "LiveAnalyser", ""},
    {"live mode 8", "LiveAnalyser", ""},
    // Style 0 ("Standard") shows the compact bars, style 1 the label toolbars (the walks'
    // default, the factory scheme's).
    {"menu style 0", "MenuStyleStandard", ""},
    {"menu style 1", "MainWindow", ""},
};

const CoverRow* rowOf(const std::string& what) {
    for (const CoverRow* rows : {std::begin(kWindowRows), std::begin(kModeRows)}) {
        const CoverRow* end =
            rows == std::begin(kWindowRows) ? std::end(kWindowRows) : std::end(kModeRows);
        for (const CoverRow* r = rows; r != end; ++r)
            if (what == r->what) return r;
    }
    return nullptr;
}

TEST_F(CommandWalkTest, WalksCoverEveryWindowStyleAndMode) {
    start("rows");
    std::vector<std::string> present;
    // The window classes, from the sources; the bases are walked as their heirs.
    for (const test::WindowClass& c : test::ScanWindowClasses())
        present.push_back(c.name);
    // The main window's modes and pages, as its mode switcher has them.
    for (std::int32_t mode = 1; mode < 100; ++mode)
        if (w->Modes().HasMode(mode)) present.push_back("main mode " + std::to_string(mode));
    // The live analyser's modes, as its mode actions offer them.
    ASSERT_TRUE(analyserInMode(kLiveFFT));
    for (QActionGroup* group : analyser()->findChildren<QActionGroup*>())
        for (QAction* a : group->actions())
            if (a->data().toInt() > 0)
                present.push_back("live mode " + std::to_string(a->data().toInt()));
    // The menu styles, as the colour page offers them.
    ASSERT_TRUE(w->OpenSettingsPage(kColourSettingsPage));
    auto* colours = w->LeftArea()->findChild<TSetColors*>();
    ASSERT_NE(colours, nullptr);
    for (std::size_t style = 0; style < colours->gbMode.size(); ++style)
        present.push_back("menu style " + std::to_string(style));
    w->CloseCurrentMode();

    std::set<std::string> walks;
    const ::testing::TestSuite* suite = nullptr;
    for (int i = 0; i < ::testing::UnitTest::GetInstance()->total_test_suite_count(); ++i)
        if (std::string(::testing::UnitTest::GetInstance()->GetTestSuite(i)->name()) ==
            "CommandWalkTest")
            suite = ::testing::UnitTest::GetInstance()->GetTestSuite(i);
    ASSERT_NE(suite, nullptr);
    for (int i = 0; i < suite->total_test_count(); ++i)
        walks.insert(suite->GetTestInfo(i)->name());
    std::set<std::string> seen;
    for (const std::string& what : present) {
        seen.insert(what);
        const CoverRow* row = rowOf(what);
        if (!row) {
            ADD_FAILURE() << what << " has no row: no walk covers it";
            continue;
        }
        if (*row->walk)
            EXPECT_EQ(walks.count(row->walk), 1u) << what << ": no walk " << row->walk;
        else
            EXPECT_NE(*row->reason, '\0') << what << ": neither walked nor said why";
    }
    // A row of something that is gone goes with it.
    for (const CoverRow& r : kWindowRows)
        EXPECT_EQ(seen.count(r.what), 1u) << "row " << r.what << " names no window class";
    for (const CoverRow& r : kModeRows)
        EXPECT_EQ(seen.count(r.what), 1u) << "row " << r.what << " names no mode or style";
}

// The mode windows in menu style 0 ("Standard"): their compact bars and the toolbars that style
// shows, every item clicked.
TEST_F(CommandWalkTest, MenuStyleStandard) {
    start("menu style 0");
    // The scheme the program loaded as it started; the mode windows take the style as they open.
    ASSERT_NE(ZORGUI, nullptr);
    const std::int32_t style = ZORGUI->MenuStyle();
    ZORGUI->SetMenuStyle(0);
    struct Restore {
        std::int32_t style;
        ~Restore() {
            if (ZORGUI) ZORGUI->SetMenuStyle(style);
        }
    } restore{style};
    std::vector<WalkState> states = {
        {"MLS window", [&] { w->ModeAction(kModeMls)->trigger(); },
         [&] { return mls() != nullptr; }},
        {"transfer-function window with a curve",
         [&] {
             if (openTransfer() && !transfer()->Data().MainShown) transfer()->LoadFile(kCurve);
         },
         [&] { return transfer() && transfer()->Data().MainShown; }},
        {"feedback finder", [&] { w->ModeAction(kModeFeedback)->trigger(); },
         [&] {
             return w->CurrentWindow() == kModeFeedback &&
                    w->LeftArea()->findChild<TFBFDISP*>() != nullptr;
         }},
    };
    for (int mode = 1; mode <= 8; ++mode)
        states.push_back(
            {"live analyser in mode " + std::to_string(mode), [&, mode] { analyserInMode(mode); },
             [&, mode] { return analyser() && LiveAnalyserMode(analyser()) == mode; }});
    for (const WalkState& s : states) {
        walk->State(s.name);
        ASSERT_TRUE(ensure(s)) << s.name;
        walkToolbars(s, [&](TTBToolbar& t) { return !mainToolbar(t); });
    }
    for (const std::string& fault : walk->MenuFaults())
        ADD_FAILURE() << fault;
}

// The dialogs and tool windows of the modes and of the main window, each opened as its owner
// opens it (or, where its owner only hands it values, made with them), and walked: its toolbars,
// the popups of its widgets and every key.
TEST_F(CommandWalkTest, DialogsAndToolWindows) {
    start("dialogs and tool windows");
    // Windows made here are owned here; those of the program's windows belong to them.
    std::vector<std::unique_ptr<QWidget>> made;
    const std::map<std::string, Maker> makers = dialogMakers(made);
    int walked = 0;
    for (const CoverRow& row : kWindowRows) {
        if (std::string(row.walk) != kOtherWindows) continue;
        const auto maker = makers.find(row.what);
        if (maker == makers.end()) {
            ADD_FAILURE() << row.what << " has a row here but nothing opens it";
            continue;
        }
        walk->State(row.what);
        QPointer<QWidget> window;
        const auto opened = [&] { return window && window->isVisible(); };
        const WalkState s{row.what,
                          [&] {
                              if (!window) window = maker->second();
                              if (window) {
                                  window->show();
                                  window->raise();
                                  window->activateWindow();
                              }
                          },
                          opened};
        if (!ensure(s)) {
            ADD_FAILURE() << row.what << " could not be opened";
            continue;
        }
        ++walked;
        std::vector<QPointer<QWidget>> keep{w.get(), window};
        if (w->TraceManager()) keep.emplace_back(w->TraceManager());
        walk->KeepWindows(keep);
        walkOpenWindow(s, window);
        if (window) window->close();
        made.clear();
        walk->KeepWindows({w.get()});
    }
    EXPECT_GT(walked, 0);
    for (const std::string& fault : walk->MenuFaults())
        ADD_FAILURE() << fault;
}

// Two colours a pixel's rounding apart, or a style's shading of one face.
bool sameColour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 14 && std::abs(a.green() - b.green()) <= 14 &&
           std::abs(a.blue() - b.blue()) <= 14;
}

// Windows with nothing of their own to read.
const std::pair<const char*, const char*> kWithoutTexts[] = {
    {"TTBDragFrame", "the outline a dragged toolbar draws: no text and no face"},
};

// The dialogs and tool windows, in each of the four colour presets with the scheme on and off:
// every text of each, whatever kind of control shows it, reads on its own pixels (4.5 : 1, 3 : 1
// disabled, a disabled text fainter than the enabled ones of its kind). The windows the walk goes
// through and those it leaves to their owners; a window class that neither has fails.
TEST_F(CommandWalkTest, DialogsAndToolWindowsTextsRead) {
    start("the dialogs' texts");
    // The application's style, the system colours of a scheme from the desktop's, and the raster
    // library's texts written, as the program's start sets them up.
    SetUpApplication(*qApp);
    SetSystemColourResolver(DesktopSystemColour);
    InstallQtBitmapTextRenderer();
    struct Restore {
        ~Restore() { SetSystemColourResolver({}); }
    } restore;
    std::vector<std::unique_ptr<QWidget>> made;
    std::map<std::string, Maker> makers = dialogMakers(made);
    makers.merge(ownedWindowMakers(made));
    // Every window class of this pass has a maker here, or is said to have nothing to read.
    const std::vector<std::string> classes = test::DialogTextClasses();
    EXPECT_FALSE(classes.empty());
    for (const std::string& c : classes) {
        const bool withoutTexts =
            std::find_if(std::begin(kWithoutTexts), std::end(kWithoutTexts),
                         [&](const auto& e) { return c == e.first; }) != std::end(kWithoutTexts);
        EXPECT_TRUE(makers.count(c) == 1 || withoutTexts) << c << " is measured nowhere";
    }
    const auto note = [](const std::string& line) {
        std::printf("[texts] %s\n", line.c_str());
        std::fflush(stdout);
    };
    const auto classOf = [](const QObject& o) {
        const std::string name = o.metaObject()->className();
        const auto colons = name.rfind("::");
        return colons == std::string::npos ? name : name.substr(colons + 2);
    };
    for (const bool on : {true, false}) {
        for (int preset = 0; preset < kSchemePresetCount; ++preset) {
            const std::string where =
                "preset " + std::to_string(preset + 1) + (on ? ", scheme on" : ", scheme off");
            test::UseSchemePreset(preset, on);
            w->ApplyColors();
            for (const auto& [name, maker] : makers) {
                SCOPED_TRACE(where + ", " + name);
                // Measured once shown, from the event loop; a menu of the window's kind stays
                // open until it is measured, and a modal window of it is measured as the walk
                // meets it (which closes it afterwards).
                QPointer<QWidget> window;
                std::optional<std::vector<test::TextShot>> shots;
                const auto isTarget = [&](const QWidget& top) {
                    return classOf(top) == name || top.inherits(("quorvel::" + name).c_str());
                };
                // Whether the window wears the form's colour of the scheme.
                bool inScheme = false;
                const auto measure = [&](QWidget& target) {
                    inScheme = on && sameColour(target.palette().color(QPalette::Window),
                                                fromBgr(ZORGUI->Color(23)));
                    shots.emplace();
                    test::TextShots(target, *shots);
                    const std::string file =
                        "texts_" + std::to_string(preset + 1) + (on ? "_on_" : "_off_") + name;
                    test::SaveScreenshot(target, file.c_str());
                };
                walk->SetLeaveOpen(isTarget);
                walk->SetModalVisitor([&](QWidget& modal) {
                    if (shots || !isTarget(modal)) return false;
                    QTest::qWait(60);
                    measure(modal);
                    return true;
                });
                int shownFor = 0;
                QTimer poll;
                poll.setInterval(20);
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    if (shots) return;
                    QWidget* target = window;
                    if (!target)
                        for (QWidget* top : QApplication::topLevelWidgets())
                            if (top->isVisible() && isTarget(*top)) target = top;
                    if (!target || !target->isVisible() || ++shownFor < 3) return;
                    measure(*target);
                    // A menu ends its loop.
                    if (qobject_cast<TTBPopupWindow*>(target))
                        QTest::keyClick(target, Qt::Key_Escape);
                });
                poll.start();
                window = maker();
                if (window) {
                    window->show();
                    window->raise();
                }
                const bool measured = waitFor([&] { return shots.has_value(); }, 30000);
                poll.stop();
                walk->SetLeaveOpen({});
                walk->SetModalVisitor({});
                if (window) window->close();
                made.clear();
                if (floated_) floated_->SetFloating(false);
                if (!measured) {
                    ADD_FAILURE() << name << " did not open";
                    continue;
                }
                if (shots->empty()) note(where + ", " + name + ": no text control");
                test::CheckTextsRead(*shots, 4.5, where + ", " + name, note);
                // A window in the scheme's colours has none of its controls in the system's:
                // a light button or bar in a dark window.
                if (inScheme) {
                    const QPalette system = QApplication::palette();
                    for (const test::TextShot& shot : *shots) {
                        const QColor face = test::LookAt(shot.image).face;
                        for (const auto role : {QPalette::Button, QPalette::Window, QPalette::Base})
                            EXPECT_FALSE(sameColour(face, system.color(role)))
                                << where << ", " << name << ", " << shot.what << ": on "
                                << face.name().toStdString()
                                << ", the system's face in a window of the scheme";
                    }
                }
            }
        }
    }
}

} // namespace

std::vector<std::string> test::DialogTextClasses() {
    std::vector<std::string> names;
    for (const test::WindowClass& c : test::ScanWindowClasses()) {
        const CoverRow* row = rowOf(c.name);
        if (c.base || !row) continue;
        // Windows with a walk of their own (the main window, the trace manager, the room and STI
        // windows, the settings pages) are the colour table's.
        if (*row->walk && std::string(row->walk) != kOtherWindows) continue;
        names.push_back(c.name);
    }
    return names;
}

} // namespace quorvel