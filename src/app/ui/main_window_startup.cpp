// The second half of the main window's start-up: the measurement objects, the generator record
// from the settings, the offer to reset the audio settings (F10), the audio driver, the overlay
// curve, the mode actions and the coherence thresholds; each block logs its failure and the
// start-up goes on.

#include "app/ui/clock_bar.h"
#include "app/ui/main_window.h"

#include "app/generator_logic.h"
#include "app/program_start.h"
#include "app/quick_traces.h"
#include "app/session_end.h"
#include "app/settings_links.h"
#include "app/settings_pages.h"
#include "app/ui/main_window_helpers.h"
#include "audio/asio_assign.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/ui/intro_form.h"
#include "dsp/coherence_thresholds.h"
#include "graphics/ui/program_cursors.h"
#include "mls/signal_settings.h"
#include "platform/paths.h"
#include "traces/measurement_files.h"
#include "traces/mic_correction.h"
#include "traces/project.h"
#include "traces/trace_environment.h"
#include "traces/ui/startup_traces.h"

#include <QCoreApplication>
#include <QSpinBox>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace quorvel {

using namespace main_window;

namespace {
// How long a step marked as a pause stays in the status window.
constexpr int kStatusPauseMs = 200;
} // namespace

// ---- start-up ------------------------------------------------------------------------------

void TZORMAT::connectSettings(SettingsContext& context) {
    Pro_ = std::make_unique<TPro>();
    SettingsEnvironment& env = context.env;
    if (!env.loadProject)
        env.loadProject = [this](const std::string& file) { return Pro_->LoadFromFile(file); };
    if (!env.saveProject)
        env.saveProject = [this](const std::string& file) { return Pro_->SaveToFile(file); };
    if (!env.clearProject) env.clearProject = [this] { Pro_->Clear(); };
    if (!env.loadMicCorrection)
        env.loadMicCorrection = [this](const std::string& file) {
            TGlobalSettings& s = startup_->Settings();
            const bool loaded = LoadProgramMicCorrection(file, s.Allgemein.SampleRate);
            // The folder of the file in use is the last microphone folder.
            if (loaded) s.Dateien.LastMicDir = MicCorrection().MicCalFolder;
            return loaded;
        };
    if (!env.takeRunningValues) env.takeRunningValues = TakeTraceFolders;
}

void TZORMAT::handSettingsOn() {
    HandSettingsToTraces(startup_->Settings());
    HandOverlaySettings(startup_->Settings());
    // The stored switch of the microphone correction applies to the file loaded at start.
    ApplyMicCorrectionSwitch(startup_->Settings().Messung.UseMicCorr);
}

