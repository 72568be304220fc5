// The MLS window's evaluation: the time window a preset gives, the FFT size, the hand-over to
// the transfer-function view and the room-acoustics and STI windows.

#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_text.h"
#include "platform/qt/virtual_keys.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/mru_list.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "dsp/stimulus_weighting.h"
#include "graphics/ui/canvas.h"
#include "mls/ir_view_layout.h"
#include "mls/macro_snapshot.h"
#include "mls/time_window.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/audio/audio_backend.h"
#include "platform/date_time.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "platform/registry.h"
#include "platform/sync/mutex.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/markers.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quorvel {

using mls_window_text::text;

namespace {

constexpr int kTextWindowTooShortToSmooth = 3856;

} // namespace

// Sets the borders from the preset even when the result is false, so a caller that needs a valid
// window must check the return value. fftSize plays no part in the calculation.
bool TMLS::ApplyTimeWindow(const TUserWindow& preset, std::int32_t fftSize) {
    (void)fftSize;
    SetWindowEditable(true, true);
    // Without a displayed response, the sample count of the current measurement limits the window
    // instead.
    const std::int32_t n = IRDisplay_.HasData() ? IRDisplay_.Length() : CurrentMessInfo_.Count;
    const TTimeWindowSamples w = ValidateTimeWindow(preset, n, sampleRate_);
    if (w.Problem == TimeWindowProblem::TooLong)
        setStatus(1, LanguageText(308));
    else if (w.Problem == TimeWindowProblem::Illegal)
        setStatus(1, preset.Name + ": Illegal values");
    bool fits = w.Problem == TimeWindowProblem::None;
    std::int32_t left = 0;
    std::int32_t right = 0;
    // In mode 1 Start counts backwards from the peak reference and Length forwards from it. With
    // the reference at 1000, Start 200 and Length 4096, the window runs from 800 to 5096.
    if (preset.SyncMode == 1) {
        const std::int32_t a = CurrentMessInfo_.Delay + kIRPreRoll;
        if (w.Start < a) {
            left = a - w.Start;
        } else {
            // The start would reach back to sample 0 or beyond, so the window begins at sample 1
            // and the preset is reported as not fitting.
            left = 1;
            fits = false;
        }
        right = a + w.Length;
    } else {
        left = w.Start; // mode 2 starts from the sync position, which stays 0
        right = left + w.Length;
    }
    if (left < 0) left = 0;
    // Clipping at the end of the data does not change the result: with n = 4096, a right border of
    // 5096 becomes 4095 and fits keeps its value. When n is 0 there is no upper limit to apply.
    if (n > 0 && right >= n) right = n - 1;
    LeftBorder_ = left;
    RightBorder_ = right;
    // EvalDelay is measured without the pre-roll, so it turns negative when the left border lies
    // inside the pre-roll.
    CurrentMessInfo_.EvalDelay = LeftBorder_ - kIRPreRoll;
    // The repaint is posted as a message, and it is left out while repeat_ is set.
    if (CurrentMessInfo_.DataType == kDataTimeSignal && !repeat_.load())
        platform::PostMessage(Handle(), platform::WM_VIEWCMD, kMlsRequestPaint, 0);
    return fits;
}

// Brings the check marks, labels and hint in line with GetFFTSize() and sampleRate_, so it has to
// run after either of them changes.
void TMLS::syncFftActions() {
    for (std::int32_t tag = kFftSizeTagFirst; tag <= kFftSizeTagLast; ++tag) {
        const std::int32_t size = FftSizeForTag(tag);
        QAction* action = fftSizeActions[tag - 1];
        action->setChecked(size == GetFFTSize());
        // The label gives the size in units of 1024 and the line spacing: 16384 points at 48000 Hz
        // show 16 and about 2.9 Hz.
        action->setText(
            QStringLiteral("FFT: %1%2.  %3 Hz")
                .arg(size / 1024)
                .arg(text(LanguageText(805)))
                .arg(text(platform::FormatNumber(static_cast<double>(sampleRate_) / size, 15, 1))));
    }
    aFFT->setToolTip(text(FftHint(GetFFTSize(), sampleRate_)));
}

void TMLS::FftSizeClick(std::int32_t tag) {
    const std::int32_t size = FftSizeForTag(tag);
    // A size of 0 means the tag stands for no FFT size; the current one then stays.
    if (size == 0) return;
    SetFFTSize(size);
    syncFftActions();
    FFTExecute();
}

