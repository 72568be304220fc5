#pragma once

// The live analyser's overlay and display options: loading a measurement file as the overlay
// (through the program's file-open dialog), drawing it behind the live curve, its smoothing
// (chosen or linked to the live smoothing), the live smoothing combo `cbSmooth`, and the
// information window of the selected curve.

#include "rta/rta_overlay.h"

#include <string>

class QPainter;

namespace quorvel {

class TRTA;

class TRTADisplayOptions {
public:
    explicit TRTADisplayOptions(TRTA& owner);

    void ConnectCommands();

    // "Load overlay": true when a file was loaded.
    bool Load1Click();
    // The overlay smoothing items (tags 0..7, 8 linked).
    void link1Click(std::int32_t tag);
    void cbSmoothChange(int index);
    // The information window of the selected curve.
    void ToolButton60Click();

    // Draws the shown overlay on the background (transfer and FFT modes).
    void PaintOverlay(QPainter& painter);

    const OverlaySmoothing& Smoothing() const { return smoothing_; }
    const std::string& OverlayCaption() const { return caption_; }

private:
    TRTA& owner_;
    OverlaySmoothing smoothing_{};
    std::string caption_;
};

} // namespace quorvel
