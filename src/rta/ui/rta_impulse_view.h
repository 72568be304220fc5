#pragma once

// The live impulse view: the averaged impulse response over the whole window (±B/4 samples
// around the live delay), over its centre tenth, or both in two panes; the time cursor with its
// readout and the delta cursor. The response is copied under "ZORNEEDSDATA" and drawn after the
// lock is let go.

#include "rta/rta_impulse.h"

#include <QColor>

#include <array>
#include <memory>
#include <span>
#include <vector>

class QPainter;

namespace quorvel {

class TRTA;
class TMemTrace;

class TRTAImpulseView {
public:
    explicit TRTAImpulseView(TRTA& owner) : owner_(owner) {}

    void PaintImpulse(QPainter& painter);
    // The last copy drawn, scaled by 2/block length; it is shown while HasData() holds. A save
    // writes it, so that the snapshot is the curve on the screen even when the analyser's data
    // were cleared or moved on since.
    const ImpulseCopy& Response() const { return copy_; }
    bool HasData() const { return hasData_; }
    const std::string& ReadoutText() const { return readout_; }
    // The header's left column (the delta readout) and right column (the delay panel's values)
    // as the last pass set them.
    const ImpulseDeltaLines& DeltaLines() const { return delta_; }
    const std::array<std::string, 3>& PanelLines() const { return panel_; }

    // A time file (an impulse snapshot) through the file-open dialog into memory trace n (1..8)
    // of the impulse set, which is then shown, or into the impulse view's own stored trace (-1);
    // true when a file was loaded. The dialog opens in the folder of the last one loaded.
    bool LoadTimeTrace(int target);
    const TMemTrace* ImpulseMemTrace() const { return impulseMem_.get(); }
    std::shared_ptr<TMemTrace>& ImpulseMemSlot() { return impulseMem_; }
    // The response the view shows as the samples of an impulse snapshot (a time file: unscaled,
    // kSnapshotPreRoll samples before the delay); the caller holds the live data ("ZORNEEDSDATA").
    // Empty while there is none.
    std::vector<double> SnapshotLocked() const;
    static constexpr double kSnapshotPreRoll = 200.0;
    // A stored impulse placed on the live window of `blockSize` samples and live delay `delay`:
    // sample j of a snapshot with pre-roll p lies at live index j - p + blockSize/4 - delay.
    // Scaled like the live response (2/blockSize); indices no sample reaches stay 0.
    static std::vector<double> PlaceStoredImpulse(std::span<const double> samples, double preRoll,
                                                  std::int32_t blockSize, std::int32_t delay);
    // The width of the impulse curve, the stored curves' width unless they have their own.
    static int ImpulseLineWidth();

private:
    void drawGrid(QPainter& painter, int w, int h);
    // The program's five time markers over the panes, each on its pane's time range.
    void drawTimeMarkers(QPainter& painter, int w, int h);
    void drawCurve(QPainter& painter, int top, int height, int w, std::int32_t count);
    void drawSamples(QPainter& painter, std::span<const double> samples, const QColor& colour,
                     int lineWidth, int top, int height, int w, std::int32_t count);
    // The shown stored impulses (memory traces of the impulse set and the view's own) in both
    // panes, under the live curve.
    void drawStoredCurves(QPainter& painter, int w, int h);
    void drawCursors(QPainter& painter, int w, int h);

    TRTA& owner_;
    ImpulseCopy copy_;
    bool hasData_ = false;
    std::string readout_;
    ImpulseDeltaLines delta_;
    std::array<std::string, 3> panel_;
    std::shared_ptr<TMemTrace> impulseMem_;
};

} // namespace quorvel
