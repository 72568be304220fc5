#pragma once

// The live impulse view: the averaged impulse response over the whole window (±B/4 samples
// around the live delay), over its centre tenth, or both in two panes; the time cursor with its
// readout and the delta cursor. The response is copied under "ZORNEEDSDATA" and drawn after the
// lock is let go.

#include "rta/rta_impulse.h"

class QPainter;

namespace quorvel {

class TRTA;

class TRTAImpulseView {
public:
    explicit TRTAImpulseView(TRTA& owner) : owner_(owner) {}

    void PaintImpulse(QPainter& painter);
    // The last copy drawn (the tests read it).
    const ImpulseCopy& Response() const { return copy_; }
    const std::string& ReadoutText() const { return readout_; }

private:
    void drawGrid(QPainter& painter, int w, int h);
    void drawCurve(QPainter& painter, int top, int height, int w, std::int32_t count);
    void drawCursors(QPainter& painter, int w, int h);

    TRTA& owner_;
    ImpulseCopy copy_;
    bool hasData_ = false;
    std::string readout_;
};

} // namespace quorvel
