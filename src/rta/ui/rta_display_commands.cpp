// The live analyser's small commands on its menus: the delay assist and the delay tools of the
// delay menu, the analysis window, the phase display, the cursor on the peak, the inverted live
// curve, the weighting, the EQ curve, and the smoothing, inversion and width of the selected
// trace.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "dsp/window_functions.h"
#include "graphics/info_header.h"
#include "live/live_analyser_data.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/rta_layout.h"
#include "rta/rta_overlay.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_trace_tools.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"
#include "traces/ui/xcurve_set.h"

#include <QComboBox>

#include <cmath>
#include <utility>

namespace quorvel {

using namespace platform;

namespace {
// These numbers are what delayMode and the global Delaymodus hold, so a changed number would no
// longer match a value already kept there.
constexpr std::int32_t kAssistOff = 1, kAssistAuto = 3, kAssistWarn = 4;
// The names only serve to find the items; the window code is each item's Tag(). The other lists
// here work the same way.
constexpr const char* kWindowItems[] = {"rect2", "drei2", "hann2", "black2", "WindowFlattop"};
constexpr const char* kPhaseItems[] = {"Normal1", "gd1", "gd2", "gd3", "gd4",
                                       "gd5",     "gd6", "gd7", "gd8", "gd9"};
// "tbWieMainTrace" is the exception in this list: it is recognised by its name and not by its tag,
// and stands for a smoothing below 0.
constexpr const char* kSmoothItems[] = {"tbS32", "tbs12", "tbs6", "tbs4",          "tbs3",
                                        "tbs2",  "tbS1",  "tbS7", "tbWieMainTrace"};
constexpr const char* kWidthItems[] = {"tbTopW1", "tbTopW2", "tbTopW4", "TBTopW8", "tbTopWieLive"};
constexpr const char* kEqWidthItems[] = {"twPEQ1", "twPEQ2", "twPeq4", "twPEQ8", "twPeQwieLive"};
constexpr const char* kJitterItems[] = {"tbJ0", "tbJ1", "tbJ2", "tbJ3"};
// The kind of file the open dialog offers for the memory trace of a live mode: spectra (4),
// band lists (12), impedance curves (11); 0 for the modes without one.
int MemTraceFileKind(std::int32_t mode) {
    switch (mode) {
    case kModeFFT:
    case kModeMixed:
        return 4;
    case kModeTransfer:
        return 12;
    case kModeImpedance:
        return 11;
    // 0 tells the callers that no file can be loaded this way. The impulse mode also ends up here
    // and is handled by them separately.
    default:
        return 0;
    }
}
} // namespace

// Reads and clears the request in one step, so one request is answered with true once.
bool TRTATraces::TakeSingleDelayRequest() {
    return std::exchange(singleDelay_, false);
}

void TRTATraces::SetWindowType(std::int32_t type) {
    if (!rta_.engine_) return;
    TRTAEngine& e = *rta_.engine_;
    RTAProgramSettings& p = e.ProgramSettings();
    auto& g = GlobalSettings().RTA;
    // The live mode picks one of four stored windows, so a choice made in transfer mode leaves the
    // one for the spectra alone. The last branch takes all remaining modes, the impulse mode
    // included. WindowType() must keep the same branches, or the menu would check the wrong item.
    const std::int32_t mode = e.LiveMode();
    // Kept for the mode group the analyser is in.
    if (mode == kModeTransfer)
        p.windowTransfer = g.Transwindow = type;
    else if (IsBandModeNumber(mode))
        p.windowBand = g.RTAwindow = type;
    else if (mode == kModeImpedance)
        p.windowImpedance = g.IMPwindow = type;
    else
        p.windowFFT = g.FFTwindow = type;
    // A band mode takes its window (and the level reference that goes with it) at its start.
    if (IsBandModeNumber(mode)) {
        // The choice has to be stored before this call, as the restarted mode reads its window
        // from the settings.
        rta_.setMode(mode);
    } else {
        // The other modes keep running and get the new shape through this request, followed by a
        // posted clearing of the data.
        e.Data().requestedWindowShape.store(static_cast<std::uint8_t>(WindowTypeToInt(type)));
        PostMessage(rta_.Handle(), WM_VIEWCMD, kViewClearData, 0);
    }
    UpdateCommandChecks();
}

// The counterpart of SetWindowType(), with the same division of the modes. Without an engine it
// returns 0, the rectangle.
std::int32_t TRTATraces::WindowType() const {
    if (!rta_.engine_) return 0;
    const RTAProgramSettings& p = rta_.engine_->Program();
    const std::int32_t mode = rta_.engine_->LiveMode();
    if (mode == kModeTransfer) return p.windowTransfer;
    if (IsBandModeNumber(mode)) return p.windowBand;
    if (mode == kModeImpedance) return p.windowImpedance;
    return p.windowFFT;
}

// The codes are 0 for none, 1 for C and 2 for A. The three items are set one by one, which is what
// makes them exclude each other.
void TRTATraces::SetWeighting(std::int32_t mode) {
    weighting_ = mode;
    if (TTBCustomItem* a = rta_.Toolbars().Item("tbBewertungA")) a->SetChecked(mode == 2);
    if (TTBCustomItem* c = rta_.Toolbars().Item("tbBewertungC")) c->SetChecked(mode == 1);
    if (TTBCustomItem* n = rta_.Toolbars().Item("tbBewertungNone")) n->SetChecked(mode == 0);
    // The title is built anew from the mode name each time, so suffixes do not pile up when the
    // weighting changes from (A) to (C).
    if (rta_.header_ && rta_.engine_) {
        const std::string suffix = mode == 2 ? " (A)" : mode == 1 ? " (C)" : "";
        std::string title;
        RtaModeName(rta_.engine_->RunningMode(), title);
        rta_.header_->SetTitle(title + suffix);
    }
    PostMessage(rta_.Handle(), WM_VIEWCMD, kViewClearData, 0);
}

// Sets or ends the lasting cursor on the peak, remembered separately for the transfer mode, the
// impulse mode and the rest. Passing false also clears a peak request for the cursor that is still
// open.
void TRTATraces::SetCursorOnPeak(bool lasting) {
    if (!rta_.engine_) return;
    RTASettings& s = rta_.engine_->Settings();
    const std::int32_t mode = rta_.engine_->LiveMode();
    // A reference to the setting itself, so the assignment below writes into the engine's
    // settings. CursorOnPeakLasting() makes the same choice and has to change along with it.
    bool& stored = mode == kModeTransfer  ? s.CursorToPeakTransfer
                   : mode == kModeImpulse ? s.CursorToPeakIR
                                          : s.CursorToPeakFFT;
    stored = lasting;
    rta_.engine_->Cursor().toPeak = lasting;
    if (TTBCustomItem* i = rta_.Toolbars().Item("FestAufPeak")) i->SetChecked(lasting);
    // Set only when switching on; switching off leaves the range flag as it was.
    if (lasting) ProgramCursor().CursorInRange = true;
    rta_.PostPaintRequest();
}

bool TRTATraces::CursorOnPeakLasting() const {
    if (!rta_.engine_) return false;
    const RTASettings& s = rta_.engine_->Settings();
    const std::int32_t mode = rta_.engine_->LiveMode();
    return mode == kModeTransfer  ? s.CursorToPeakTransfer
           : mode == kModeImpulse ? s.CursorToPeakIR
                                  : s.CursorToPeakFFT;
}

// Keeps the member, the live header and the menu item in agreement. Both "aFlipMain" and
// "tbInvert" come through here, so a new command for the inversion should too.
void TRTATraces::SetMainInverted(bool inverted) {
    mainInverted_ = inverted;
    RTAMessInfo().Inverted = inverted ? 1 : 0;
    if (TTBCustomItem* i = rta_.Toolbars().Item("aFlipMain")) i->SetChecked(inverted);
    // The graph's label says so too.
    platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
}

// Brings the menu items into line with the current settings. Handlers call it after a change and
// the menus when they open, so it must be cheap to repeat and must not trigger commands itself.
void TRTATraces::UpdateCommandChecks() {
    if (!rta_.engine_) return;
    TRTAToolbars& tb = rta_.Toolbars();
    const RTAProgramSettings& p = rta_.engine_->Program();
    const RTASettings& s = rta_.engine_->Settings();
    const auto check = [&tb](const char* name, bool on) {
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(on);
    };
    // A window outside the menu's values shows as a rectangle.
    std::int32_t w = WindowType();
    // The accepted codes are 0, 1, 2, 4 and 5. For others only the local value falls back to 0;
    // the stored window is not changed.
    if (w != 0 && w != 1 && w != 2 && w != 4 && w != 5) {
        ReportError("Ungültige Fenster ID (Drav Error RTAWIN1), Set to Rect");
        w = 0;
    }
    for (const char* name : kWindowItems)
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(i->Tag() == w);
    // Display mode 2 is folded into 1 before the items are compared. With 2 stored, the item
    // tagged 1 gets checked and the two phase-turning items are enabled.
    if (rta_.phaseDisplayMode_ == 2) rta_.phaseDisplayMode_ = 1;
    for (const char* name : kPhaseItems)
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(i->Tag() == rta_.phaseDisplayMode_);
    // The phase turns by 45 degrees in the plain phase display only, not in a group delay.
    for (const char* name : {"tbPhaseUp", "tbPhaseDown"})
        if (TTBCustomItem* i = tb.Item(name)) i->SetEnabled(rta_.phaseDisplayMode_ == 1);
    // The delay assist belongs to the transfer mode: elsewhere its items are hidden, and the
    // checks go off although delayMode keeps its value.
    const bool transfer = rta_.engine_->LiveMode() == kModeTransfer;
    check("TBDAAUTO", transfer && p.delayMode == kAssistAuto);
    check("TBDAWARN", transfer && p.delayMode == kAssistWarn);
    for (const char* name : {"TBDASINGLE", "TBDAAUTO", "TBDAWARN", "tbJitter"})
        if (TTBCustomItem* i = tb.Item(name)) i->SetVisible(transfer);
    // The jitter choice is open only with the automatic assist. This is separate from its
    // visibility, which the loop above has set.
    if (TTBCustomItem* j = tb.Item("tbJitter")) j->SetEnabled(p.delayMode == kAssistAuto);
    for (const char* name : kJitterItems)
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(i->Tag() == s.Jitter);
    check("tbWideDelayRange", s.UseWideDelayRange);
    check("tbShowDelta", rta_.ShowingDelta());
    // Taking the present delay as the reference makes sense only while the two differ.
    if (TTBCustomItem* i = tb.Item("tbSetToRef"))
        i->SetEnabled(rta_.DelayReference() != rta_.engine_->DelaySamples());
    // The delay suggestion says which band it searches.
    if (TTBCustomItem* i = tb.Item("tbCalcDelay")) {
        const FrequencyRange band = rta_.GetDelaySearchBand();
        i->SetCaption(DelaySuggestionCaption(band.low, band.high));
    }
    check("FestAufPeak", CursorOnPeakLasting());
    check("aFlipMain", mainInverted_);
    check("tbBewertungA", weighting_ == 2);
    check("tbBewertungC", weighting_ == 1);
    check("tbBewertungNone", weighting_ == 0);
    TEQTrace* eq = PEQTrace();
    check("aShowPeq", eq && eq->IsShown());
    check("aFLIPPEQ", eq && eq->GetInverted());
    // Without an EQ curve the width counts as 0, so the items for widths above 0 lose their
    // checks.
    const int eqWidth = eq ? eq->GetLineWidth() : 0;
    for (const char* name : kEqWidthItems)
        if (TTBCustomItem* i = tb.Item(name)) i->SetChecked(i->Tag() == eqWidth);
}

// Binds the toolbar items to their handlers by name. Most handlers change one setting, refresh the
// checks and then repaint or post a view code. They hold this object's pointer, so it has to
// outlive the toolbars' use of them.
void TRTATraces::connectCommands() {
    TRTAToolbars& tb = rta_.Toolbars();
    // Holds the toolbars by reference and is used only during this call, so the handlers must not
    // capture it.
    const auto on = [&tb](const std::string& name, std::function<void(TTBCustomItem&)> f) {
        tb.onClick(name, std::move(f));
    };
    // The engine is looked up at each click and not once here, because it can be absent when a
    // handler runs.
    const auto engine = [this]() -> TRTAEngine* { return rta_.engine_.get(); };

    // ---- the delay menu
    on("ZeitDelay", [this, engine](TTBCustomItem&) {
        TRTAEngine* e = engine();
        if (!e) return;
        const std::int32_t d = e->DelaySamples();
        const std::int32_t b = e->Settings().ImpulseSize;
        // The new delay puts the cursor's sample on the zero point, a quarter of the way into the
        // impulse. With a delay of 100, a size of 4096 and the cursor at 1124, this gives 100 +
        // (1124 - 1024) = 200.
        const auto next = static_cast<std::int32_t>(
            d + platform::Round(static_cast<double>(e->Cursor().pos) - b / 4.0));
        // The cursor goes to the zero point with the delay; the transfer keeps running.
        rta_.NewCursorPos(d, next, b, b);
        // Comes after the cursor move, which needs the old delay as well as the new one.
        rta_.ShowNewDelay(next);
    });
    on("aCursorToDelay", [this](TTBCustomItem&) { rta_.aCursorToDelayExecute(); });
    // The five items share one handler, which tells them apart by their tags.
    for (int n = 1; n <= 5; ++n)
        on("mbSTD" + std::to_string(n), [this](TTBCustomItem& i) { rta_.mbSTD1Click(i.Tag()); });
    on("tbCalcDelay", [this](TTBCustomItem&) { rta_.RequestDelaySuggestion(); });
    on("aLetzterVorschlag", [this](TTBCustomItem&) { rta_.aLetzterVorschlagExecute(); });
    // The target curve from the tools menu (and the X key), as from the graph's menu.
    on("tbXCurve", [](TTBCustomItem&) { ShowXCurveSet(); });
    // The check is read back after the toggle, so it shows the real state, also when there is no
    // target curve.
    on("aXCurve", [this](TTBCustomItem& i) {
        ToggleTargetCurve(rta_);
        i.SetChecked(TargetTrace() && TargetTrace()->GetVisible());
    });
    // Choosing the active assist again turns it off, and choosing the other one replaces it: with
    // 3 stored, a click on the automatic item gives 1 and a click on the warning gives 4. The
    // result goes to the program and to the global settings, which must agree.
    const auto assist = [this, engine](std::int32_t mode) {
        TRTAEngine* e = engine();
        if (!e) return;
        std::int32_t& m = e->ProgramSettings().delayMode;
        m = m == mode ? kAssistOff : mode;
        GlobalSettings().RTA.Delaymodus = m;
        UpdateCommandChecks();
        PostMessage(rta_.Handle(), WM_VIEWCMD, kViewDelayBox, 0);
    };
    // The handlers take a copy of assist, because the local one is gone by the time of a click.
    // micSwitch further down is copied for the same reason.
    on("TBDAAUTO", [assist](TTBCustomItem&) { assist(kAssistAuto); });
    on("TBDAWARN", [assist](TTBCustomItem&) { assist(kAssistWarn); });
    on("TBDASINGLE", [this](TTBCustomItem&) { RequestSingleDelay(); });
    for (const char* name : kJitterItems)
        on(name, [this, engine](TTBCustomItem& i) {
            if (TRTAEngine* e = engine()) e->Settings().Jitter = i.Tag();
            UpdateCommandChecks();
        });
    on("tbWideDelayRange", [this, engine](TTBCustomItem&) {
        if (TRTAEngine* e = engine())
            e->Settings().UseWideDelayRange = !e->Settings().UseWideDelayRange;
        UpdateCommandChecks();
    });
    // Opening any of these menus refreshes all the checks, so changes made elsewhere, such as a
    // new mode, show up without each place having to update the menus.
    for (const char* menu : {"LiveDelay", "LabWin", "LabPhase", "smBewertung", "smPEQ"})
        if (TTBCustomItem* m = tb.Item(menu))
            m->OnPopup = [this](TTBCustomItem&, bool) { UpdateCommandChecks(); };

    // ---- the mode's memory trace (which F5 latches) saved and loaded
    on("aSaveMemTrace", [this](TTBCustomItem&) {
        if (!rta_.HasMemTrace()) return;
        if (TMemTrace* m = rta_.ModeMemTrace()) m->SaveDialog(LanguageText(988));
    });
    on("aLoadMemTrace", [this, engine](TTBCustomItem&) {
        TRTAEngine* e = engine();
        // Tested before the file kind, which is 0 for the impulse mode and would end the command.
        if (e && e->LiveMode() == kModeImpulse) {
            rta_.ImpulseView().LoadTimeTrace(-1);
            return;
        }
        const int kind = e ? MemTraceFileKind(e->LiveMode()) : 0;
        if (kind == 0) return;
        TMemTrace& m = *rta_.ModeMemTrace(e->LiveMode(), true);
        // Tells a refused file from a cancelled dialog: both make the load return false, but only
        // a refusal leaves a text here to show.
        std::string refused;
        if (!m.LoadWithDialog(kind, &refused)) {
            if (!refused.empty()) ShowFileRefused(refused);
            return;
        }
        // A loaded trace takes the live curve's line width before it is shown.
        m.SetLineWidth(GlobalSettings().Anzeige.SW);
        m.Show();
        if (e->LiveMode() == kModeTransfer && rta_.popSuggest) rta_.popSuggest->SetEnabled(true);
        if (TTBCustomItem* i = rta_.Toolbars().Item("aSaveMemTrace"))
            i->SetEnabled(rta_.HasMemTrace());
        updateMenus();
        repaint();
    });
    if (TTBCustomItem* m = tb.Item("LabSave"))
        m->OnPopup = [this](TTBCustomItem&, bool) {
            // Worked out when the menu opens, since the mode and the trace can change while it is
            // closed.
            const std::int32_t mode = rta_.engine_ ? rta_.engine_->LiveMode() : 0;
            if (TTBCustomItem* i = rta_.Toolbars().Item("aSaveMemTrace"))
                i->SetEnabled(rta_.HasMemTrace());
            // Loading is also offered in the impulse mode, although its file kind is 0, because
            // the click handler passes that mode on to the impulse view.
            if (TTBCustomItem* i = rta_.Toolbars().Item("aLoadMemTrace"))
                i->SetEnabled(MemTraceFileKind(mode) != 0 || mode == kModeImpulse);
            // A data file holds one curve or the response: the band modes save a picture and
            // the mixed view has no single curve to store.
            if (TTBCustomItem* i = rta_.Toolbars().Item("NormalSave1"))
                i->SetEnabled(mode == kModeFFT || mode == kModeTransfer || mode == kModeImpulse ||
                              mode == kModeImpedance);
        };

    // ---- window, phase display, cursor on the peak, inverted live curve, weighting
    for (const char* name : kWindowItems)
        on(name, [this](TTBCustomItem& i) { SetWindowType(i.Tag()); });
    // The tag is stored first, since UpdateCommandChecks() compares the items with the stored mode
    // and may still turn 2 into 1.
    for (const char* name : kPhaseItems)
        on(name, [this](TTBCustomItem& i) {
            rta_.phaseDisplayMode_ = i.Tag();
            UpdateCommandChecks();
            PostMessage(rta_.Handle(), WM_VIEWCMD, kViewLayout, 0);
        });
    on("AufPeak", [this, engine](TTBCustomItem&) {
        TRTAEngine* e = engine();
        if (!e) return;
        // Once: the lasting cursor on the peak goes off.
        if (CursorOnPeakLasting()) SetCursorOnPeak(false);
        // Has to follow the call above, which clears toPeak when it ends the lasting cursor.
        e->Cursor().toPeak = true;
        ProgramCursor().CursorInRange = true;
        rta_.PostPaintRequest();
    });
    on("FestAufPeak", [this](TTBCustomItem&) { SetCursorOnPeak(!CursorOnPeakLasting()); });
    on("aFlipMain", [this](TTBCustomItem&) { SetMainInverted(!mainInverted_); });
    on("tbBewertungNone", [this](TTBCustomItem&) { SetWeighting(0); });
    on("tbBewertungA", [this](TTBCustomItem&) { SetWeighting(2); });
    on("tbBewertungC", [this](TTBCustomItem&) { SetWeighting(1); });

    // ---- the microphone correction: chosen when none is loaded, else switched
    const auto micSwitch = [this](bool on) {
        // The user's switch, kept for the next start.
        SwitchProgramMicCorrection(on);
        // Read after the switch, so applied shows what really took effect: a correction must be
        // loaded and also shown. The live header, the engine and the menu item all follow this one
        // value.
        const TMessInfo& mic = MicCorrection().MicCalInfo;
        const bool applied = mic.DataType != kDataEmpty && mic.Shown != 0;
        TMessInfo& live = RTAMessInfo();
        live.MicCorrected = applied ? 1 : 0;
        if (rta_.engine_) rta_.engine_->SetMicCorrected(applied);
        if (mic.DataType == kDataSmoothed) live.MicFile.Set(mic.FilePath.Get());
        if (TTBCustomItem* i = rta_.Toolbars().Item("MicCorr")) {
            i->SetChecked(applied);
            // The hint names the correction file even while the correction is switched off.
            i->SetHint(LanguageText(191) + FileDisplayName(mic));
        }
        PostMessage(rta_.Handle(), WM_VIEWCMD, kViewClearData, 0);
        PostMessage(rta_.Handle(), WM_VIEWCMD, kViewBackground, 0);
    };
    // With nothing loaded the click asks for a file and switches it on; otherwise it toggles, so
    // Shown == 0 means "switch on". The dialog works on a copy of the header, so a cancel leaves
    // the correction state alone. Without an engine the sample rate is given as 0.
    on("MicCorr", [this, micSwitch](TTBCustomItem&) {
        MicCorrectionState& m = MicCorrection();
        if (m.MicCalInfo.DataType == kDataEmpty) {
            TMessInfo info = m.MicCalInfo;
            if (!ChooseMicCalFile(info, rta_.engine_ ? rta_.engine_->SampleRate() : 0)) return;
            TakeProgramMicCorrection(info);
            micSwitch(true);
            return;
        }
        micSwitch(m.MicCalInfo.Shown == 0);
    });
    // Asks for a file even when one is loaded, and switches the new correction on regardless of
    // the earlier state.
    on("LoadMiccorr", [this, micSwitch](TTBCustomItem&) {
        MicCorrectionState& m = MicCorrection();
        TMessInfo info = m.MicCalInfo;
        if (!ChooseMicCalFile(info, rta_.engine_ ? rta_.engine_->SampleRate() : 0)) return;
        TakeProgramMicCorrection(info);
        micSwitch(true);
    });

    // ---- the EQ curve on the graph
    on("aShowPeq", [this](TTBCustomItem&) {
        if (TEQTrace* eq = PEQTrace()) eq->IsShown() ? eq->Hide() : eq->Show();
        UpdateCommandChecks();
        updateMenus();
        repaint();
    });
    on("aFLIPPEQ", [this](TTBCustomItem&) {
        if (TEQTrace* eq = PEQTrace()) eq->SetInverted(!eq->GetInverted());
        UpdateCommandChecks();
        // The header line tells the inversion when the EQ curve is the selected one.
        UpdateSelectedTraceMenu();
        repaint();
    });
    // The check mark is the only state changed here, so it is flipped by hand before the
    // background is requested.
    for (const char* name : {"tbUsePeqOnMain", "tbUseOnSum"})
        on(name, [this](TTBCustomItem& i) {
            i.SetChecked(!i.Checked());
            platform::PostMessage(rta_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
        });
    for (const char* name : kEqWidthItems)
        on(name, [this](TTBCustomItem& i) {
            if (TEQTrace* eq = PEQTrace()) eq->SetLineWidth(i.Tag());
            UpdateCommandChecks();
            repaint();
        });

    // ---- the selected trace's smoothing, inversion and width
    for (const char* name : kSmoothItems)
        on(name, [this](TTBCustomItem& i) {
            // -1 means "as the main trace". A memory trace takes it as it is, the overlay gets 8
            // in its place, and the live curve ignores it, as it cannot follow itself.
            const int smoothing = std::string_view(i.Name()) == "tbWieMainTrace" ? -1 : i.Tag();
            if (TMemTrace* t = SelectedMemTrace()) {
                t->SetSmoothing(smoothing);
                repaint();
            } else if (ProgramCursor().SelectedTrace == kSelectOverlay) {
                // The overlay's smoothing; "as the main trace" links it to the live smoothing.
                rta_.DisplayOptions().link1Click(smoothing < 0 ? 8 : smoothing);
            } else if (smoothing >= 0 && rta_.Toolbars().cbSmooth &&
                       smoothing < rta_.Toolbars().cbSmooth->count()) {
                // The live smoothing is set through the combo box, with the tag as its row. A tag
                // beyond the last row is dropped by the condition above.
                rta_.Toolbars().cbSmooth->setCurrentIndex(smoothing);
            }
            UpdateSelectedTraceMenu();
        });
    // Inverts whichever curve is selected. The overlay goes through a click on its own item and
    // the live curve through SetMainInverted(), so their other state follows as it does for those
    // commands.
    on("tbInvert", [this](TTBCustomItem&) {
        const std::int32_t c = ProgramCursor().SelectedTrace;
        if (c == kSelectEQ) {
            if (TEQTrace* eq = PEQTrace()) eq->SetInverted(!eq->GetInverted());
        } else if (TMemTrace* t = SelectedMemTrace()) {
            t->SetInverted(!t->GetInverted());
        } else if (c == kSelectOverlay) {
            if (TTBCustomItem* flip = rta_.Toolbars().Item("FlipOverlay")) flip->Click();
        } else {
            SetMainInverted(!mainInverted_);
        }
        UpdateSelectedTraceMenu();
        // Only the EQ curve and the memory traces are repainted here. The live curve has already
        // asked for its background, and the overlay's redraw is left to its item.
        if (c == kSelectEQ || SelectedMemTrace()) repaint();
    });
    for (const char* name : kWidthItems)
        on(name, [this](TTBCustomItem& i) {
            // The EQ curve is asked for first, then a memory trace, then the overlay; what remains
            // is the live curve.
            const std::int32_t c = ProgramCursor().SelectedTrace;
            if (c == kSelectEQ) {
                if (TEQTrace* eq = PEQTrace()) eq->SetLineWidth(i.Tag());
            } else if (TMemTrace* t = SelectedMemTrace()) {
                t->SetLineWidth(i.Tag());
            } else if (c == kSelectOverlay) {
                // A tag of 0 or less is not a width and is kept out of the global settings. The EQ
                // curve and the memory traces take the tag as it is.
                if (i.Tag() > 0) GlobalSettings().Anzeige.SWO = i.Tag();
            } else if (i.Tag() > 0) {
                GlobalSettings().Anzeige.SW = i.Tag();
            }
            repaint();
        });
    // The selection can change while this menu is closed, so its checks are renewed at each
    // opening.
    if (TTBCustomItem* m = tb.Item("popSetTrace"))
        m->OnPopup = [this](TTBCustomItem&, bool) { UpdateSelectedTraceMenu(); };
    connectMenuTools();
    connectViewSwitches();
}

// Fills the menu for the selected curve from one of three sources: a trace object, the overlay's
// settings or the live settings. It changes only the display, not the curves.
void TRTATraces::UpdateSelectedTraceMenu() {
    if (!rta_.engine_) return;
    TRTAToolbars& t = rta_.Toolbars();
    const std::int32_t code = ProgramCursor().SelectedTrace;
    // The EQ curve is handled as a memory trace here, so one set of getters serves both. Null
    // leaves the overlay or the live curve.
    const TMemTrace* trace = code == kSelectEQ ? PEQTrace() : SelectedMemTrace();
    // The overlay shows its own smoothing (linked: as the main trace), inversion and
    // width.
    const bool overlay = !trace && code == kSelectOverlay;
    const OverlaySmoothing& o = rta_.DisplayOptions().Smoothing();
    // A linked overlay reports -1 whatever smoothing it holds: with the link flag set and a
    // smoothing of 3, "tbWieMainTrace" gets the check and the item tagged 3 does not.
    const int smoothing = trace     ? trace->GetSmoothing()
                          : overlay ? ((o.flags & kOverlayLinked) != 0 ? -1 : o.smoothing)
                                    : rta_.engine_->Settings().Smoothing;
    for (const char* name : kSmoothItems)
        if (TTBCustomItem* i = t.Item(name))
            i->SetChecked(std::string_view(i->Name()) == "tbWieMainTrace" ? smoothing < 0
                                                                          : i->Tag() == smoothing);
    if (TTBCustomItem* i = t.Item("tbInvert"))
        i->SetChecked(trace     ? trace->GetInverted()
                      : overlay ? Overlay().OverlayInfo.Inverted != 0
                                : mainInverted_);
    // The overlay and the live curve keep their widths in the global settings, the same two values
    // the width items write.
    const int width = trace     ? trace->GetLineWidth()
                      : overlay ? GlobalSettings().Anzeige.SWO
                                : GlobalSettings().Anzeige.SW;
    for (const char* name : kWidthItems)
        if (TTBCustomItem* i = t.Item(name)) i->SetChecked(i->Tag() == width);
    // "As the live curve" has no meaning for the live curve itself, so the item is hidden there.
    if (TTBCustomItem* i = t.Item("tbTopWieLive")) i->SetVisible(code != kSelectMain);
    // The caption item names the curve the menu acts on, with its button's image.
    if (TTBCustomItem* label = t.Item("tbTopLabel")) {
        // The name comes from the trace if there is one, then from the text for the live curve. An
        // overlay gives its own name, or its caption when that name is empty.
        const TMessInfo& overlayInfo = Overlay().OverlayInfo;
        const std::string name = trace      ? trace->GetDisplayName(false)
                                 : !overlay ? LanguageText(476)
                                 : !overlayInfo.Name.Empty()
                                     ? overlayInfo.Name.Get()
                                     : rta_.DisplayOptions().OverlayCaption();
        label->SetCaption(CutLongCaption(name));
        takeButtonImage(*label, code);
    }
    // The EQ curve is drawn as computed: it has no smoothing to choose.
    if (TTBCustomItem* i = t.Item("tbsub")) i->SetEnabled(code != kSelectEQ);
    t.SetSelectedTraceMenuPopsUp(rta_.engine_->LiveMode() == kModeTransfer);
    // Has to stay last, because the info line is read from the check marks set above.
    ShowSelectedTraceInfo();
}

// Writes the smoothing and inversion of the selected curve into the header. It takes them from the
// menu's check marks and not from the curve, so the marks must be up to date before the call.
void TRTATraces::ShowSelectedTraceInfo() {
    if (!rta_.engine_ || !rta_.header_) return;
    const std::int32_t mode = rta_.engine_->LiveMode();
    // The impulse view writes its own readout into that line.
    if (mode == kModeImpulse) return;
    // Stays empty in the remaining modes, which clears a line left over from an earlier mode.
    std::string text;
    if (mode == kModeFFT || mode == kModeTransfer || mode == kModeMixed) {
        TRTAToolbars& t = rta_.Toolbars();
        // A missing item counts as unchecked.
        const auto checked = [&](const char* name) {
            const TTBCustomItem* i = t.Item(name);
            return i && i->Checked();
        };
        if (checked("tbWieMainTrace")) {
            text = LanguageText(468);
        } else {
            for (const char* name : kSmoothItems)
                if (const TTBCustomItem* i = t.Item(name); i && i->Checked())
                    text = SmoothingName(i->Tag());
        }
        // The inversion goes behind the name before the label goes in front, which gives "label:
        // name (inverted)". With "tbS7" checked the label is left out and the name stands alone.
        if (checked("tbInvert")) text += " (" + LanguageText(1001) + ")";
        if (!checked("tbS7")) text = LanguageText(160) + ": " + text;
    }
    rta_.header_->SetRightBottomText(text, true);
    if (rta_.pbTopN) rta_.pbTopN->Invalidate();
}

} // namespace quorvel
