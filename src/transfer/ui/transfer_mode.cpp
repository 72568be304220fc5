#include "transfer/ui/transfer_mode.h"

#include "core/program_constants.h"
#include "core/ui/main_window.h"
#include "mls/fft_hand_over.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_frame.h"

#include <QLayout>

namespace quorvel {

TTransferMode::TTransferMode(QWidget* area, QWidget* snapOn, std::string settingsFile)
    : area_(area), snapOn_(snapOn), settingsFile_(std::move(settingsFile)) {}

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

void TTransferMode::Open() {
    frame_ = new TFrameFFT(snapOn_);
    if (snapOn_ && snapOn_->layout()) snapOn_->layout()->addWidget(frame_);
    frame_->SetTexts();
    frame_->show();
    display_ = new TFFTDISPLAY(area_, settingsFile_, frame_);
    if (area_ && area_->layout()) area_->layout()->addWidget(display_);
    TFFTDISPLAY* display = display_;
    frame_->SetHooks(FrameFFTHooks{
        [display](std::int32_t dB, bool update) { display->SetLevelOffset(dB, update); },
        {},
        [display](std::int32_t which) { display->SetPhaseCompensation(which); },
        {}});
    display_->Setup();
    display_->startfft();
    display_->show();
    if (area_) area_->show();
}

void TTransferMode::Close() {
    if (closed_) return;
    closed_ = true;
    if (display_) {
        display_->SaveSettings();
        display_->hide();
    }
    if (frame_) frame_->hide();
}

void RegisterTransferMode(TZORMAT& main) {
    main.Modes().RegisterMode(kModeTransfer, [&main]() -> std::unique_ptr<ModeWindow> {
        return std::make_unique<TTransferMode>(main.LeftArea(), main.SnapOn(),
                                               DataFile(kMainSettingsFileName));
    });
    // A measurement handed over by the MLS window opens the display beside it and is shown.
    FftHandOverTarget() = [&main](const TFftHandOver& block, const TMessInfo& header) {
        if (!main.Modes().SwitchToFFT()) return;
        auto* mode = dynamic_cast<TTransferMode*>(main.Modes().Window());
        if (!mode || !mode->Display()) return;
        mode->Display()->UpdateFromMeasurement(block.Samples, block.Start, block.End,
                                               block.Smoothed ? 1 : 0, block.MinFrequency, header);
    };
    // The hand-over ends with the main window.
    QObject::connect(&main, &QObject::destroyed, [] { FftHandOverTarget() = {}; });
}

} // namespace quorvel
