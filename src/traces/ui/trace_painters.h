#pragma once

// The painters of the stored things every frequency graph shows: memory traces with their
// legends, the EQ curve with its section handles, the target curve, and the frequency and time
// markers. The values, texts and coordinates come from the engine objects; these functions only
// draw them.

#include "graphics/bitmap32.h"
#include "graphics/ui/canvas.h"
#include "traces/graph_params.h"

#include <cstdint>
#include <optional>

namespace quorvel {

class TMemTrace;
class TEQTrace;
class TFQMarker;
class TTimeMarker;
class TGPGraphics;
class TGPFont;
class TGPPen;
class TGPBrush;

// Draws a memory trace on its graph parameters and keeps the readout in the trace. A hidden
// trace draws nothing and gives a readout with frequency -1.
CursorReadout DrawMemTrace(TMemTrace& trace, TCanvas& canvas, bool trackPeak,
                           std::int32_t cursorStep, double cursorFrequency, std::int32_t axisType,
                           bool useCorrected);
// The legend line of a shown trace at the right edge, from y down; y moves below it. Given the
// graph's background, the trace's colour is made readable on it.
void DrawMemTraceLegend(const TMemTrace& trace, TCanvas& canvas, std::int32_t right, bool selected,
                        std::int32_t& y, std::optional<std::int32_t> background = std::nullopt);
// A time signal with the drawing-object layer: the extremes of each column.
void DrawMemTraceCurveGP(const TMemTrace& trace, TGPGraphics* graphics, std::int32_t span,
                         double yScale, std::int32_t viewShift, std::int32_t defaultWidth);

// The EQ curve and its handles (squares, the grabbed one a cross).
CursorReadout DrawEQTrace(TEQTrace& trace, TCanvas& canvas, bool trackPeak, std::int32_t cursorStep,
                          double cursorFrequency, std::int32_t axisType, bool hideHandles);

// The program's target curve on a graph (nothing while it does not exist or is hidden).
void DrawTargetTrace(TCanvas& canvas, std::int32_t width, double lower, double upper,
                     std::int32_t height, double top, double bottom, std::int32_t bandColour,
                     std::int32_t curveColour, bool transferOffset);
// Lets the grid painters draw the program's target curve.
void InstallTargetCurveDraw();

// A frequency marker: dashed line over the height and its value on a box of the marker colour.
void DrawFQMarker(const TFQMarker& marker, TCanvas& canvas, std::int32_t markerColour,
                  std::int32_t textColour, std::int32_t width, std::int32_t top,
                  std::int32_t height, std::int32_t unused, double lowest, double highest,
                  std::int32_t fontSize);
// A time marker on a 32-bit bitmap: stippled line inside the rectangle and its label box.
void DrawTimeMarkerBitmap32(const TTimeMarker& marker, TBitmap32& bitmap, const TRect& rect,
                            TColor32 lineColour, TColor32 secondColour, std::int32_t unused,
                            double lowest, double highest, std::int32_t fontSize);
// A time marker with the drawing-object layer over the graphics' clip bounds.
void DrawTimeMarkerGDIPlus(const TTimeMarker& marker, TGPGraphics* graphics, const TGPFont* font,
                           const TGPPen* pen, const TGPBrush* brush, double lowest, double highest);

} // namespace quorvel
