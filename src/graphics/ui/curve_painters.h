#pragma once

// The curve painters: a curve of TTracePoints in dB (DrawTraceCurve), a band list shown only
// where its coherence is good enough (DrawBandTrace) and an impedance curve on a linear axis
// (DrawImpedanceCurve). Each draws the value mode's second quantity (phase or group delay) and
// the level curve as a line, a filled area or not at all, and fills a CursorReadout at the
// cursor or at the curve's peak. Points without a value break the lines: nothing is ever drawn
// to a no-value marker. All three hold "PaintLog" while they draw.

#include "core/mess_info.h"
#include "graphics/ui/canvas.h"
#include "traces/graph_params.h"

#include <cstdint>
#include <span>

namespace quorvel {

struct CurveArgs {
    std::int32_t colour = 0;       // level curve (pen, and brush of a filled area)
    std::int32_t secondColour = 0; // second quantity
    bool inverted = false;         // DrawTraceCurve only
    double fStart = 20.0;
    double fEnd = 20000.0;
    std::uint16_t height = 0;
    std::int32_t valueMode = 0; // negative: split display
    std::int32_t style = 1;     // 0 readout only, 1 line, 2 filled area
    std::int32_t width = 0;
    std::uint16_t penWidth = 1;
    double vmin = -40.0;
    double vmax = 20.0;
    bool trackPeak = false;
    std::int32_t cursorStep = 0;
    double cursorFrequency = 1000.0;
    std::int32_t timeReference = 1; // group-delay reference kind: 0, 2 or none
    bool pinkWeightedPeak = false;  // DrawTraceCurve only
    std::int32_t axisType = 1;      // 1 logarithmic, other linear
    std::int32_t phaseRotation = 0; // steps of 45 degrees
    std::int32_t upperHeight = 0;
    std::int32_t lowerHeight = 0;
    // Half range of the phase axis in degrees: 180, or 90 for an impedance phase.
    double phaseHalfRange = 180.0;
};

struct BandTraceArgs : CurveArgs {
    bool keepPhaseJumps = false;
    CoherenceThresholds thresholds{};
};

// The linear magnitude shown as 0 dB: the zero reference, or the reference level when that is 0.
double HeaderReferenceMagnitude(const TMessInfo& header);
// The group-delay reference t0 in seconds of a header and reference kind.
double GroupDelayReference(const TMessInfo& header, std::int32_t timeReference);

void DrawTraceCurve(TCanvas& canvas, std::span<const TTracePoint> points, const CurveArgs& args,
                    const TMessInfo& header, CursorReadout& readout);
// `bands` runs to the highest index.
void DrawBandTrace(TCanvas& canvas, std::span<const TTransferPoint> bands,
                   const BandTraceArgs& args, const TMessInfo& header, CursorReadout& readout);
void DrawImpedanceCurve(TCanvas& canvas, std::span<const TTracePoint> points, const CurveArgs& args,
                        const TMessInfo& header, CursorReadout& readout);

} // namespace quorvel
