// The transfer-function display's mouse, keys, cursor targets and frequency markers.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/program_cursors.h"
#include "platform/number_format.h"
#include "platform/qt/virtual_keys.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/target_trace.h"
#include "traces/ui/xcurve_set.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/peq_set.h"

#include <QCursor>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace quorvel {

namespace {

using fft_display_shared::highFFT;
using fft_display_shared::lowFFT;

// In pixels. A right button drag must move farther than this to zoom: from 100 to 105 still opens
// the menu, from 100 to 106 zooms.
constexpr int kClickDistance = 5;

// Returns a reference, so changes made through it last. Without program traces a local set stands
// in; what was stored there is not carried over by this function once program traces exist.
std::array<TFQMarker, 5>& markers() {
    static std::array<TFQMarker, 5> own;
    return ProgramTraces() ? ProgramTraces()->FQMarkers : own;
}

// Virtual key codes of letters equal their upper case ASCII codes, so c must be upper case. A
// lower case 'a' would match the 1 of the number pad.
bool letter(std::uint16_t key, char c) {
    return key == static_cast<std::uint16_t>(c);
}

} // namespace

// The axis is logarithmic and xScale_ is the number of pixels per factor e. With a lower end of 20
// Hz and a scale of 100, pixel 230 lies at about 199.5 Hz. The scale must not be zero.
double TFFTDISPLAY::frequencyAt(int x) const {
    return lowFFT() * std::exp(x / xScale_);
}

// The inverse of frequencyAt, rounded to whole pixels: 200 Hz on the same axis gives 230.26 and so
// pixel 230. Going there and back therefore does not return the exact frequency. Both f and the
// lower end must be positive.
int TFFTDISPLAY::pixelOf(double f) const {
    return static_cast<int>(platform::Round(xScale_ * std::log(f / lowFFT())));
}

// Called wherever the user places the cursor by hand, since a lock still holding would contradict
// that. The menu items may be missing, the flag is cleared in any case.
void TFFTDISPLAY::releasePeakLock() {
    peakLock_ = false;
    if (LockOnPeak) LockOnPeak->SetChecked(false);
    if (labLockOnPeak_) labLockOnPeak_->SetChecked(false);
}

void TFFTDISPLAY::refreshPeqEditor() {
    if (TPEQSet* editor = PEQSet()) editor->Refresh(false);
}

