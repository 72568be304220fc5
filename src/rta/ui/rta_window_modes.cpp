// The live analyser's modes, its full views and the hold.

#include "rta/ui/rta_window.h"

#include "graphics/info_header.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_frame.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_peq_editor.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window_helpers.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"

#include <QAction>

namespace quorvel {

// ---- modes -----------------------------------------------------------------------------------

void TRTA::checkModeAction(std::int32_t mode) {
    for (QAction* a : {aFFT, aTransfer, rta10, RTA15, RTA32, aImpulse, aImpedance, aMixedMode})
        a->setChecked(a->data().toInt() == mode);
}

bool TRTA::setMode(std::int32_t mode) {
    if (!engine_ || closing_) return false;
    const std::int32_t left = engine_->LiveMode();
    const bool ran = engine_->StartMode(mode);
    checkModeAction(engine_->LiveMode());
    if (!ran) return false;
    const ModeSetup& setup = ModeSetupFor(mode);
    // The EQ editor and the live-delay dialog edit the mode being left; they go with it.
    if (engine_->LiveMode() != left) {
        ReleaseRTAPeqEditor();
        ReleaseLiveDelayDialog();
        // A new mode starts unweighted.
        traces_->SetWeighting(0);
    }
    // Each mode starts with its own strip scale.
    stripScale_ = -1;
    for (const char* name : {"tbFQBand10", "tbFQBand15", "tbFQBand30", "tbFQScale"})
        if (TTBCustomItem* item = toolbars_->Item(name)) item->SetChecked(false);
    traces_->NoticeMissingBandCorrection(mode);
    // A mode starts with the live curve selected and the delta readout off.
    ProgramCursor().SelectedTrace = 0;
    engine_->Cursor().delta = false;
    // With the live curve selected there is no stored curve for the live add.
    SetLiveAddAvailable(false);
    // The transfer mode starts with its cursor readout shown.
    if (mode == kModeTransfer) engine_->Cursor().infoShown = true;
    if (header_) {
        const std::string title = rta_window::ModeName(mode).toStdString();
        header_->SetTitle(title);
        // The impedance mode's header text is its name: shown once, as the title.
        const std::string bottom = rta_window::Text(setup.headerText, "").toStdString();
        header_->SetBottomText(bottom == title ? std::string() : bottom, false);
        // The right column and the left column belong to the mode that filled them.
        header_->SetRightTopText("");
        header_->SetRightMiddleText("");
        header_->SetRightBottomText("", true);
        header_->ClearLeftColumn();
        // The centre named the cursor's curve of the mode left; the new mode names its own.
        header_->SetCentreText("");
    }
    // The transfer mode comes back with the phase or group-delay display it had; the
    // impedance mode shows phase, the others none.
    if (mode != kModeTransfer && phaseDisplayMode_ > 0) lastPhaseMode_ = phaseDisplayMode_;
    phaseDisplayMode_ = mode == kModeTransfer    ? (lastPhaseMode_ > 0 ? lastPhaseMode_ : 1)
                        : mode == kModeImpedance ? 1
                                                 : 0;
    aFullAmp->setEnabled(mode == kModeTransfer);
    aFullPhase->setEnabled(mode == kModeTransfer && engine_->Settings().TransferAveraging == 1);
    // The full views belong to the transfer mode; elsewhere they show as off.
    aFullAmp->setChecked(aFullAmp->isEnabled() && engine_->Settings().FullAmp);
    aFullPhase->setChecked(aFullPhase->isEnabled() && engine_->Settings().FullPhase);
    aFullTime->setChecked(engine_->Settings().FullTime);
    aFullTime10->setChecked(engine_->Settings().FullTime10);
    // The impulse view shows its delay frame in the place of the side panel.
    DFrame->setVisible(mode == kModeImpulse);
    if (mode == kModeImpulse) {
        DFrame->ApplyColours();
        toolbars_->ShowDelayFrameValues();
        // GO shows whether the analysis runs from the moment the panel appears.
        DFrame->ShowGoState(engine_->Data().Held());
    }
    // The lasting cursor on the peak of the mode's group, its check as it is stored.
    traces_->SetCursorOnPeak(traces_->CursorOnPeakLasting());
    // The impulse cursor starts on the peak and follows it until the user moves it.
    if (mode == kModeImpulse) engine_->Cursor().toPeak = true;
    // The threshold picker belongs to the side panel, which the impulse view hides.
    if (mode == kModeImpulse) RTAFrame->CloseThresholdPicker();
    RTAFrame->setVisible(mode != kModeImpulse);
    toolbars_->SetMatLayout(mode);
    // The layout leaves the THD item unchecked: the THD readout goes with it, giving the
    // smoothing back.
    if (readouts_->THDShown()) readouts_->SetTHDShown(false);
    RTAFrame->ShowOffset(engine_->LevelOffsetFor(mode));
    traces_->SelectTraceSet(mode);
    if (TTBCustomItem* i = Toolbars().Item("aSaveMemTrace")) i->SetEnabled(HasMemTrace());
    loudspeakers_->CheckProjekt();
    display_->RestoreModeGroupOverlay();
    traces_->UpdateMarkerItems();
    traces_->updateMenus();
    bandLevels_.clear();
    UpdateGraphLayout();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewLayout, 0);
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    return true;
}

void TRTA::SetFullAmp(bool on) {
    setFullView(true, on);
}

void TRTA::SetFullPhase(bool on) {
    setFullView(false, on);
}

// The full magnitude or full phase view on or off; the other full view goes off with it.
void TRTA::setFullView(bool magnitude, bool on) {
    if (!engine_) return;
    RTASettings& s = engine_->Settings();
    (magnitude ? s.FullAmp : s.FullPhase) = on;
    if (on) (magnitude ? s.FullPhase : s.FullAmp) = false;
    aFullAmp->setChecked(s.FullAmp);
    aFullPhase->setChecked(s.FullPhase);
    toolbars_->SetMatLayout(engine_->LiveMode());
    UpdateGraphLayout();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewLayout, 0);
}

void TRTA::aFullTimeExecute() {
    if (engine_) setFullTimeView(!engine_->Settings().FullTime, false);
}

void TRTA::aFullTime10Execute() {
    if (engine_) setFullTimeView(false, !engine_->Settings().FullTime10);
}

void TRTA::setFullTimeView(bool whole, bool tenth) {
    RTASettings& s = engine_->Settings();
    s.FullTime = whole;
    s.FullTime10 = tenth;
    aFullTime->setChecked(whole);
    aFullTime10->setChecked(tenth);
    UpdateGraphLayout();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewLayout, 0);
}

void TRTA::SetHold(bool hold) {
    if (!engine_) return;
    engine_->Data().SetHold(hold);
    Fest->setChecked(hold);
    DFrame->ShowGoState(hold);
    RTAFrame->SetGoState(hold);
    toolbars_->UpdateValueControls();
}

} // namespace quorvel
