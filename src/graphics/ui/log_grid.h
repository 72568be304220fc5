#pragma once

// The grid painters of every frequency graph: background with the level band, the target curve,
// the value grid with its labels, the pink-noise slope lines and the frequency grid. GitterGUI
// serves the transfer-function display, the live analyser outside its transfer mode and the
// colour page's preview; GitterRTA the live analyser's transfer mode. Both leave GridLnStart and
// GridSampleRate (graph_axes.h) for the spectrum painters that follow in the same paint.

#include "core/colour_scheme.h"
#include "graphics/ui/canvas.h"

#include <cstdint>
#include <functional>

namespace quorvel {

// The three scales a grid painter hands back; left as they were where the painter stops early.
struct GridScales {
    double frequencyScale = 0.0; // pixels per ln-unit (logarithmic) or per Hz (linear)
    double valueScale = 0.0;     // pixels per value unit
    double secondScale = 0.0;    // the value mode's second scale
};

struct GitterGUIArgs {
    std::int32_t width = 0;
    std::int32_t height = 0;
    TGUIScheme colours{};
    double fEnd = 20000.0;
    double fStart = 20.0; // must exceed 1 Hz
    std::int32_t step = 10;
    double vmin = -40.0;
    double vmax = 20.0;
    std::int32_t sampleRate = 48000; // at or below 0 nothing is drawn
    std::int32_t fftSize = 0;        // no effect
    std::int32_t bandMode = 3;       // 0 octave, 1 two-thirds, 3 decades, other third octave
    bool paintBackground = true;
    std::int32_t valueMode = 0; // negative: split display
    bool alignToZero = true;
    std::int32_t axisType = 1; // 1 logarithmic, 0 linear, other: no frequency grid
    std::int32_t level = -1000;
    bool valueLabels = true;
    bool centreLine = false;
    bool transferOffset = false;
    bool drawTarget = false;
    std::int32_t upperHeight = 0;
    std::int32_t lowerHeight = 0;
    // Half range of a phase axis in degrees: 180, or 90 for an impedance phase.
    double phaseHalfRange = 180.0;
};

struct GitterRTAArgs {
    std::int32_t width = 0;
    std::int32_t height = 0;
    TGUIScheme colours{};
    double fEnd = 20000.0;
    double fStart = 20.0;
    std::int32_t step = 10;
    double vmin = -40.0;
    double vmax = 40.0;
    std::int32_t sampleRate = 48000;
    std::int32_t fftSize = 0;
    std::int32_t bandMode = 3;
    std::int32_t valueMode = 0;
    std::int32_t axisType = 1;
    std::int32_t phaseRotation = 0; // steps of 45 degrees
    bool drawTarget = false;
    std::int32_t upperHeight = 0;
    std::int32_t lowerHeight = 0;
    // Passed by the live analyser; no effect on the drawing.
    bool unusedFlag = false;
    double unusedFrequency1 = 0.0;
    double unusedFrequency2 = 0.0;
};

void GitterGUI(TCanvas& canvas, const GitterGUIArgs& args, GridScales& scales);
void GitterRTA(TCanvas& canvas, const GitterRTAArgs& args, GridScales& scales);
// The value labels GitterGUI writes into the graph, alone: drawn again over what covers them.
void DrawGridValueLabels(TCanvas& canvas, const GitterGUIArgs& args);

// One vertical grid line; true when drawn.
bool DrawFrequencyGridLine(TCanvas& canvas, std::uint16_t f0, std::uint16_t top, double f,
                           std::uint16_t bottom, std::int32_t fontSize, double scale, bool major,
                           std::int32_t logarithmic, std::int32_t minimumX);
// One full-height line at a band edge (pen unchanged); true when drawn.
bool DrawBandEdgeLine(TCanvas& canvas, std::uint16_t height, double f, double scale);

// The program-wide target curve's draw operation, installed while the target curve exists
// (canvas, width, fStart, fEnd, height, top value, bottom value, tolerance colour, curve
// colour, transfer offset).
using TargetCurveDrawer = std::function<void(TCanvas&, std::int32_t, double, double, std::int32_t,
                                             double, double, std::int32_t, std::int32_t, bool)>;
TargetCurveDrawer& TargetCurveDraw();

} // namespace quorvel
