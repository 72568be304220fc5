#include "app/ui/mode_registration.h"

#include "app/audio_driver_control.h"
#include "app/main_startup.h"
#include "app/mode_switching.h"
#include "app/mru_menu_source.h"
#include "app/quick_traces.h"
#include "app/ui/main_window.h"
#include "app/ui/transfer_window_links.h"
#include "audio/main_window_codes.h"
#include "audio/output_signal.h"
#include "core/global_settings.h"
#include "core/program_constants.h"
#include "dsp/generator_tables.h"
#include "live/ui/fbf_display.h"
#include "mls/fft_hand_over.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/synchronize.h"
#include "rta/ui/rta_open.h"
#include "toolbars/tb_item.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_hooks.h"
#include "transfer/ui/transfer_mode.h"

#include <QComboBox>
#include <QToolButton>

#include <optional>

namespace quorvel {

namespace {

// The main window's generator: the output-mode list, the generator button and its commands.
class MainWindowGenerator final : public TMlsGeneratorControl {
public:
    explicit MainWindowGenerator(TZORMAT& main) : main_(&main) {}

    void PrepareSequence(std::int32_t kind, std::int32_t order) override {
        if (!main_) return;
        keepUsersSignal();
        main_->ToggleGenerator(false);
        main_->SetOutputMode(kind, order);
        prepared_ = kind;
        main_->ToggleGenerator(false);
    }
    void PrepareSweep(const TSinus& sweep) override {
        if (!main_) return;
        keepUsersSignal();
        main_->ToggleGenerator(false);
        setSweep(sweep, true);
        main_->SetOutputMode(kSignalSweep, 18);
        prepared_ = kSignalSweep;
        if (Toutput* ring = OutputSignal()) ring->SetSignal(CopySignalSettings(), true);
        main_->ToggleGenerator(false);
    }
    void GeneratorOff() override {
        if (main_) main_->ToggleGenerator(false);
    }
    void EnableStartButton(bool on) override {
        if (!main_) return;
        if (on)
            main_->EnableSoundStart();
        else
            main_->sbSoundStart->setEnabled(false);
    }
    void TriggerStimulus() override {
        if (IsOutputMuted()) {
            if (platform::IsUiThread()) {
                if (main_) main_->ToggleGenerator(true);
            } else if (main_) {
                // The button belongs to the UI thread; the generator command is posted there.
                platform::PostMessage(main_->Handle(), platform::WM_GENERATORCMD, kGeneratorOn, 0);
            }
        }
        SetSweepRepeat();
    }
    void GiveBack() override {
        if (!main_ || !users_) return;
        const TSinus users = *users_;
        const bool sounded = usersSounded_;
        users_.reset();
        // A signal the user chose since then stays.
        if (main_->cbOutMode->currentData().toInt() != prepared_) return;
        setSweep(users, false);
        main_->SetOutputMode(users.Kind, kGeneratorMlsOrder);
        if (Toutput* ring = OutputSignal()) ring->SetSignal(CopySignalSettings(), true);
        main_->ToggleGenerator(sounded);
    }

private:
    // The generator's sweep fields from `from`, under the generator's lock; the rate only when
    // asked, as the user's signal keeps the running rate.
    static void setSweep(const TSinus& from, bool withRate) {
        platform::CriticalSection* lock = GeneratorLock();
        if (lock) lock->Enter();
        TSinus& s = SignalSettings();
        s.F1 = from.F1;
        s.F2 = from.F2;
        s.SweepLength = from.SweepLength;
        s.Period = from.Period;
        if (withRate) s.SampleRate = from.SampleRate;
        if (lock) lock->Leave();
    }
    // The user's signal and whether it sounded, before the first stimulus replaces it.
    void keepUsersSignal() {
        if (!users_) {
            users_ = CopySignalSettings();
            usersSounded_ = !IsOutputMuted();
        }
    }

