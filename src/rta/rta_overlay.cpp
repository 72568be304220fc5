#include "rta/rta_overlay.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

OverlaySmoothing ChooseOverlaySmoothing(std::int32_t tag, std::int32_t live) {
    if (tag == 8) return {live | kOverlayLinked, live};
    const std::int32_t s = std::clamp(tag, 0, 7);
    return {s, s};
}

OverlaySmoothing FollowLiveSmoothing(OverlaySmoothing s, std::int32_t live) {
    // The link is the bit, whatever smoothing was chosen with it.
    if (s.flags & kOverlayLinked) {
        s.smoothing = live;
        s.flags = live | kOverlayLinked;
    }
    return s;
}

OverlaySmoothing SmoothingForLoadedOverlay(OverlaySmoothing s, std::int32_t stored,
                                           std::int32_t live) {
    // A new overlay is drawn as its file holds it, unless it is linked to the live smoothing; a
    // smoothing chosen for the overlay before belonged to that one.
    s.smoothing = (s.flags & kOverlayLinked) ? live : std::clamp(stored, 0, 7);
    return s;
}

} // namespace quorvel
