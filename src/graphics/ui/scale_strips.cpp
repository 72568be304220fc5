/*
 * Paints the strip of axis labels for a graph, either on a GP graphics object or into a TBitmap32.
 * Both painters get their texts and positions from stripLabels, which chooses between time and
 * frequency labels by strip type, so the two outputs carry the same labels for the same width.
 * Neither draws anything while GPBrushPanel is unset or its target is null.
 */
#include "graphics/ui/scale_strips.h"

#include "core/mess_info.h"
#include "graphics/graph_axes.h"
#include "platform/number_format.h"

namespace quorvel {

namespace {

// TimeStripLabels is not told where the strip starts, so its positions are moved by `left` here;
// FrequencyStripLabels receives `left` itself. The time labels also depend on the sample rate held
// in RTAMessInfo at the moment of the call.
std::vector<StripText> stripLabels(double left, double width, std::int32_t bandMode,
                                   std::int32_t type, bool type8Flag, double fEnd, double fStart,
                                   std::int32_t timeSpan, std::int32_t axisType) {
    if (IsTimeStrip(type)) {
        std::vector<StripText> labels = TimeStripLabels(width, timeSpan, RTAMessInfo().SampleRate);
        for (StripText& label : labels)
            label.x += left;
        return labels;
    }
    return FrequencyStripLabels(left, width, type, bandMode, type8Flag, fStart, fEnd, axisType);
}

} // namespace

void PaintScaleStripGP(TGPGraphics* graphics, std::int32_t bandMode, std::int32_t type,
                       bool type8Flag, double fEnd, double fStart, std::int32_t timeSpan,
                       std::int32_t axisType, const TGPBrush* background, const TGPBrush* text,
                       const TGPFont* font) {
    if (!GPBrushPanel || graphics == nullptr) return;
    TGPRect area;
    // The visible clip bounds serve as the strip's area, so the caller's clipping decides where
    // the labels go and how far they spread. If the bounds cannot be read, nothing is painted.
    if (graphics->GetVisibleClipBoundsI(area) != Ok) return;
    graphics->FillRectangleI(background, area.X, area.Y, area.Width, area.Height);
    const float y = static_cast<float>(area.Y + 2);
    for (const StripText& label : stripLabels(area.X, area.Width, bandMode, type, type8Flag, fEnd,
                                              fStart, timeSpan, axisType))
        graphics->DrawStringAtFormatted(label.text, -1, font,
                                        MakePointF(static_cast<float>(label.x), y),
                                        GPFormatCenterNear.get(), text);
}

void PaintScaleStripGR32(TBitmap32* bitmap, std::int32_t bandMode, std::int32_t type,
                         bool type8Flag, double fEnd, double fStart, std::int32_t timeSpan,
                         std::int32_t axisType, TColor32 background, bool centreVertically) {
    if (!GPBrushPanel || bitmap == nullptr) return;
    bitmap->Clear(background);
    // Comes after the clear, so an empty or reversed range leaves a blank strip. The negated test
    // also catches NaN limits, and it applies to time strips as well.
    if (!(fStart < fEnd)) return;
    // One sample text sets the height for all labels, which keeps them on one line. A strip 20
    // high with text 12 high gives y 4.
    const std::int32_t y = centreVertically
                               ? static_cast<std::int32_t>(platform::Round(
                                     (bitmap->Height() - bitmap->TextHeight("99.9Hz")) / 2.0))
                               : 2;
    for (const StripText& label : stripLabels(0, bitmap->Width(), bandMode, type, type8Flag, fEnd,
                                              fStart, timeSpan, axisType)) {
        // DrawTextAt takes the left edge, so half the width is subtracted to centre the label: x
        // 100 with a width of 30 starts at 85.
        const std::int32_t half =
            static_cast<std::int32_t>(platform::Round(bitmap->TextWidth(label.text) / 2.0));
        bitmap->DrawTextAt(static_cast<std::int32_t>(platform::Round(label.x)) - half, y,
                           label.text);
    }
}

} // namespace quorvel
