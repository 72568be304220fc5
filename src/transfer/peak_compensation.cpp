/*
 * Converts the peak's distance from the window start into whole microseconds, negative for a peak
 * before it.
 */
#include "transfer/peak_compensation.h"

#include <cmath>

namespace quorvel {

std::optional<std::int32_t> PeakCompensationMicroseconds(const TMessInfo& header) {
    if (header.SampleRate <= 0 || header.Delay == kNoDelay) return std::nullopt;
    const double seconds =
        (static_cast<double>(header.Delay) - static_cast<double>(header.EvalDelay)) /
        header.SampleRate;
    // 48 samples at 48000 Hz give 1000.
    return static_cast<std::int32_t>(std::lround(seconds * 1e6));
}

} // namespace quorvel
