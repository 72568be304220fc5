// The cross-check of the transfer-function display: where the shown curve crosses the memory
// trace or the overlay, with the phase and time differences there (the crossover-check window).

#include "transfer/ui/fft_display.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/ui/screen_placement.h"
#include "dsp/ui/auto_cross.h"
#include "platform/sync/waitable_object.h"
#include "traces/mem_trace.h"

#include <QCursor>

namespace quorvel {

namespace {
constexpr platform::TimeoutMs kCrossCheckWaitMs = 20000;
} // namespace

// Needs a smoothed main curve on show; any value other than kCrossWithOverlay means the memory
// trace.
bool TFFTDISPLAY::CrossCheckAvailable(int with) const {
    if (data_.FFTMessInfo.DataType != kDataSmoothed || !data_.MainShown) return false;
    const TMemTrace& other = with == kCrossWithOverlay ? *overlayTrace_ : *memTrace_;
    return other.GetState() == 1;
}

std::optional<double> TFFTDISPLAY::CrossCheck(int with, bool showWindow) {
    if (!CrossCheckAvailable(with)) return std::nullopt;
    const bool overlay = with == kCrossWithOverlay;
    const TMemTrace& other = overlay ? *overlayTrace_ : *memTrace_;
    std::array<TTracePoint, kTraceGridPoints> stored{};
    if (other.GetGridCurve(stored) != kGridOk) return std::nullopt;
    TAutoCross window(this);
    std::optional<double> f;
    platform::Mutex* lok2 = data_.Lok2Mutex.get();
    // A missing mutex and a timed-out wait end alike, with an error report and no result.
    if (!lok2 || !platform::WaitForSingle(*lok2, kCrossCheckWaitMs).Acquired()) {
        ReportError(overlay ? "TO ZOR U2 3794" : "TO ZOR U2 3751");
        return std::nullopt;
    }
    // The catch swallows every exception so that the Release below is always reached. After a
    // failure f stays empty, yet the window is still shown if asked for.
    try {
        const GridCurve main = data_.DisplayGridCurve;
        // Each name leads its group-delay line ("Main trace: 16 us").
        const std::string mainName = LanguageText(229) + ": ";
        const std::string otherName = LanguageText(overlay ? 178 : 477) + ": ";
        f = window.CheckCrossover(main, stored, otherName, mainName, other.GetInfo(),
                                  data_.FFTMessInfo);
    } catch (...) {
        ReportError(overlay ? "XCheck Show OverlayFFT" : "XCheck Show Memory FFT");
    }
    lok2->Release();
    // The cursor moves to the crossing. The peak lock has to go, as it would hold the cursor on
    // the main curve's peak.
    if (f) {
        cursorFreq_ = *f;
        cursorActive_ = true;
        releasePeakLock();
    }
    // Only posts a message, so the painting happens later, once messages are handled.
    RequestRedraw(kFftRedrawBackgroundAndCurves);
    // Opened after the release on purpose: exec returns only when the user closes the window, and
    // painting, which takes the same lock, would have to wait until then.
    if (showWindow) {
        MoveInsideScreen(window, QCursor::pos());
        window.exec();
    }
    return f;
}

} // namespace quorvel
