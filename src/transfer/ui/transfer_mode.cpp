/*
 * Runs the transfer-function view as a pair of widgets: a display in the given area and a frame at
 * the snap-on place. Open builds and links them, keys and wheel steps go on to the display, and
 * Close saves its settings and hides both, which live on until the destructor.
 */
#include "transfer/ui/transfer_mode.h"

#include "core/hot_keys.h"
#include "core/program_constants.h"
#include "platform/messages/window_messages.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_frame.h"

#include <QLayout>

namespace quorvel {

TTransferMode::TTransferMode(QWidget* area, QWidget* snapOn, std::string settingsFile,
                             std::function<std::unique_ptr<TMemTrace>&(int n)> quickTraces,
                             std::shared_ptr<TFftKeptState> kept)
    : area_(area), snapOn_(snapOn), settingsFile_(std::move(settingsFile)),
      quickTraces_(std::move(quickTraces)), kept_(std::move(kept)) {}

// Close has to run while the display still exists, since it saves through it. Without an earlier
// Open both pointers are null and the deletes do nothing.
TTransferMode::~TTransferMode() {
    if (!closed_) Close();
    delete display_.data();
    delete frame_.data();
}

TFFTDISPLAY* TTransferMode::Display() const {
    return display_;
}

TFrameFFT* TTransferMode::Frame() const {
    return frame_;
}

// The frame comes first because the display's constructor takes it; the hooks leading back from
// frame to display need both.
void TTransferMode::Open() {
    frame_ = new TFrameFFT(snapOn_);
    if (snapOn_ && snapOn_->layout()) snapOn_->layout()->addWidget(frame_);
    frame_->SetTexts();
    frame_->show();
    display_ = new TFFTDISPLAY(area_, settingsFile_, frame_, kept_);
    if (area_ && area_->layout()) area_->layout()->addWidget(display_);
    TFFTDISPLAY* display = display_;
    frame_->SetHooks(FrameFFTHooks{
        [display](std::int32_t dB, bool update) { display->SetLevelOffset(dB, update); },
        [display] { display->OptiFit(); },
        [display](std::int32_t which) { display->SetPhaseCompensation(which); },
        [display] { display->ToggleRangeAnalyser(); }});
    if (quickTraces_) display_->SetQuickTraceSlots(quickTraces_);
    display_->Setup();
    display_->startfft();
    display_->show();
    if (area_) area_->show();
}

// A 0 from HandleKeyDown becomes true here; without a display the answer is false.
bool TTransferMode::KeyDown(std::uint16_t key, int shift) {
    return display_ && display_->HandleKeyDown(key, shift) == 0;
}

bool TTransferMode::TakesKey(std::uint16_t key, int shift) const {
    return display_ && TFFTDISPLAY::HasKeyCommand(key, shift);
}

void TTransferMode::Close() {
    if (closed_) return;
    closed_ = true;
    if (display_) {
        display_->SaveSettings();
        display_->hide();
    }
    if (frame_) frame_->hide();
    // The display has read how it was left.
    LeftBySpaceKey = false;
}

// The redraw is posted, so this returns without waiting for it.
void TTransferMode::MouseWheel(bool up) {
    if (display_)
        platform::PostMessage(display_->Handle(), platform::WM_FFTREDRAW,
                              up ? kFftRedrawWheelUp : kFftRedrawWheelDown, 0);
}

} // namespace quorvel