void TFFTDISPLAY::SetDisplayRange(double start, double stop) {
    // Written as negated comparisons so that NaN is refused too. An empty or reversed range leaves
    // the settings unchanged.
    if (!(start > 0.0) || !(stop > start)) return;
    GlobalSettings().Anzeige.LowFFT = start;
    GlobalSettings().Anzeige.HighFFT = stop;
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::MaxFQExecute() {
    // Without a main curve (quick traces alone, say) the stored curves on show give the upper
    // end: the highest of their rates, or the program's when none is shown.
    std::int32_t rate = data_.DisplayRate;
    if (rate <= 0) {
        std::vector<const TMemTrace*> stored{memTrace_, overlayTrace_, sumTrace_.get()};
        for (int n = 1; n <= 8; ++n)
            stored.push_back(QuickTrace(n));
        for (const TMemTrace* t : stored)
            if (t && t->GetState() == 1) rate = std::max(rate, t->GetInfo().SampleRate);
        if (rate <= 0) rate = curveRate();
    }
    // The upper end is half the sample rate, the highest frequency sampling can represent: 48000
    // gives 24000 Hz. SetDisplayRange ignores the request if the start is not positive or not
    // below that.
    SetDisplayRange(data_.FitFromFreq, rate / 2.0);
}

// ---- mouse -------------------------------------------------------------------------------------

int TFFTDISPLAY::zoomX(int x) const {
    // With a width of 600, a drag to 640 counts as 599. The inner max keeps the upper bound from
    // falling below 0 at zero width, as clamp requires ordered bounds.
    return std::clamp(x, 0, std::max(0, pbFFT->width() - 1));
}

// peqGrab_ carries the equalizer state between the mouse handlers: 0 for nothing, 1 for the
// pointer on a handle, 2 for a left drag of gain and frequency, 3 for a right drag of bandwidth. A
// release returns it to 0.
void TFFTDISPLAY::PBFFTMouseDown(Qt::MouseButton button, int x, int y) {
    // The conversions between pixel and frequency divide by the scale and the lower end, so
    // presses are ignored until both are positive.
    if (controlsUpdating_ || !(xScale_ > 0.0) || !(lowFFT() > 0.0)) return;
    try {
        updateCursorTargetMenu();
        // A press on a handle grabs it even when no hover reached the plot before (an inactive
        // window under another tool window gets no hover moves).
        if (peqGrab_ == 0)
            if (TEQTrace* eq = PEQTrace(); eq && eq->HitTest(x, y) >= 0) {
                if (TPEQSet* editor = PEQSet()) editor->SelectBand(eq->GetSelected());
                peqGrab_ = 1;
            }
        if (button == Qt::LeftButton) {
            // The order decides what a press means where things overlap: a handle wins over the
            // labels, and a label over placing the cursor.
            if (peqGrab_ == 1) {
                peqGrab_ = 2;
            } else if (labelAreas_[kFftLabelOverlay].Contains(x, y)) {
                LiveOverlayExecute();
            } else if (labelAreas_[kFftLabelCal].Contains(x, y)) {
                // The label is the switch's too: a curve from a file keeps the calibration it
                // was stored with.
                runCalclick();
            } else if (labelAreas_[kFftLabelMic].Contains(x, y)) {
                MicCalExecute();
            } else {
                AutoSelectCursorTarget();
                cursorFreq_ = frequencyAt(x);
                cursorActive_ = true;
                // Without any target there is no curve to stand on, and -1 marks the cursor as
                // having no pixel. The frequency is kept all the same.
                cursorPos_ = selectedTrace_ < 0 ? -1 : pixelOf(cursorFreq_);
                releasePeakLock();
                RequestRedraw(selectedTrace_ != 0 ? kFftRedrawBackground : kFftRedrawCurves);
            }
        } else if (button == Qt::RightButton) {
            if (peqGrab_ == 1) {
                peqGrab_ = 3;
                pbFFT->setCursor(ProgramCursor(kEqCursor));
                // The bandwidth drag starts from this pixel, so it has to be set before the first
                // move arrives.
                if (TEQTrace* eq = PEQTrace()) eq->SetDragOrigin(x);
            } else {
                rememberedCursorPos_ = cursorPos_;
                zoomActive_ = true;
                zoomStart_ = zoomEnd_ = x;
            }
        }
    } catch (...) {
        // Qt does not support exceptions leaving an event handler, so they end here with a report,
        // and the redraw below still takes place.
        ReportError("Problem in Mouse down");
    }
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

void TFFTDISPLAY::FormMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x,
                                int y) {
    if (controlsUpdating_ || !(xScale_ > 0.0)) return;
    TEQTrace* eq = PEQTrace();
    if (buttons & Qt::LeftButton) {
        if (peqGrab_ == 2 && eq) {
            // Both calls are made before their results are combined. Written directly in the
            // condition, a change in gain would skip the frequency, and a diagonal drag would
            // follow only one axis.
            const bool gain = eq->DragGain(y);
            const bool frequency = eq->DragFrequency(x);
            if (gain || frequency) {
                eq->Recalculate();
                refreshPeqEditor();
                RequestRedraw(kFftRedrawBackgroundAndCurves);
            }
            return;
        }
        AutoSelectCursorTarget();
        // During a drag moves arrive from beside the plot as well, and their frequency would lie
        // outside the shown range.
        cursorFreq_ = std::clamp(frequencyAt(x), lowFFT(), highFFT());
        cursorActive_ = true;
        cursorPos_ = selectedTrace_ < 0 ? -1 : pixelOf(cursorFreq_);
        releasePeakLock();
        RequestRedraw(selectedTrace_ != 0 ? kFftRedrawCurves : kFftRedrawBackgroundAndCurves);
        return;
    }
    if (buttons & Qt::RightButton) {
        if (peqGrab_ == 3 && eq) {
            if (eq->DragBandwidth(x)) {
                eq->Recalculate();
                refreshPeqEditor();
                RequestRedraw(kFftRedrawBackgroundAndCurves);
            }
        } else if (zoomActive_) {
            // Only the plot widget is repainted while the zoom range is dragged; the curves do not
            // change until the button is released.
            zoomEnd_ = zoomX(x);
            pbFFT->update();
        }
        return;
    }
    // Plain hovering only: with a modifier held, neither the grab state nor the selected band
    // changes.
    if (buttons == Qt::NoButton && modifiers == Qt::NoModifier) {
        const int before = peqGrab_;
        const int hit = eq ? eq->HitTest(x, y) : -1;
        if (hit >= 0) {
            pbFFT->setCursor(Qt::SizeAllCursor);
            if (TPEQSet* editor = PEQSet()) editor->SelectBand(hit);
            peqGrab_ = 1;
        } else {
            pbFFT->setCursor(ProgramCursor(kCurveCursor));
            peqGrab_ = 0;
        }
        // Redraws only when the pointer enters or leaves the handles, not on each move.
        if (peqGrab_ != before) RequestRedraw(kFftRedrawBackgroundAndCurves);
    }
}

void TFFTDISPLAY::PBFFTMouseUp(Qt::MouseButton button, int x, int) {
    if (controlsUpdating_) return;
    // A release ends any grab, even the mere hover state, and returns, so a right button released
    // on a handle neither zooms nor opens the menu.
    if (peqGrab_ > 0) {
        peqGrab_ = 0;
        TEQTrace* eq = PEQTrace();
        if (eq && data_.DisplayRate > 0) {
            const double f = eq->ReleaseSection();
            // The cursor goes to the released section: its frequency and its pixel.
            if (f > 0.0 && xScale_ > 0.0) {
                cursorFreq_ = f;
                cursorPos_ = pixelOf(f);
            }
            refreshPeqEditor();
        }
        pbFFT->setCursor(ProgramCursor(kCurveCursor));
        RequestRedraw(kFftRedrawBackgroundAndCurves);
        return;
    }
    if (button == Qt::RightButton) {
        // A drag that ends beside the plot zooms to the plot's edge.
        if (zoomActive_) x = zoomX(x);
        // zoomActive_ is read here before it is cleared; without a started zoom a right release
        // counts as a click.
        const bool dragged = zoomActive_ && std::abs(x - zoomStart_) > kClickDistance;
        zoomActive_ = false;
        zoomEnd_ = x;
        if (dragged && xScale_ > 0.0) {
            // Dragging leftwards zooms as well, so the two ends are put in order first.
            const int low = std::min(zoomStart_, x);
            const int high = std::max(zoomStart_, x);
            const double start = lowFFT();
            cursorPos_ = 1;
            rememberedCursorPos_ = 1;
            // Both ends are computed from the old lower end. With 20 Hz and a scale of 100,
            // dragging from pixel 100 to 230 shows about 54 to 199 Hz.
            SetDisplayRange(start * std::exp(low / xScale_), start * std::exp(high / xScale_));
        } else {
            pbFFT->update();
            if (pop1) {
                const QPoint g = pbFFT->mapToGlobal(QPoint(x, 0));
                // The handler ignores its y argument, so the height comes from the global pointer
                // position, with the plot's top edge used when that is not positive.
                pop1->Popup(g.x(), QCursor::pos().y() > 0 ? QCursor::pos().y() : g.y());
            }
        }
        return;
    }
    if (button == Qt::LeftButton && deltaCursor_) RequestRedraw(kFftRedrawCurves);
}

// ---- cursor targets
// ------------------------------------------------------------------------------

void TFFTDISPLAY::AutoSelectCursorTarget() {
    // Only -1 starts a search; a target already selected is kept, even if its curve is no longer
    // shown.
    if (selectedTrace_ != -1) return;
    if (data_.MainShown && data_.FFTMessInfo.DataType >= 1 && !mainHidden_) {
        selectedTrace_ = 0;
        return;
    }
    // Trace 6 is tried last among these, matching its place in NextCursorTarget.
    for (const std::int32_t t : {1, 2, 3, 4, 5, 11, 12, 13, 6})
        if (traceManagerTrace(t)) {
            selectedTrace_ = t;
            return;
        }
    if (memTrace_->GetState() == 1) {
        selectedTrace_ = 9;
        return;
    }
    if (overlayTrace_->GetState() == 1) {
        selectedTrace_ = 10;
        return;
    }
    for (int n = 1; n <= 8; ++n)
        if (TMemTrace* t = QuickTrace(n); t && t->GetState() == 1) {
            // Quick traces 1 to 8 take the target numbers 20 to 27. If nothing at all is found,
            // the selection stays at -1.
            selectedTrace_ = 19 + n;
            return;
        }
    if (sumTrace_->GetState() == 1) {
        selectedTrace_ = 28;
        return;
    }
    if (TEQTrace* eq = PEQTrace(); eq && eq->GetState() == 1) selectedTrace_ = 29;
}

void TFFTDISPLAY::SelectCursorTarget(std::int32_t target) {
    selectedTrace_ = target;
    ProgramCursor().SelectedTrace = target;
    // A cursor never placed starts at the geometric mean, the middle of a logarithmic axis: about
    // 632 Hz for 20 to 20000 Hz.
    if (cursorFreq_ <= 0.0) cursorFreq_ = std::sqrt(lowFFT() * highFFT());
    rangeCursorDB_ = -1.0;
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

// Numbers that belong to no target, such as 7, 8 or 14 to 19, give false. The numbering here must
// agree with AutoSelectCursorTarget and the order in NextCursorTarget.
bool TFFTDISPLAY::targetExists(std::int32_t t) const {
    if (t == 0) return data_.MainShown && !mainHidden_;
    if ((t >= 1 && t <= 6) || (t >= 11 && t <= 13)) return traceManagerTrace(t) != nullptr;
    if (t == 9) return memTrace_->GetState() == 1;
    if (t == 10) return overlayTrace_->GetState() == 1;
    if (t >= 20 && t <= 27) return QuickTrace(t - 19) && QuickTrace(t - 19)->GetState() == 1;
    if (t == 28) return sumTrace_->GetState() == 1;
    if (t == 29) return PEQTrace() && PEQTrace()->GetState() == 1;
    return false;
}

void TFFTDISPLAY::NextCursorTarget() {
    // The order of the targets; the ones that do not exist are passed over.
    const auto exists = [this](std::int32_t t) { return targetExists(t); };
    // The full round is 0 to 5, 11 to 13, 6, 9, 10, 20 to 29 and back to 0.
    const auto next = [](std::int32_t t) {
        switch (t) {
        case 5:
            return 11;
        case 13:
            return 6;
        case 6:
            return 9;
        case 10:
            return 20;
        case 29:
            return 0;
        default:
            return t + 1;
        }
    };
    std::int32_t t = selectedTrace_;
    // One round has 22 targets, so 40 steps pass each of them at least once, and the loop still
    // ends when none exists. If only the current target exists, it is found again.
    for (int i = 0; i < 40; ++i) {
        // No selection is treated as 29, so the search then begins with the main curve.
        t = next(t < 0 ? 29 : t);
        if (exists(t)) break;
    }
    SelectCursorTarget(exists(t) ? t : -1);
}

// ---- markers -----------------------------------------------------------------------------------

void TFFTDISPLAY::SetMarker(int n) {
    if (n < 1 || n > 5) return;
    TFQMarker& m = markers()[static_cast<std::size_t>(n - 1)];
    // A cursor at or below the curve's lower limit does not give a marker its frequency; a value
    // set earlier stays.
    if (cursorFreq_ > data_.FFTMessInfo.LowerFrequencyLimit) m.SetValue(cursorFreq_);
    // SetMarker and ToggleMarker call each other, but this one goes on only with a value and the
    // other only without, so the calls cannot circle.
    if (m.HasValue()) ToggleMarker(n);
}

void TFFTDISPLAY::ToggleMarker(int n) {
    if (n < 1 || n > 5) return;
    TFQMarker& m = markers()[static_cast<std::size_t>(n - 1)];
    if (!m.HasValue()) {
        SetMarker(n);
        return;
    }
    m.SetEnabled(!m.IsActive());
    // The marker itself is already switched, so a missing menu item costs only the check and the
    // caption.
    if (TTBCustomItem* item = markerItems_[static_cast<std::size_t>(n - 1)]) {
        item->SetChecked(m.IsActive());
        item->SetCaption(MarkerCaption(n));
    }
    RequestRedraw(kFftRedrawBackgroundAndCurves);
}

std::string TFFTDISPLAY::MarkerCaption(int n) const {
    if (n < 1 || n > 5) return {};
    return LanguageText(817) + " " + std::to_string(n) +
           markers()[static_cast<std::size_t>(n - 1)].GetLabel();
}

// ---- keys --------------------------------------------------------------------------------------

void TFFTDISPLAY::keyPressEvent(QKeyEvent* event) {
    const std::uint16_t key = platform::VirtualKeyOf(*event);
    // A result of 0 means the key was used up. Anything else, including a key without a virtual
    // code, goes on to the base class.
    if (key != 0 && HandleKeyDown(key, platform::ShiftStateFromQt(event->modifiers())) == 0) return;
    QWidget::keyPressEvent(event);
}

bool TFFTDISPLAY::HasKeyCommand(std::uint16_t key, int shift) {
    // The keys of the Ctrl branch of HandleKeyDown.
    if (shift != platform::kCtrlState) return false;
    if (key >= '0' && key <= '5') return true;
    if (key == platform::VK_PRIOR || key == platform::VK_NEXT) return true;
    constexpr std::string_view kLetters = "PLMHUFWY";
    // The cast to char drops the upper byte, so 0x150 would look like P; the limit at 0x80 rules
    // that out.
    return kLetters.find(static_cast<char>(key)) != std::string_view::npos && key < 0x80;
}

// Returns 0 for a key that was handled and the key itself otherwise. The modifiers are compared
// exactly, so Ctrl+Shift matches none of the branches below, only the keys that work whatever the
// modifiers.
std::uint16_t TFFTDISPLAY::HandleKeyDown(std::uint16_t key, int shift) {
    const bool none = shift == 0;
    const bool onlyShift = shift == platform::kShiftState;
    const bool onlyCtrl = shift == platform::kCtrlState;
    const bool onlyAlt = shift == platform::kAltState;
    const int digit = key >= '0' && key <= '9' ? key - '0' : -1;
    TEQTrace* eq = PEQTrace();
    const auto redraw = [this] { RequestRedraw(kFftRedrawBackgroundAndCurves); };

    // Keys whatever the modifiers.
    if (key == platform::VK_ESCAPE) {
        // Stopping a running repetition comes first; a zoom being dragged is then dropped only by
        // the next Escape.
        if (Arepeat && Arepeat->Checked()) {
            ArepeatExecute();
            return 0;
        }
        if (zoomActive_) {
            zoomActive_ = false;
            pbFFT->update();
            redraw();
        }
        return 0;
    }
    if (key == platform::VK_ADD || key == platform::VK_SUBTRACT) {
        // The keys change the bandwidth only while a handle is under the pointer or held, but they
        // are used up in either case.
        if (peqGrab_ > 0 && eq && (none || onlyShift)) {
            const bool changed = key == platform::VK_ADD ? eq->IncreaseBandwidth(onlyShift)
                                                         : eq->DecreaseBandwidth(onlyShift);
            if (changed) {
                eq->Recalculate();
                refreshPeqEditor();
                redraw();
            }
        }
        return 0;
    }
    if (key == platform::VK_RIGHT || key == platform::VK_LEFT) {
        // Ctrl is tested before Shift, so with both held the step is 100. The sign gives the
        // direction.
        const int step = (shift & platform::kCtrlState)    ? 100
                         : (shift & platform::kShiftState) ? 10
                                                           : 1;
        cursorStep_ = key == platform::VK_RIGHT ? step : -step;
        ProgramCursor().CursorStep = cursorStep_;
        cursorActive_ = true;
        releasePeakLock();
        redraw();
        return 0;
    }
    if (key == platform::VK_END) {
        // End goes to the lower end of the axis and Home to the upper. With a curve limit of 10 Hz
        // and a display from 20 Hz the cursor lands on 20.
        cursorFreq_ = std::max(data_.FFTMessInfo.LowerFrequencyLimit, lowFFT());
        cursorActive_ = true;
        releasePeakLock();
        redraw();
        return 0;
    }
    if (key == platform::VK_HOME) {
        // Slightly inside the range, 19800 Hz for an upper end of 20000, so the cursor does not
        // sit on the edge.
        cursorFreq_ = 0.99 * highFFT();
        cursorActive_ = true;
        releasePeakLock();
        redraw();
        return 0;
    }

    if (none) {
        if (key == platform::VK_SNAPSHOT) return DruckenExecute(), 0;
        if (key == platform::VK_F(2)) return LoadExecute(), 0;
        if (key == platform::VK_F(3)) return saveitExecute(), 0;
        if (key == platform::VK_F(5)) return CopyToMemory(), 0;
        if (key == platform::VK_F(6)) return ToggleMemory(), 0;
        if (key == platform::VK_PRIOR || key == platform::VK_NEXT) {
            SetLevelOffset(static_cast<std::int32_t>(data_.FFTMessInfo.LevelOffset) +
                               (key == platform::VK_PRIOR ? 1 : -1),
                           true);
            return 0;
        }
        if (digit == 0) return ShowSumme(), 0;
        if (digit >= 1 && digit <= 8) return ToggleQuickTrace(digit), 0;
        if (letter(key, 'A')) return TraceAnalyserExecute(), 0;
        if (letter(key, 'C')) return runCalclick(), 0;
        if (letter(key, 'D')) {
            deltaCursor_ = !deltaCursor_;
            // The reference is taken from the last readout only when the difference is switched
            // on, so it stays fixed while the cursor moves.
            if (deltaCursor_) {
                deltaReference_ = lastReadoutLevel_;
                deltaReferenceFrequency_ = lastReadoutFrequency_;
            }
            RequestRedraw(kFftRedrawCurves);
            return 0;
        }
        if (letter(key, 'F')) return MaxFQExecute(), 0;
        if (letter(key, 'I')) return InfoExecute(), 0;
        // Without a correction file M chooses one: the laboratory toolbars carry no item for it.
        if (letter(key, 'M')) return MicCal->Visible() ? (MicCalExecute(), 0) : 0;
        // Without a frame the key is returned as not handled, unlike M, S and Z, which are used up
        // even when they can do nothing.
        if (letter(key, 'N')) return frame_ ? (frame_->SpeedButton1Click(), 0) : key;
        if (letter(key, 'O')) return LiveOverlayExecute(), 0;
        if (letter(key, 'P')) return SetOnPeakExecute(), 0;
        if (letter(key, 'R')) return ArepeatExecute(), 0;
        if (letter(key, 'S')) return data_.MainShown ? (saveitExecute(), 0) : 0;
        if (letter(key, 'T')) return NextCursorTarget(), 0;
        if (letter(key, 'X')) {
            if (TTargetTrace* t = TargetTrace()) t->SetVisible(!t->GetVisible());
            UpdateXCurveOffset();
            redraw();
            return 0;
        }
        if (letter(key, 'Z')) return frame_ ? (SetLevelOffset(0, true), 0) : 0;
        if (key == platform::VK_OEM_5) return NoShowMainExecute(), 0;
    }
    if (onlyShift) {
        if (key == platform::VK_PRIOR || key == platform::VK_NEXT) {
            if (memTrace_->GetState() == 1) memTrace_->AddGain(key == platform::VK_PRIOR ? 1 : -1);
            redraw();
            return 0;
        }
        if (digit == 0) return aCreateSummeExecute(), 0;
        if (digit >= 1 && digit <= 8) return AssignQuickTrace(digit), 0;
        if (letter(key, 'D')) {
            // Shift+D always ends the difference readout, whereas D alone toggles it.
            deltaCursor_ = false;
            RequestRedraw(kFftRedrawCurves);
            return 0;
        }
        if (letter(key, 'F')) return aFillTraceExecute(), 0;
        if (letter(key, 'P')) return LockOnPeakExecute(), 0;
        if (letter(key, 'S')) return aFlipSummeExecute(), 0;
        if (letter(key, 'X')) return ShowXCurveSet(this), 0;
        if (letter(key, 'Z')) {
            overlayTrace_->SetGain(0.0);
            if (valueEditMode_ == kEditOverlayGain) SetValueEditMode(kEditOverlayGain);
            redraw();
            return 0;
        }
    }
    if (onlyCtrl) {
        if (digit == 0) {
            aCreateComplexSumExecute();
            SetValueEditMode(kEditOverlayGain);
            return 0;
        }
        if (letter(key, 'P')) return DruckenExecute(), 0;
        if (letter(key, 'L')) return ShowFrequencyPreset(1), 0;
        if (letter(key, 'M')) return ShowFrequencyPreset(2), 0;
        if (letter(key, 'H')) return ShowFrequencyPreset(3), 0;
        if (letter(key, 'U')) return ShowFrequencyPreset(4), 0;
        if (letter(key, 'F')) return MaxFQExecute(), 0;
        if (letter(key, 'W')) return LiniendickeClick(), 0;
        if (letter(key, 'Y')) return SetValueEditMode(kEditRange), 0;
        if (digit == 1) return ToggleMarker(1), 0;
        // Without a shown sum trace these keys fall through and are returned as not handled.
        if ((key == platform::VK_PRIOR || key == platform::VK_NEXT) && sumTrace_->GetState() == 1) {
            sumTrace_->AddGain(key == platform::VK_PRIOR ? 1 : -1);
            redraw();
            return 0;
        }
        // Ctrl+1 toggles its marker at any time, but 2 to 5 do so only while no sum trace is
        // shown.
        if (digit >= 2 && digit <= 5 && sumTrace_->GetState() != 1) return ToggleMarker(digit), 0;
    }
    // Alt with a digit goes through SetMarker, which takes the cursor's frequency first; Ctrl with
    // a digit switches the marker at its stored one.
    if (onlyAlt && digit >= 1 && digit <= 5) return SetMarker(digit), 0;
    return key;
}

} // namespace quorvel
