#pragma once

// The scale strips below the frequency graphs: frequency labels of the view's label set, or the
// impulse view's time labels, on a drawing-object graphics or on a 32-bit bitmap.
// The transfer display's strip chooses its labels itself: it leaves out a label that would
// overlap the one before and, zoomed in so far that its set holds fewer than three labels,
// labels the grid's own lines; with the fixed sets of these strips such a view would show no
// label at all.

#include "graphics/bitmap32.h"
#include "graphics/ui/gdip_objects.h"

#include <cstdint>

namespace quorvel {

// Draws into the graphics' visible clip bounds. Nothing happens before the shared objects exist.
void PaintScaleStripGP(TGPGraphics* graphics, std::int32_t bandMode, std::int32_t type,
                       bool type8Flag, double fEnd, double fStart, std::int32_t timeSpan,
                       std::int32_t axisType, const TGPBrush* background, const TGPBrush* text,
                       const TGPFont* font);

// Draws over the whole bitmap in its font; the background is a 32-bit colour.
void PaintScaleStripGR32(TBitmap32* bitmap, std::int32_t bandMode, std::int32_t type,
                         bool type8Flag, double fEnd, double fStart, std::int32_t timeSpan,
                         std::int32_t axisType, TColor32 background, bool centreVertically);

} // namespace quorvel
