// The live analyser's keys: the cursor, the band cursor, the modes, the views, the delay tools
// and the phase rotation. The main window hands every key to `handleKey` while the analyser is
// the current mode; a key the window receives itself goes the same way.

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/mess_info.h"
#include "platform/qt/virtual_keys.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_peq_editor.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"

#include <QAction>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quorvel {

using namespace platform;

// Turns key presses into changes to the live analyser's cursor, offsets and stored curves. A key
// arrives through the widget's own event or through the free function the main window calls, and
// both end in one handler, which does nothing without an engine or while closing. That handler
// runs through blocks sorted by shift state, so one press can act in more than one of them. State
// is changed first and a view command is posted after it, so the drawing happens when the message
// is handled, not inside the key. The free functions at the end take a plain widget pointer and do
// nothing unless it is an analyser window that is active.
RTACursor& TRTA::Cursor() {
    return engine_->Cursor();
}

void TRTA::RepaintCursor() {
    // The live curve repaints with every pass; a stored curve needs the background.
    PostMessage(Handle(), WM_VIEWCMD, kViewRepaint, 0);
}

// Looks for the offset in the same order as SetLevelOffset stores it: selected stored curve,
// overlay, then the live mode. The two must stay in step, because the page keys read here and
// write there. Gains are rounded to whole dB, so a curve at 2.6 dB reads as 3 and Page Up sets it
// to 4. Without an engine the answer is 0.
std::int32_t TRTA::CurrentLevelOffset() const {
    if (!engine_) return 0;
    if (const TMemTrace* t = traces_->SelectedMemTrace())
        return static_cast<std::int32_t>(std::lround(t->GetGain()));
    if (ProgramCursor().SelectedTrace == kSelectOverlay)
        return static_cast<std::int32_t>(std::lround(GlobalSettings().Reg.OverlayGain));
    return engine_->LevelOffsetFor(engine_->LiveMode());
}

// Writes the offset to whichever curve is selected, then asks for the matching redraw: the
// background for a stored curve or the overlay, the layout for the live one. An out-of-range value
// is clamped, not refused.
void TRTA::SetLevelOffset(std::int32_t db, bool showInFrame) {
    if (!engine_) return;
    // Whole dB within what the side panel's editor shows, so that the editor always tells the
    // offset that applies and its arrows step from there.
    db = std::clamp(db, kOffsetEditorLow, kOffsetEditorHigh);
    // A selected stored curve takes the offset as its gain; the live curve's is its mode's.
    if (TMemTrace* t = traces_->SelectedMemTrace()) {
        t->SetGain(db);
        PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
    } else if (ProgramCursor().SelectedTrace == kSelectOverlay) {
        // The overlay selected: the offset is its gain.
        GlobalSettings().Reg.OverlayGain = db;
        PostMessage(Handle(), WM_VIEWCMD, kViewBackground, 0);
    } else {
        RTASettings& s = engine_->Settings();
        // Modes share offsets in groups: the three RTA modes have one, FFT and mixed another,
        // transfer its own. A change made in one mode of a group therefore shows in the others
        // too.
        switch (engine_->LiveMode()) {
        case kModeTransfer:
            s.LevelOffsetTransfer = db;
            break;
        case kModeRta10:
        case kModeRta15:
        case kModeRta32:
            s.LevelOffsetRTA = db;
            break;
        case kModeFFT:
        case kModeMixed:
            s.LevelOffsetFFT = db;
            break;
        // The requested value is dropped and replaced by the engine's own, so that the frame below
        // shows what applies and not what was asked for.
        default:
            // The impulse and impedance views have no offset.
            db = engine_->LevelOffsetFor(engine_->LiveMode());
            break;
        }
        PostMessage(Handle(), WM_VIEWCMD, kViewLayout, 0);
    }
    // By now db is the value after clamping or replacement, so the frame can differ from what the
    // caller passed.
    if (showInFrame && RTAFrame) RTAFrame->ShowOffset(db);
}