void TZORMAT::runMeasurementStartup() {
    TGlobalSettings& s = startup_->Settings();
    // A status with a language text shows in the user's language; the log keeps the English.
    // A step marked as a pause stays readable for a moment.
    std::string step;
    auto show = [this, &step](const char* text, bool pause = true, int shownText = 0) {
        step = text;
        status(shownText > 0 ? LanguageTextOr(shownText, text) : std::string(text));
        if (pause && sleepHook_) sleepHook_(kStatusPauseMs);
    };
    // A failing block is logged with the step it was at, and the start-up goes on.
    auto block = [&step](int number, auto&& steps) {
        try {
            steps();
        } catch (const std::exception& e) {
            ReportError("Main Start Part " + std::to_string(number) + ", " + step + " " + e.what());
        } catch (...) {
            ReportError("Main Start Part " + std::to_string(number) + ", " + step);
        }
    };
    // A measurement signal that could not be read keeps its defaults; the log says which.
    auto loaded = [&step](bool ok) {
        if (!ok) ReportError("Main Start Part 6, " + step);
    };
    const std::string mainFile = startup_->Context().MainFile();
    block(6, [&] {
        quickTraces_->Load(startup_->Context().DataFolder());
        CreateQuickTraces();
        FillOutputModeList();
        ResetLevelMeters();
        // The measurement signals as the user set them; a macro run saves them back.
        show("Init measurement white MLS");
        loaded(MLSWhite().Load(mainFile));
        show("Init measurement pink MLS");
        loaded(mlsPink().Load(mainFile));
        show("Init measurement sweep");
        loaded(SweepMess().Load(mainFile));
        show("Init ASIO Assign");
        asioAssign_ = std::make_unique<TASIOAssign>();
        asioAssign_->LoadFromFile(asioAssignFile());
        followAssignButtons();
        traces_ = std::make_unique<TStartupTraces>();
        traces_->CreateMeasurementObjects(s.Allgemein.SampleRate);
    });
    block(7, [&] {
        show("Init measurement MIR");
        if (!MIR().Load(mainFile)) ReportError("Main Start Part 7, " + step);
        show("Init TraceManager");
        createTraceWindows();
    });
    block(8, [&] {
        // The macro engine comes with the MLS window that runs it.
        show("Init measurement macro (IR)");
        if (!ProgramCursorLoaded(kEqCursor)) ReportError("Loading Cursor 1");
        show("Set volume");
        {
            // The generator record as the settings keep it.
            const GeneratorHold lock;
            TSinus& g = SignalSettings();
            g.Kind = s.Sweep.Output;
            g.F1 = s.Sweep.Start;
            g.F2 = s.Sweep.Stop;
            g.DelayMs = s.Sweep.DelayMS;
            g.Period = s.Sweep.SizeTotal;
            g.Frequency = s.Audio.Frequenz;
            g.SampleRate = s.Allgemein.SampleRate;
            SetGeneratorDelay(g);
        }
        seVol->setValue(s.Audio.Volume);
        SetOutputLevelDb(seVol->value());
        seFrequenz->setValue(s.Audio.Frequenz);
    });
    // The hook-up picture comes before the driver starts, so that the cables are right first.
    // A file named on the command line is loaded instead, once the window runs.
    block(9, [&] {
        if (!commandLineFile_.empty()) return;
        show("Show hardware info (If activated)", true, 3852);
        // Not once the session ends: the start-up only runs to its end then.
        if (offerHardwareInfo_ && s.Reg.ShowHWInfo && SessionEndSignal() == 0) SpeedButton9Click();
    });
    block(10, [&] {
        show("Press F10 to reset Audio Settings", false);
        if (sleepHook_) sleepHook_(100);
        offerAudioReset();
    });
    block(11, [&] {
        show("Start Audio I/O Drivers");
        {
            const GeneratorHold lock;
            SignalSettings().SampleRate = s.Allgemein.SampleRate;
        }
        outputSignal_->SetSignal(CopySignalSettings(), true);
        StartAudioDriver();
    });
    // Each step of the driver's block on its own, so that a damaged overlay file leaves the
    // measurement headers at the program's rate.
    block(11, [&] {
        const std::string& file = s.Anzeige.OverlayName;
        TMessInfo& overlay = Overlay().OverlayInfo;
        // The overlay shows or not as the settings say, whatever its file says.
        const std::uint8_t shown = overlay.Shown;
        bool overlayLoaded = false;
        if (!file.empty() && platform::FileExists(file)) {
            show("Load Overlay Trace from file");
            overlayLoaded = LoadOverlayFile(file);
        }
        if (overlayLoaded) {
            overlay.Shown = shown;
            startup_->MruLists().OverlayFiles.Add(file);
        } else {
            // A file that is missing now keeps its name for the next start.
            s.Anzeige.OverlayAn = false;
            overlay.Shown = 0;
            overlay.DataType = kDataEmpty;
        }
    });
    block(11, [&] {
        show("Init IR Status");
        // The measurement headers work at the program's rate from now on.
        const std::int32_t rate = s.Allgemein.SampleRate > 1000 ? s.Allgemein.SampleRate : 48000;
        CurrentMessInfo().SampleRate = rate;
        CurrentMessInfo().DataType = kDataEmpty;
        RTAMessInfo().SampleRate = rate;
        if (traces_) traces_->AudioStarted(rate);
        ApplyColors();
    });
    block(12, [&] {
        show("Hide Intro", false);
        ReleaseIntro();
        show("Check for new errormessages in list");
        startup_->CheckNewErrors();
    });
    // No driver runs (it failed, or a safe start held it back): the user chooses the audio
    // I/O on the audio settings page, which the window shows when it comes up.
    if (AudioStartFailed())
        block(13, [&] {
            show("Audiosetup needed, please select Audio I/O to use");
            OpenSettingsPage(kAudioSettingsPage);
            show("Done Audio I/O setup");
        });
    block(15, [&] {
        show("Init upper Menu Bar");
        // The audio page opened above keeps the modes shut, as every settings page does, so
        // that neither the user nor the start timer leaves it before the audio I/O is chosen.
        enableModeActions(IsSettingsPage(CurrentWindow()),
                          ModeActionsFor(s.Allgemein.StartUp, s.Allgemein.EnableOtherM));
        setModeHints();
        show("Set main window position and show it");
        ApplyMeterSettings();
        // The live analyser makes the peak-hold curve when it is shown, with this width.
        show("Create Peaktrace");
    });
    block(16, [&] {
        show("Init done. Enjoy Quorvel");
        if (traces_) traces_->CreateXCurveSet();
        // The start mode opens once the start-up is through, not inside one of its pauses
        // (which serve events): its window needs the coherence table and the target curve.
        startTimerArmed_ = true;
        clock_->Restart();
        if (sleepHook_) sleepHook_(500);
        SetOutputMode(SignalSettings().Kind, kGeneratorMlsOrder);
    });
    block(16, [&] { CreateCor(mainFile); });
    block(18, [&] {
        if (traces_) traces_->CreateTargetTrace(mainFile);
    });
    // The named file loads once the start-up is through: its pauses serve the event loop, and
    // the file's curve needs the driver's rate and the target curve.
    if (!commandLineFile_.empty()) FileLoad->start();
    ResetLevelMeters();
}

