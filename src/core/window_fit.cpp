/*
 * Cuts a rectangle to the area's size first and only then shifts it.
 */
#include "core/window_fit.h"

#include <algorithm>

namespace quorvel {

ScreenRect FitIntoArea(const ScreenRect& stored, const ScreenRect& area) {
    if (stored.Width() <= 0 || stored.Height() <= 0) return area;
    // The cap keeps area.right - width from falling below area.left, an order std::clamp requires
    // of its bounds.
    const std::int32_t width = std::min(stored.Width(), area.Width());
    const std::int32_t height = std::min(stored.Height(), area.Height());
    // Moved as little as it takes to lie inside.
    const std::int32_t left = std::clamp(stored.left, area.left, area.right - width);
    // In an area from 0 to 100, a stored 80 to 140 keeps height 60 and gets top 40.
    const std::int32_t top = std::clamp(stored.top, area.top, area.bottom - height);
    return {left, top, left + width, top + height};
}

} // namespace quorvel