// A key without a virtual code goes to the base class, which may pass it on to the parent. Any
// other is accepted even when handleKey has no use for it, so it does not travel further.
void TRTA::keyPressEvent(QKeyEvent* event) {
    const std::uint16_t key = VirtualKeyOf(*event);
    if (key == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    handleKey(key, ShiftStateFromQt(event->modifiers()));
    event->accept();
}

// Shift states are compared for equality, so a combination such as Ctrl+Shift reaches just the
// blocks that do not test for one. The order matters: the keypad block returns early, then come
// the blocks for any shift state, the digits, and the switch for the exact state.
void TRTA::handleKey(std::uint16_t key, int shift) {
    if (!engine_ || closing_) return;
    try {
        RTACursor& c = engine_->Cursor();
        RTASettings& s = engine_->Settings();
        // The live mode decides on the band cursor and the level offset, the running mode on
        // impulse handling, markers and phase rotation. Take care which one a new key should ask.
        const std::int32_t live = engine_->LiveMode();
        const std::int32_t running = engine_->RunningMode();
        const bool impulse = running == kModeImpulse;
        const bool band = IsBandModeNumber(live);
        const bool none = shift == 0;
        const auto post = [this](WParam code) { PostMessage(Handle(), WM_VIEWCMD, code, 0); };
        // Samples are added to the impulse position, while the grid step is assigned. As plain
        // arrow handling runs before the Shift block, Shift+Right moves the impulse cursor 1 + 10
        // = 11 samples, but leaves a grid step of 10, the later value replacing the 1.
        const auto moveCursor = [&](int samples, int gridPoints) {
            if (impulse) {
                c.pos = ClampImpulseCursor(c.pos + samples, s.ImpulseSize);
                c.toPeak = false;
                post(kViewImpulseCursor);
            } else {
                c.step = gridPoints;
                RepaintCursor();
            }
        };

        TRTATraces& traces = *traces_;
        // Items are found by their name as text, so renaming a toolbar item means changing the
        // string here as well; the compiler will not notice a mismatch.
        const auto click = [&traces](const char* name) { traces.ClickItem(name); };
        const bool digit = key >= '0' && key <= '9';
        // Minus one for other keys lets range tests such as the Alt one below fail without asking
        // for a digit first.
        const int n = digit ? key - '0' : -1;

        // The numeric pad's plus and minus widen or narrow a grabbed EQ section (coarse with
        // Shift); these keys do nothing else.
        if ((key == VK_ADD || key == VK_SUBTRACT) && traces.PeqState() >= 1) {
            if (TEQTrace* eq = PEQTrace()) {
                const bool coarse = shift & kShiftState;
                const bool changed =
                    key == VK_ADD ? eq->IncreaseBandwidth(coarse) : eq->DecreaseBandwidth(coarse);
                // The curve is recalculated before the redraw is posted, so the redraw finds the
                // new shape. When the width did not change, nothing is refreshed.
                if (changed) {
                    RefreshRTAPeqEditor();
                    eq->Recalculate();
                    post(kViewBackground);
                }
            }
            return;
        }

        // Blocks that act whatever the shift state.
        if (key == VK_SPACE) Fest->trigger();
        if (!band && key == VK_OEM_5 && none) traces.ToggleHideMain();
        if (!band) {
            if (key == VK_END && none) {
                if (impulse) {
                    c.pos = 1;
                    post(kViewImpulseCursor);
                } else {
                    c.toPeak = false;
                    // The cursor goes to the higher of the two limits: with FreqLow at 20 and a
                    // lower limit of 40 it lands on 40. The step is then zeroed so that none left
                    // by an arrow key remains beside the new frequency.
                    ProgramCursor().CursorRecord.Frequency =
                        std::max(s.FreqLow, RTAMessInfo().LowerFrequencyLimit);
                    c.step = 0;
                    RepaintCursor();
                }
            }
            if (key == VK_HOME && none) {
                if (impulse) {
                    // The last position is one below half the impulse size, so a size of 4096
                    // gives 2047 before clamping.
                    c.pos = ClampImpulseCursor(s.ImpulseSize / 2 - 1, s.ImpulseSize);
                    post(kViewImpulseCursor);
                } else {
                    c.toPeak = false;
                    ProgramCursor().CursorRecord.Frequency = s.FreqHigh;
                    c.step = 0;
                    RepaintCursor();
                }
            }
            if (key == VK_LEFT) moveCursor(-1, -1);
            if (key == VK_RIGHT) moveCursor(+1, +1);
        } else if (key == VK_LEFT || key == VK_RIGHT) {
            // Band modes count the cursor in bands, not in frequency, so the arrows step by one
            // against the band count here.
            c.band = StepBandCursor(c.band, engine_->BandCount(), key == VK_LEFT ? -1 : +1);
            c.toPeak = false;
            RepaintCursor();
        }

        if (none && digit && !band) {
            if (n >= 1 && n <= 8) traces.ToggleMemTrace(n);
            if (n == 9) traces.ShowAllMemTraces();
            if (n == 0) traces.ToggleSumTrace();
        }
        if (shift == kShiftState && digit && !band) {
            if (n >= 1 && n <= 8) traces.AssignToMemTrace(n, false);
            if (n == 0) traces.CreateSum();
        }
        if (shift == kCtrlState && digit) {
            // The range test relies on the numeric order of the mode constants; a mode numbered
            // between FFT and the last RTA mode would get markers too. Ctrl+0 below has no such
            // limit.
            if (n >= 1 && n <= 5 && running >= kModeFFT && running <= kModeRta32)
                traces.ToggleMarker(n);
            if (n == 0) traces.ComplexAdd();
        }
        if (shift == kAltState && n >= 1 && n <= 5) traces.SetMarkerAtCursor(n);

        if (none) {
            switch (key) {
            case VK_ESCAPE:
                // Both fields are reset together, so that no half-made zoom is left to be picked
                // up by a later action.
                zoomStart_ = -1;
                zoomArmed_ = false;
                post(kViewRepaint);
                break;
            case VK_NEXT:
                SetLevelOffset(CurrentLevelOffset() - 1);
                break;
            case VK_PRIOR:
                SetLevelOffset(CurrentLevelOffset() + 1);
                break;
            case VK_F(2):
                rta10->trigger();
                break;
            case VK_F(3):
                if (impulse)
                    aCursorToDelayExecute();
                else
                    RTA15->trigger();
                break;
            case VK_F(4):
                RTA32->trigger();
                break;
            case VK_F(5):
                // The latch may end without storing anything, for instance before the first
                // measurement or when the live data do not come in time; the trace then keeps its
                // old content.
                if (!band) LatchLiveData();
                break;
            case VK_F(6):
                ToggleModeMemTrace();
                break;
            case VK_F(12):
                click("aImpulse");
                break;
            case 'F':
                click("GanzerBereich");
                break;
            case 'I':
                click("LabInfo");
                break;
            case 'L':
                if (live == kModeTransfer && traces.LiveAddTrace())
                    traces.SetLiveAddShown(!liveAddShown_);
                break;
            case 'M':
                click("MicCorr");
                break;
            case 'O':
                click("Overlay");
                break;
            case 'P':
                click("FestAufPeak");
                break;
            case 'Q':
                click("aPEQ");
                break;
            case 'S':
                click("Saveit");
                break;
            case 'T':
                traces.SelectNextTrace();
                break;
            case 'X':
                click("aXCurve");
                break;
            case 'Z':
                SetLevelOffset(0);
                break;
            // With this window as the timer's context, Qt drops the pending call if the window is
            // destroyed first.
            case VK_F(7):
                // The finder is modal: it runs after the key's event.
                QTimer::singleShot(0, this, [this] { DelayfinderExecute(); });
                break;
            case VK_F(10):
                aFFT->trigger();
                break;
            case VK_F(11):
                aTransfer->trigger();
                break;
            case 'A':
                if (live == kModeTransfer) aFullAmp->trigger();
                break;
            case 'C':
                // In the RTA modes the key switches between band 0 and the middle band, halves
                // rounded up: 31 bands give 15.5 and so band 16, 10 bands give 5. Elsewhere it
                // toggles the info display.
                if (running >= kModeRta10 && running <= kModeRta32)
                    c.band =
                        c.band == 0
                            ? static_cast<std::int32_t>(std::lround(engine_->BandCount() / 2.0))
                            : 0;
                else
                    c.infoShown = !c.infoShown;
                post(kViewRepaint);
                break;
            case 'D':
                c.delta = !c.delta;
                Readouts().DeltaSwitched(c.delta);
                post(kViewRepaint);
                break;
            case 'N':
                if (impulse)
                    aCursorToDelayExecute();
                else
                    click("AUTOGAINSET1");
                break;
            case 'R':
                // Clearing is posted like a redraw, so the data are still there when this handler
                // returns.
                post(kViewClearData);
                break;
            default:
                break;
            }
        } else if (shift == kShiftState) {
            switch (key) {
            case VK_F(10):
                aMixedMode->trigger();
                break;
            case 'D':
                c.delta = false;
                post(kViewBackground);
                break;
            case 'L':
                if (live == kModeTransfer) OpenLiveDelayDialog();
                break;
            case VK_F(5):
                click("aSaveMemTrace");
                break;
            case 'S':
                traces.FlipSum();
                break;
            case 'I':
                click("aFlipMain");
                break;
            case 'F':
                click("aFillTrace");
                break;
            case 'Q':
                click("aFLIPPEQ");
                break;
            case 'R':
                click("aMaxTraceFFTReset");
                break;
            case 'X':
                click("tbXCurve");
                break;
            case 'Z':
                click("N0dB2");
                break;
            // This acts on the transfer trace whatever mode is live, and does nothing if that
            // trace is missing or its state is not 1.
            case VK_PRIOR:
            case VK_NEXT:
                // The shown mode memory traces move by 1 dB.
                if (TMemTrace* m = ModeMemTrace(kModeTransfer); m && m->GetState() == 1) {
                    m->AddGain(key == VK_PRIOR ? 1.0 : -1.0);
                    post(kViewBackground);
                }
                break;
            case 'P':
                // Any rotation other than 0 goes back to 0 first: from 3 the key gives 0, and the
                // next press gives -4.
                c.phaseRotation = c.phaseRotation == 0 ? -4 : 0;
                post(kViewLayout);
                break;
            case VK_LEFT:
            case VK_RIGHT:
                moveCursor(key == VK_LEFT ? -10 : 10, key == VK_LEFT ? -10 : 10);
                break;
            default:
                break;
            }
        } else if (shift == kCtrlState) {
            switch (key) {
            case VK_LEFT:
            case VK_RIGHT:
                if (!band) moveCursor(key == VK_LEFT ? -100 : 100, key == VK_LEFT ? -31 : 31);
                break;
            case VK_PRIOR:
            case VK_NEXT:
                // In transfer and impedance modes these keys turn the phase, so the sum trace's
                // gain can be changed with them in the other modes alone.
                if (running == kModeTransfer || running == kModeImpedance) {
                    c.phaseRotation = RotatePhase(c.phaseRotation, key == VK_PRIOR ? +1 : -1);
                    post(kViewLayout);
                } else if (TMemTrace* sum = traces.SumTrace(); sum && sum->GetState() == 1) {
                    sum->AddGain(key == VK_PRIOR ? 1.0 : -1.0);
                    post(kViewBackground);
                }
                break;
            case VK_F(5):
                click("aLoadMemTrace");
                break;
            case 'D':
                if (running == kModeTransfer) click("TBDASINGLE");
                break;
            case 'F':
                click("GanzerBereich");
                break;
            case 'H':
                click("aShowHigh");
                break;
            case 'L':
                click("aShowLow");
                break;
            case 'M':
                click("aShowMid");
                break;
            case 'O':
                click("OGain");
                break;
            case 'W':
                click("Dicke");
                break;
            case 'T':
                click("Tracemanager");
                break;
            case 'U':
                click("aSetUserBorder");
                break;
            default:
                break;
            }
        }
    } catch (...) {
        // The exception ends here and does not reach Qt's event loop. Changes made before the
        // throw stay in place, and callers still treat the key as handled.
        ReportError("RTA key " + std::to_string(key));
    }
}

// True means the key was handed over, not that it had an effect. A null or foreign widget fails
// the cast and gives false, which leaves the key to the caller.
bool LiveAnalyserKeyDown(QWidget* rta, std::uint16_t key, int shift) {
    auto* r = qobject_cast<TRTA*>(rta);
    if (!r || !r->AnalyserActive() || key == 0) return false;
    r->handleKey(key, shift);
    return true;
}

// Zero stands for no active analyser, so callers need no separate check.
std::int32_t LiveAnalyserMode(QWidget* rta) {
    auto* r = qobject_cast<TRTA*>(rta);
    return r && r->AnalyserActive() ? r->Engine().LiveMode() : 0;
}

void LiveAnalyserQuickTracesChanged(QWidget* rta) {
    if (auto* r = qobject_cast<TRTA*>(rta); r && r->AnalyserActive())
        PostMessage(r->Handle(), WM_VIEWCMD, kViewBackground, 0);
}

// The direction travels in the command code itself; what a wheel step does is decided where the
// message is handled.
void LiveAnalyserWheel(QWidget* rta, bool up) {
    if (auto* r = qobject_cast<TRTA*>(rta); r && r->AnalyserActive())
        PostMessage(r->Handle(), WM_VIEWCMD, up ? kViewWheelUp : kViewWheelDown, 0);
}

} // namespace quorvel