    QPointer<TZORMAT> main_;
    std::optional<TSinus> users_;
    bool usersSounded_ = false;
    std::int32_t prepared_ = -1;
};

} // namespace

void RegisterModeWindows(TZORMAT& main) {
    TModeSwitcher& modes = main.Modes();
    modes.RegisterMode(kModeMls, [&main]() -> std::unique_ptr<ModeWindow> {
        std::int32_t rate = GlobalSettings().Allgemein.SampleRate;
        auto mode = std::make_unique<TMlsMode>(
            main.LeftArea(), std::make_unique<MainWindowGenerator>(main),
            DataFile(kMainSettingsFileName), rate > 0 ? rate : 48000, &main.Pro(), main.SnapOn());
        MainMruLists& lists = main.Startup().MruLists();
        mode->SetRecentLists(&lists.TimeFiles, std::make_unique<TMRUListSource>(lists.TimeFiles),
                             &lists.TimeFilesIR2,
                             std::make_unique<TMRUListSource>(lists.TimeFilesIR2));
        return mode;
    });
    // The curve the transfer-function window shows stays for the run: each window opens on it.
    auto kept = std::make_shared<TFftKeptState>();
    // Its quick traces are the set of the spectrum windows (type 1), which the main window's
    // quick-trace menu then shows.
    modes.RegisterMode(kModeTransfer, [&main, kept]() -> std::unique_ptr<ModeWindow> {
        main.SelectQuickTraceSet(kTransferQuickTraceSet);
        return std::make_unique<TTransferMode>(
            main.LeftArea(), main.SnapOn(), DataFile(kMainSettingsFileName),
            [&main](int n) -> std::unique_ptr<TMemTrace>& {
                return main.QuickTraces().Slot(kTransferQuickTraceSet, n);
            },
            kept);
    });
    // A measurement handed over by the MLS window opens the display beside it and is shown.
    FftHandOverTarget() = [&main](const TFftHandOver& block, const TMessInfo& header) {
        if (!main.Modes().SwitchToFFT()) return;
        auto* mode = dynamic_cast<TTransferMode*>(main.Modes().Window());
        if (!mode || !mode->Display()) return;
        std::optional<FftMacroRequest> macro;
        if (block.Macro) {
            macro.emplace();
            macro->name = block.Macro->Name;
            macro->applySettings = block.ApplyMacroSettings;
            macro->smoothing = block.Macro->Smoothing;
            macro->phaseCompensation = block.Macro->PhaseCompensation;
            macro->calFile = block.Macro->CalFile;
            macro->micFile = block.Macro->MicFile;
        }
        mode->Display()->UpdateFromMeasurement(
            block.Samples, block.Start, block.End, block.Smoothed ? 1 : 0, block.MinFrequency,
            header, macro ? &*macro : nullptr, StimulusBand{block.BandLow, block.BandHigh});
    };
    TransferDisplayHooks().pinkCorrectionOn = [] { return mlsPink().CorrOn(); };
    // A measurement's header leaves the resolution to whoever shows it: the driver's input bits.
    TransferDisplayHooks().inputResolution = [&main]() -> std::int32_t {
        return main.Audio() ? main.Audio()->InputResolution() : 0;
    };
    InstallTransferWindowLinks(main);
    // The hand-over ends with the main window.
    QObject::connect(&main, &QObject::destroyed, [] { FftHandOverTarget() = {}; });
    modes.RegisterMode(kModeAnalyser, [&main] {
        return MakeLiveAnalyserMode([&main] { return main.LeftArea(); },
                                    [&main](int x, int y) {
                                        if (main.popCuInfo) {
                                            main.popCuInfoPopup();
                                            main.popCuInfo->Popup(x, y, false);
                                        }
                                    },
                                    &main.QuickTraceImages());
    });
    modes.RegisterMode(kModeFeedback, [&main] {
        return MakeFeedbackFinderMode([&main] { return main.LeftArea(); },
                                      [&main] { return main.SnapOn(); });
    });
}

} // namespace quorvel
