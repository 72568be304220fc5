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
    if (s.flags & kOverlayLinked)
        s.smoothing = live;
    else if (s.flags & kOverlayAsLoaded)
        s.smoothing = stored;
    else
        s.smoothing = s.flags & 0x07;
    return s;
}

std::vector<OverlayLevel> OverlayLevels(const TMessInfo& info, std::span<const TTracePoint> points,
                                        std::span<const TTransferPoint> bands, bool inverted) {
    std::vector<OverlayLevel> out;
    const double fs = info.SampleRate > 0 ? info.SampleRate : 48000.0;
    const double offset = info.LevelOffset;
    const double sign = inverted ? -1.0 : 1.0;
    const double ref = info.ZeroRef > 0.0    ? info.ZeroRef
                       : info.RefLevel > 0.0 ? info.RefLevel
                                             : 1.0;
    if (info.DataType == kDataBandList) {
        for (const TTransferPoint& b : bands)
            if (b.freq > 0.0 && b.freq < fs / 2.0 && b.count > 0 && b.magDb > 0.0)
                out.push_back({b.freq, sign * 20.0 * std::log10(b.magDb) + offset});
        return out;
    }
    if (info.DataType != kDataSmoothed && info.DataType != kDataImpedance) return out;
    for (const TTracePoint& p : points) {
        if (!(p.freq > 0.0 && p.freq < fs / 2.0)) break;
        if (p.mag > 0.0) out.push_back({p.freq, sign * 20.0 * std::log10(p.mag / ref) + offset});
    }
    return out;
}

} // namespace quorvel