// Returns true when the window fits the FFT or the user agrees to shorten it. On any other answer
// the borders stay as they are and the callers give up the evaluation.
bool TMLS::fitWindowToFft() {
    if (GetFFTSize() >= RightBorder_ - LeftBorder_) return true;
    MessageBoxRequest question;
    question.caption = LanguageText(10);
    question.text = LanguageText(11);
    question.icon = MessageIcon::Question;
    question.buttons = MessageButtons::YesNo;
    if (ShowMessageBox(question) != MessageAnswer::Yes) return false;
    // Only the end moves, so the start of the response is kept: 1000 to 9000 with an FFT of 4096
    // becomes 1000 to 5096.
    RightBorder_ = LeftBorder_ + GetFFTSize();
    return true;
}

void TMLS::FFTExecute() {
    if (!IRDisplay_.HasData()) return;
    if (!fitWindowToFft()) return;
    averageCount_ = 0;
    smoothFft_ = false;
    HandResultToFFT();
}

void TMLS::SmoothFFTExecute() {
    if (!IRDisplay_.HasData()) return;
    // The size is set before fitWindowToFft(), which compares the window with it.
    SetFFTSize(kDefaultFftSize);
    syncFftActions();
    if (!fitWindowToFft()) return;
    requestPaint();
    averageCount_ = 0;
    smoothFft_ = true;
    // With no active macro, the hand-over carries neither macro settings nor the lower sweep
    // limit.
    activeMacro_ = 0;
    HandResultToFFT();
}

// Places the window 0.4 ms before the peak, 19 samples at 48000 Hz, and then runs the smoothed
// FFT. If the window is not editable, the FFT runs with the existing borders.
void TMLS::SmoothF1Execute() {
    if (windowEditable_ && IRDisplay_.HasData()) {
        LeftBorder_ = std::max<std::int32_t>(
            0, CurrentMessInfo_.Delay + kIRPreRoll -
                   static_cast<std::int32_t>(std::lround(sampleRate_ * 0.0004)));
        RightBorder_ = LeftBorder_ + kDefaultFftSize;
        requestPaint();
    }
    SmoothFFTExecute();
}

void TMLS::SMOOTH2Click() {
    const std::int32_t peak = CurrentMessInfo_.Delay + kIRPreRoll;
    // Starts 20 samples before the peak whatever the sample rate, or at 0 when the peak is nearer
    // to the beginning. This sets the window only; no FFT is started.
    LeftBorder_ = peak <= 20 ? 0 : peak - 20;
    RightBorder_ = LeftBorder_ + kDefaultFftSize;
    SetWindowEditable(true, true);
    requestPaint();
}

bool TMLS::HandResultToFFT() {
    // The sink is called while this flag is set, so a call that comes back here from it is refused
    // instead of nesting.
    if (handingOver_) return false;
    // A window of a sample or two leaves a smoothed curve without a single point to show: the
    // user is told so here, and the transfer-function view is left as it is.
    const std::int32_t rate =
        CurrentMessInfo_.SampleRate > 0 ? CurrentMessInfo_.SampleRate : sampleRate_;
    if (smoothFft_ && !SmoothedWindowHasPoints(RightBorder_ - LeftBorder_, rate)) {
        setStatus(1, LanguageText(kTextWindowTooShortToSmooth));
        return false;
    }
    handingOver_ = true;
    bool done = false;
    try {
        TFftHandOver block;
        {
            // The lock covers only the building of the block and is released before the sink runs.
            // If it is not obtained in time, done stays false and nothing is handed over.
            platform::MutexHold hold(&bufferLock(), 500);
            if (hold.held()) {
                const std::vector<double>& ir = TMlsMeasurement::SharedBuffers().IRBuffer;
                const std::size_t n = std::min<std::size_t>(
                    ir.size(), static_cast<std::size_t>(std::max(0, IRDisplay_.Length())));
                done = BuildFftHandOver(std::span<const double>(ir.data(), n), LeftBorder_,
                                        RightBorder_, GetFFTSize(), roundEdge_, smoothFft_,
                                        CurrentMessInfo_.WindowShape & 0x7F, block);
            }
        }
        if (done) {
            if (GetFFTSize() > kMaxHandOverFftSize) SetFFTSize(kMaxHandOverFftSize);
            block.MinFrequency =
                activeMacro_ > 0 && MeasurementType == kMeasureSweep ? SweepMess().Low() : 0.0;
            // The band of the sweep that measured the response, not of the signal chosen now.
            block.BandLow = IRDisplay_.StimulusBandLow();
            block.BandHigh = IRDisplay_.StimulusBandHigh();
            if (activeMacro_ > 0) {
                block.Macro = macroEvaluation_;
                block.ApplyMacroSettings = macroSettingsPending_;
                // Pending macro settings go out with one hand-over only; later ones carry the
                // macro without asking for its settings again.
                macroSettingsPending_ = false;
            }
            // The block moves into a member first, so the reference given to the sink stays valid
            // after this method returns, until the next hand-over replaces it.
            handOver_ = std::move(block);
            ++handOverCount_;
            if (FftHandOverSink& sink = FftHandOverTarget()) sink(handOver_, CurrentMessInfo_);
        }
    } catch (...) {
        ReportError("Switch To FFT, ID: 2");
        done = false;
    }
    // Reached after an exception too; otherwise one failure would block every later hand-over.
    handingOver_ = false;
    return done;
}

