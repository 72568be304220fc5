#pragma once

// Where a window goes on the screen: a stored rectangle (left, top, right, bottom, right and
// bottom exclusive, frame included) placed inside the screen's available area, so that no part
// of the window, its frame included, lies beyond the area.

#include <cstdint>

namespace quorvel {

struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// The stored rectangle, no larger than the area and moved inside it; the whole area for a
// rectangle that is empty or reversed.
ScreenRect FitIntoArea(const ScreenRect& stored, const ScreenRect& area);

} // namespace quorvel
