#pragma once

// The frequency cursor of a graph and its readout: reference lines (±g dB, a pink-noise slope
// through the cursor, or one line at the cursor level), the cursor line, circles on the level
// and second curves, the texts beside them, and the readout text for the caller's status line.
// Painted after the grid and the curves, from the readout the curve painter filled.

#include "core/colour_scheme.h"
#include "graphics/ui/canvas.h"
#include "traces/graph_params.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvel {

class TInfoHeader;

struct CursorSource {
    std::string name;
    std::int32_t colour = 0;
};
// Names and colours of the cursor sources that stand for stored curves (trace slots 1..5 and
// 6..8 as sources 1..5 and 11..13, the memory trace 9, quick traces 20..27, the max/live trace
// 28, the EQ trace 29); installed by the trace manager. Unanswered sources are empty and black.
using CursorSourceResolver = std::function<std::optional<CursorSource>(std::int32_t source)>;
CursorSourceResolver& CursorSourceNames();

struct CursorArgs {
    std::int32_t height = 0; // bottom of the drawing area (of the lower part when split)
    std::int32_t valueMode = 0;
    double xScale = 0.0; // pixels per ln-unit (logarithmic) or per Hz
    double yScale = 0.0; // pixels per dB
    double startFrequency = 20.0;
    std::int32_t cursorSource = 0;
    CursorReadout readout{};
    double referenceOffset = -1.0; // g: > 0 two lines, 0 one line or pink slope, < 0 none
    TGUIScheme scheme{};
    bool pinkAllowed = false;
    std::int32_t axis = 1; // 1 logarithmic
    bool ratioUnit = false;
    TInfoHeader* header = nullptr;
    bool updateHeader = false;
    std::int32_t phaseShift = 0; // steps of 45 degrees
    std::int32_t width = 0;
    std::int32_t upperHeight = 0;
    std::int32_t lowerHeight = 0;
};

// The name and colour of a cursor source as the painter shows it.
CursorSource CursorSourceOf(std::int32_t source, std::int32_t valueMode, double value,
                            const TGUIScheme& scheme);

// Paints the cursor and returns the readout text (at most 255 characters); empty, with nothing
// drawn, when the readout's frequency lies below the start frequency.
std::string PaintCursorReadout(TCanvas& canvas, const CursorArgs& args);

} // namespace quorvel