std::string TZORMAT::asioAssignFile() const {
    // The context's empty folder means the program's data folder.
    const std::string folder = startup_->Context().DataFolder();
    return folder.empty() ? std::string() : folder + "/ASIOAssign.aad";
}

void TZORMAT::followAssignButtons() {
    // The buttons were saved with the file's record numbers; the load leaves out the default
    // record, so each binding moves to where its record is now.
    std::array<std::int32_t, 4>& bound = startup_->Settings().ASIO.Taste;
    for (std::size_t k = 0; k < bound.size(); ++k) {
        if (bound[k] < 0) continue;
        const std::int32_t now = asioAssign_->LoadedIndex(bound[k]);
        if (now < 0)
            ReportError("ASIO assignment button " + std::to_string(k + 1) + ": assignment " +
                        std::to_string(bound[k]) + " not found in " + asioAssignFile() +
                        ", button cleared");
        bound[k] = now;
    }
}

void TZORMAT::offerAudioReset() {
    TGlobalSettings& s = startup_->Settings();
    // About a second in which F10 asks for a start with the audio settings deleted.
    f10Window_ = true;
    f10Pressed_ = false;
    for (int pass = 0; pass < 100 && !f10Pressed_; ++pass) {
        QCoreApplication::processEvents();
        if (sleepHook_) sleepHook_(10);
    }
    f10Window_ = false;
    if (f10Pressed_) {
        status(textOr(1221, "Reset audio settings"));
        if (sleepHook_) sleepHook_(kStatusPauseMs);
        MessageBoxRequest box;
        box.caption = LanguageText(1221);
        box.text = LanguageText(1222) + "\r" + LanguageText(1223);
        box.icon = MessageIcon::Question;
        box.buttons = MessageButtons::YesNo;
        box.secondButtonDefault = true;
        box.systemModal = true;
        if (ShowMessageBox(box) == MessageAnswer::Yes) {
            std::error_code ignored;
            std::filesystem::remove(startup_->Context().AudioFile(), ignored);
            SafeAudioStart = true;
        }
    }
    if (s.Allgemein.SampleRate < 1000) SafeAudioStart = true;
    // No driver in this run; the configured one stays the user's choice.
    if (SafeAudioStart) s.AudioStartSuppressed = true;
}

} // namespace quorvel
