#pragma once

// The live analyser's overlay smoothing word.
//
// `OverlaySmoothFlags` ("OSmoothModus"): the low bits the chosen smoothing 0..7, bit 0x40 linked
// to the live smoothing, bit 0x80 as stored in the file.

#include "traces/overlay_flags.h"

#include <cstdint>

namespace quorvel {

struct OverlaySmoothing {
    std::int32_t flags = 2;
    std::int32_t smoothing = 2;
};

// A smoothing item: tags 0..7 choose that smoothing (unlinked); tag 8 links the overlay to the
// live smoothing `live`.
OverlaySmoothing ChooseOverlaySmoothing(std::int32_t tag, std::int32_t live);
// The live smoothing changed: a linked overlay follows it.
OverlaySmoothing FollowLiveSmoothing(OverlaySmoothing s, std::int32_t live);
// A file was loaded as the overlay with smoothing `stored`: a linked overlay takes the live
// smoothing, any other the file's.
OverlaySmoothing SmoothingForLoadedOverlay(OverlaySmoothing s, std::int32_t stored,
                                           std::int32_t live);

} // namespace quorvel