std::int32_t TMLS::FftSize() const {
    return GetFFTSize();
}

TEvaluationParams TMLS::GetEvaluationParams() const {
    TEvaluationParams p;
    p.Left = LeftBorder_;
    p.Right = RightBorder_;
    p.PeakReference = CurrentMessInfo_.Delay + kIRPreRoll;
    p.SyncPosition = 0;
    p.Averages = averages_;
    p.SmoothFft = smoothFft_;
    return p;
}

std::string TMLS::GetDisplayInfo() const {
    if (!IRDisplay_.HasData()) return {};
    return IRDisplay_.DisplayName();
}

// Gives out the shared buffer itself, not a copy, and takes no lock.
std::vector<double>& TMLS::IRBufferPointer() const {
    return TMlsMeasurement::SharedBuffers().IRBuffer;
}

void TMLS::SetBorders(std::int32_t left, std::int32_t right) {
    const std::int32_t n = IRDisplay_.Length();
    left = std::clamp(left, 0, std::max(0, n - 1));
    // Keeps at least one sample in the window. With n = 1000, a left of 2000 becomes 999 and right
    // becomes 1000; right may equal n here.
    right = std::clamp(right, left + 1, std::max(left + 1, n));
    LeftBorder_ = left;
    RightBorder_ = right;
    requestPaint();
}

void TMLS::aRoomExecute() {
    if (!IRDisplay_.HasData()) return;
    try {
        TfRaum window(this);
        // The header is a copy, so putting in the displayed response's length and name leaves
        // CurrentMessInfo_ unchanged.
        TMessInfo header = CurrentMessInfo_;
        header.Count = IRDisplay_.Length();
        header.Name.Set(IRDisplay_.GetHeader().Name.Get());
        if (!window.SetImpulseResponse(TMlsMeasurement::SharedBuffers().IRBuffer, &bufferLock(),
                                       header))
            return;
        window.exec();
    } catch (...) {
        ReportError("MLS Room, ID: 1");
    }
}

void TMLS::aSTIExecute() {
    if (!IRDisplay_.HasData()) return;
    try {
        const std::int32_t n = IRDisplay_.Length();
        const std::vector<double>& buffer = TMlsMeasurement::SharedBuffers().IRBuffer;
        // The copy below runs to begin() + n, which must not pass the end of the buffer.
        if (n < 1 || static_cast<std::size_t>(n) > buffer.size()) return;
        std::vector<double> copy;
        {
            platform::MutexHold hold(&bufferLock(), 20000);
            if (!hold.held()) {
                ReportError("TO STI 1");
                return;
            }
            // The STI window works on this copy, so the lock is not held while the dialog is open.
            copy.assign(buffer.begin(), buffer.begin() + n);
        }
        TMessInfo header = IRDisplay_.GetHeader();
        header.Count = n;
        header.SampleRate = sampleRate_;
        TSTIWindow window(this);
        window.SetImpulseResponse(copy, header);
        window.exec();
    } catch (...) {
        ReportError("MLS STI, ID: 1");
    }
}

} // namespace quorvel
