// The main window's shut-down: the open mode closes, the driver stops, the generator falls silent
// and the settings, the ASIO assignments and the quick traces are saved, each step on its own,
// so that a failing one skips no other, under a progress window.

#include "app/ui/main_window.h"

#include "app/audio_driver_control.h"
#include "app/program_start.h"
#include "app/quick_traces.h"
#include "app/session_end.h"
#include "app/settings_links.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window_helpers.h"
#include "audio/asio_assign.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "core/colour_scheme.h"
#include "core/ui/small_dialogs.h"
#include "dsp/coherence_thresholds.h"
#include "platform/qt/widget_message_target.h"

#include <QApplication>
#include <QTimer>

namespace quorvel {

using namespace main_window;

// ---- shut-down -----------------------------------------------------------------------------

void TZORMAT::shutDown() {
    if (shutDown_) return;
    // From here on nothing starts: no start mode, no page, no driver (see the mode hooks).
    shutDown_ = true;
    startTimer->stop();
    qApp->removeEventFilter(this);
    // The progress window of the shut-down; every step below runs whatever failed before it.
    std::unique_ptr<TFortschritt> progressWindow;
    guarded("Show the shut-down progress", [&] {
        // Without a display there is nothing to show it on.
        if (DisplayLost()) return;
        progressWindow = std::make_unique<TFortschritt>();
        progressWindow->SetCaption(QString::fromStdString(textOr(235, "Shutting down Quorvel")));
        progressWindow->SetMaximum(100);
        progressWindow->show();
    });
    auto progress = [&](int value) {
        shutdownProgress_ = value;
        if (progressWindow) progressWindow->SetPosition(value);
        ProcessPendingEvents();
    };
    progress(2);
    guarded("Close current mode", [this] { modes_->CloseCurrentMode(); });
    progress(10);
    guarded("Save the main toolbar layout", [this] { bars_->SaveLayout(); });
    guarded("Free help", [this] { FreeHelp(); });
    progress(20);
    progress(40);
    guarded("Calling End Wave Driver from Formdestroy", [this] {
        StopAudioDriver();
        audio_.reset();
        ownDevices_.reset();
    });
    guarded("Save the ASIO assignments", [this] {
        if (asioAssign_) asioAssign_->SaveToFile(asioAssignFile());
    });
    progress(50);
    guarded("Switch the generator off", [&] {
        platform::MutexHold output(OutputMutex(), 2000);
        if (!output.held()) {
            ReportError("TO Start ZOR 1722");
            return;
        }
        SetOutputMuted(true);
        progress(60);
        OutputSampleTable().clear();
        progress(65);
    });
    guarded("Keep the generator settings",
            [this] { startup_->Settings().Sweep.Output = CopySignalSettings().Kind; });
    progress(70);
    guarded("Keep the overlay", [this] {
        if (!startup_->StartupAborted()) TakeOverlaySettings(startup_->Settings());
    });
    // Saved whatever failed before; an aborted start-up leaves the settings file alone.
    guarded("Save settings", [this] { startup_->ShutDown(); });
    // After the settings: the table stores its choice into the same file.
    guarded("Free the coherence thresholds", [] { FreeCor(); });
    // The next start looks like this one, also when the scheme was never saved as a preset.
    guarded("Keep the colour scheme", [this] {
        if (!startup_->StartupAborted() && ZORGUI) ZORGUI->KeepLiveSchemeAsPreset();
    });
    progress(77);
    guarded("Free the output", [this] {
        SetOutputSignal(nullptr);
        outputSignal_.reset();
        if (ownsAudioControl_) ShutdownAudioControl();
    });
    progress(85);
    // The quick traces, also after a failed step before.
    guarded("Save the quick traces", [&] {
        if (!startup_->StartupAborted())
            quickTraces_->SaveAndFree(startup_->Context().DataFolder(), progress);
    });
    progress(100);
    guarded("Release the window handle", [this] {
        if (messages_) messages_->release();
    });
    progressWindow.reset();
}

} // namespace quorvel
