/*
 * Fills the table of callbacks that TransferWindowLinks() returns, so that the transfer-function
 * window can act on the main window and on the kept MLS window. The callbacks look up their target
 * on each call and give a neutral answer (false, 0, an empty text, null or no action) when it is
 * gone. Several of them share the one macro object that the MLS window hands out; macroSlotName
 * and snapshotToMacro load another slot into it and afterwards reload the macro that was there.
 */
#include "app/ui/transfer_window_links.h"

#include "app/quick_traces.h"
#include "app/ui/main_window.h"
#include "mls/macro_snapshot.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/window_select.h"
#include "transfer/ui/transfer_links.h"

#include <QObject>
#include <QPointer>

#include <algorithm>

namespace quorvel {

namespace {

// The MLS window kept behind the transfer-function window (null when there is none).
TMLS* keptMls(TZORMAT& main) {
    // The cast gives null both for no kept window and for a kept window of another mode, so
    // callers need only one test.
    auto* mode = dynamic_cast<TMlsMode*>(main.Modes().KeptWindow());
    return mode ? mode->Window() : nullptr;
}

// Runs a main-window quick-trace action on the transfer-function window's set, whatever set the
// main window's own menu shows.
template <typename Action>
void onTransferSet(TZORMAT& main, Action action) {
    // The earlier choice is noted before the switch and selected again after the action; a
    // negative type means there is no set to go back to. The action runs before this function
    // returns, so the callers' lambdas may capture their locals by reference.
    const int before = main.QuickTraces().SelectedType();
    main.SelectQuickTraceSet(kTransferQuickTraceSet);
    action();
    if (before >= 0) main.SelectQuickTraceSet(before);
}

} // namespace

void InstallTransferWindowLinks(TZORMAT& main) {
    TransferLinks& links = TransferWindowLinks();
    // Each lambda holds its own copy of this pointer, which Qt sets to null when the main window
    // is destroyed.
    QPointer<TZORMAT> guard(&main);
    const auto mls = [guard]() -> TMLS* { return guard ? keptMls(*guard) : nullptr; };
    links.renameQuickTrace = [guard](int n) {
        if (guard) onTransferSet(*guard, [&] { guard->aRenameExecute(n); });
    };
    links.clearQuickTrace = [guard](int n) {
        if (guard) onTransferSet(*guard, [&] { guard->aClearSingleExecute(n); });
    };
    links.copySumToQuickTrace = [guard](int n, const TMemTrace& sum, bool applyEq) {
        bool copied = false;
        if (guard)
            onTransferSet(*guard, [&] { copied = guard->AssignQuickTrace(n, applyEq, &sum); });
        return copied;
    };
    links.mlsPresent = [mls] { return mls() != nullptr; };
    links.mlsRepeating = [mls] {
        TMLS* w = mls();
        return w && w->IsRepeatOn();
    };
    links.activeMacro = [mls] {
        TMLS* w = mls();
        // The greater number counts: active 0 and last 4 give 4. The links below take a number of
        // 0 or less as no macro.
        return w ? std::max(w->ActiveMacro(), w->LastMacro()) : 0;
    };
    links.macroName = [mls] {
        TMLS* w = mls();
        return w && w->Macro().Number() > 0 ? w->Macro().GetName() : std::string();
    };
    links.stopRepeat = [mls] {
        if (TMLS* w = mls()) w->StopMeasurement();
    };
    // The repetition runs the last macro again when that macro repeats.
    links.startRepeat = [mls] {
        TMLS* w = mls();
        if (!w || w->MeasurementActive()) return false;
        const std::int32_t n = w->LastMacro();
        // The tests run in this order because Endlos() is read from the macro that Load(n) has
        // just brought in. Without a last macro nothing is loaded and the macro object stays as it
        // was.
        if (n <= 0 || !w->Macro().Load(n) || !w->Macro().Endlos()) return false;
        return w->RunMacro(n, w->Macro());
    };
    links.showMlsStatus = [mls] {
        if (TMLS* w = mls()) w->ShowStatusWindow();
    };
    links.setMacroCalibration = [mls](const std::string& file) {
        TMLS* w = mls();
        if (!w) return false;
        const std::int32_t n = std::max(w->ActiveMacro(), w->LastMacro());
        TZorMakro& macro = w->Macro();
        // A macro that already carries number n is used as it stands; another one is replaced by
        // loading n first, so that the calibration goes into the right macro.
        if (n <= 0 || (macro.Number() != n && !macro.Load(n))) return false;
        macro.SetCal(file);
        macro.SetUseCal(true);
        return macro.Save();
    };
    links.cursorInfoPopup = [guard](int x, int y) {
        if (!guard || !guard->popCuInfo) return;
        guard->popCuInfoPopup();
        guard->popCuInfo->Popup(x, y, false);
    };
    links.recentCalibrations = [guard](bool smoothed) -> TTBMRUListMenu* {
        if (!guard) return nullptr;
        MainMruLists& lists = guard->Startup().MruLists();
        return guard->RecentFilesMenu(smoothed ? lists.Calsmooth : lists.CALFFT);
    };
    links.macroSlotName = [mls](std::int32_t slot) {
        TMLS* w = mls();
        if (!w) return std::string();
        TZorMakro& macro = w->Macro();
        // Load overwrites the macro object, so its number is noted first and reloaded at the end,
        // also when the slot could not be loaded. A number of 0 or less leaves nothing to reload.
        const std::int32_t before = macro.Number();
        const std::string name = macro.Load(slot) ? macro.GetName() : std::string();
        if (before > 0) macro.Load(before);
        return name;
    };
    links.snapshotToMacro = [mls, guard](std::int32_t slot, const TransferSnapshot& t) {
        TMLS* w = mls();
        if (!w || !guard) return false;
        TZorMakro& macro = w->Macro();
        const std::int32_t before = macro.Number();
        bool written = false;
        if (macro.Load(slot)) {
            Twindowselect dialog(guard);
            dialog.SetValues(macro.GetName(), macro.FensterMode());
            // A cancelled dialog, or one without a chosen mode, leaves the slot unsaved and the
            // result false.
            if (dialog.exec() == QDialog::Accepted && dialog.Mode() >= 0) {
                MacroSnapshot s;
                s.name = dialog.WindowName();
                s.useCal = t.useCal;
                s.useMic = t.useMic;
                s.micFile = t.micFile;
                s.calFile = t.calFile;
                // The snapshot has three sources: the dialog gives name and mode, `t` the
                // calibration, microphone and FFT settings, and the MLS window the borders, peak
                // position, sample rate and repetition.
                s.measurementType = w->CurrentMeasurementType();
                s.fftSizeId = t.fftSizeId;
                s.roundEdge = t.roundEdge;
                s.windowShape = t.windowShape;
                s.fixedWindow = w->IsLocked();
                s.left = w->LeftBorder();
                s.right = w->RightBorder();
                s.peakPosition = w->GetMeasurementInfo().Delay;
                s.sampleRate = w->SampleRate();
                s.windowMode = dialog.Mode();
                s.repeat = w->IsRepeatOn();
                ApplyMacroSnapshot(macro, s);
                written = macro.Save();
            }
        }
        // This has to follow Save(), since the reload replaces the snapshot held in the macro
        // object.
        if (before > 0) macro.Load(before);
        return written;
    };
    // Puts the table back to its default state, so that no callback made for this window stays
    // behind.
    QObject::connect(&main, &QObject::destroyed, [] { TransferWindowLinks() = {}; });
}

} // namespace quorvel
