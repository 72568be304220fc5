#pragma once

// Layout arithmetic of the memory-trace drawing that needs no surface: the runs of the
// coherence strip under a band list.

#include "core/mess_info.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

struct StripPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const StripPoint&, const StripPoint&) = default;
};

// The coherence strip of band records 0..high (the last one not drawn) between fmin and fmax:
// one run of points per stretch of records with coherence 0 or more, broken at every record
// with negative coherence. x on a logarithmic (axisType 1) or linear axis of `width` pixels,
// y = round((1 - coherence)·stripHeight + 1). A run of one point is drawn as a pixel.
std::vector<std::vector<StripPoint>> CoherenceStripRuns(std::span<const TTransferPoint> bands,
                                                        std::int32_t high, double fmin, double fmax,
                                                        std::int32_t width, double stripHeight,
                                                        std::int32_t axisType);

} // namespace quorvel
