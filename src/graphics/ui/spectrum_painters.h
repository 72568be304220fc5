#pragma once

// The stored-spectrum painters: the N bins of a stored transform (linear magnitude and phase, or
// group delay in seconds in the group-delay views) drawn into a graph whose grid was painted just
// before; they place bins through GridLnStart and GridSampleRate. DrawSpectrumCurveClipped
// reduces the bins to one point per pixel column (the level keeps the column's maximum, the
// second quantity the column's mean); DrawSpectrumCurve puts 0 dB (plus the display offset) at
// half the height on a scale in pixels per dB, without the level correction. The transfer
// display draws its current spectrum with DrawSpectrumCurveClipped, on its level axis from the
// lower to the upper dB and with the correction: DrawSpectrumCurve would place that curve off
// the axis the grid labels. Bin indexes stay within 1..N-1 whatever the frequencies, and bins
// without a magnitude break the level line.

#include "core/complex.h"
#include "core/mess_info.h"
#include "graphics/ui/canvas.h"
#include "traces/graph_params.h"

#include <cstdint>
#include <span>

namespace quorvel {

struct SpectrumClippedArgs {
    std::int32_t colour = 0;
    std::int32_t secondColour = 0;
    bool inverted = false;
    double fStart = 20.0;
    double fEnd = 20000.0;
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    std::int32_t valueMode = 0;
    std::int32_t timeReference = 1;
    std::int32_t style = 1; // 1 draws the level line
    double frequencyScale = 0.0;
    double vmin = -40.0;
    double vmax = 20.0;
    std::uint16_t penWidth = 1;
    std::int32_t axisType = 1;
    bool trackPeak = false;
    std::int32_t cursorStep = 0; // bins
    double cursorFrequency = 1000.0;
};

void DrawSpectrumCurveClipped(TCanvas& canvas, std::span<const TPolar> bins,
                              const SpectrumClippedArgs& args, const TMessInfo& header,
                              CursorReadout& readout);

struct SpectrumArgs {
    std::int32_t xOffset = 0;
    double cursorFrequency = 1000.0;
    std::int32_t cursorStep = 0;
    bool trackPeak = false;
    std::uint16_t penWidth = 1;
    double valueScale = 1.0; // pixels per dB
    double frequencyScale = 0.0;
    std::int32_t style = 1;
    std::int32_t timeReference = 1;
    std::int32_t valueMode = 0; // 0 or positive
    std::uint16_t height = 0;
    double fEnd = 20000.0;
    double fStart = 20.0;
    bool inverted = false;
    std::int32_t secondColour = 0;
    std::int32_t colour = 0;
    std::int32_t yOffset = 0;
};

void DrawSpectrumCurve(TCanvas& canvas, std::span<const TPolar> bins, const SpectrumArgs& args,
                       const TMessInfo& header, CursorReadout& readout);

} // namespace quorvel
