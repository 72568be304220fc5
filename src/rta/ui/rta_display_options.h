#pragma once

// The live analyser's overlay and display options: loading a measurement file as the overlay
// (through the program's file-open dialog), drawing it behind the live curve, its smoothing
// (chosen or linked to the live smoothing), the live smoothing combo `cbSmooth`, and the
// information window of the selected curve.

#include "dsp/trace_analyser.h"
#include "rta/rta_overlay.h"

#include <memory>
#include <string>

class QPainter;
class QTimer;

namespace quorvel {

class TMemTrace;
class TRTA;
class TTBMRUListItem;

class TRTADisplayOptions {
public:
    explicit TRTADisplayOptions(TRTA& owner);
    ~TRTADisplayOptions();

    void ConnectCommands();

    // "Load overlay": true when a file was loaded.
    bool Load1Click();
    // The overlay smoothing items (tags 0..7, 8 linked).
    void link1Click(std::int32_t tag);
    void cbSmoothChange(int index);
    // The information window of the selected curve; the live curve's is a box that closes by
    // itself (`ShowInfoBox`).
    void ToolButton60Click();
    void ShowInfoBox(const TMessInfo& record);
    // Closes the live curve's information box after ten seconds; running while it is open.
    QTimer* Timer2 = nullptr;
    // The microphone-correction menu: its item shows the loaded file (hidden when none is
    // loaded) and whether the correction is on.
    void LiveMiccorrPopup();
    // The overlay of the mode group the running mode belongs to: the impedance mode keeps its
    // own ("Over IMP"), the other modes share one ("Overlay Name").
    void RestoreModeGroupOverlay();
    // Loads `path` as the overlay (caption, smoothing as loaded); false when it cannot be read.
    bool OpenOverlay(const std::string& path);

    // Draws the shown overlay into the graph of the running view; true when it drew a curve.
    bool PaintOverlay(QPainter& painter);

    // The trace analyser armed for the overlay: the next drawing of the overlay runs it over
    // `lower`..`upper` Hz (from the overlay's lowest valid frequency up) and keeps the result.
    // Whether the running view draws the overlay as a curve of grid points the analyser reads.
    bool OverlayAnalysable() const;
    void ArmOverlayAnalyser(const TATSettings& settings, double lower, double upper);
    bool OverlayAnalyserArmed() const { return analyserArmed_; }
    const std::string& OverlayAnalyserText() const { return analyserText_; }

    const OverlaySmoothing& Smoothing() const { return smoothing_; }
    const std::string& OverlayCaption() const { return caption_; }

    // The overlay items of the menus: shown, inverted, colour, line width, gain and smoothing as
    // stored in the file.
    void UpdateOverlayItems();
    // The overlay button's image by the overlay's state (none loaded, shown, hidden); the gain
    // items only while the overlay is shown (the value editor leaves the gain of a hidden one);
    // then the hint.
    void UpdateOverlayIcon();
    // The hint of the overlay items: the loaded overlay's name, inversion and smoothing.
    void UpdateOverlayHint();
    // The recent overlay files under "Load overlay": the main window's impedance overlays in
    // the impedance mode, its overlay files in every other mode.
    void ShowRecentOverlayFiles(std::int32_t mode);

private:
    void connectOverlayItems();
    bool paintImpedanceOverlay(QPainter& painter);
    // A stored transform (smoothed over its bins), a curve of grid points or a band list (shown
    // where its coherence passes the thresholds), drawn as a stored curve of the view is: the
    // level above, the phase or group delay in the split view's lower pane.
    bool paintOverlayAsStoredCurve(QPainter& painter);

    TRTA& owner_;
    OverlaySmoothing smoothing_{};
    std::string caption_;
    bool groupKnown_ = false;
    bool groupImpedance_ = false;
    // The overlay's copy that the stored-curve painters draw from.
    std::unique_ptr<TMemTrace> overlayTrace_;
    TTBMRUListItem* recentOverlays_ = nullptr;
    bool analyserArmed_ = false;
    TATSettings analyserSettings_;
    double analyserLow_ = 0.0;
    double analyserHigh_ = 0.0;
    std::string analyserText_;
};

} // namespace quorvel
