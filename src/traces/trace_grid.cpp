/*
 * Takes each frequency from the header's formula and leaves magnitude and phase at zero.
 */
#include "traces/trace_grid.h"

namespace quorvel {

std::array<TTracePoint, kTraceGridPoints> TraceGrid310(double fs) {
    std::array<TTracePoint, kTraceGridPoints> grid{};
    for (std::size_t k = 0; k < kTraceGridPoints; ++k)
        grid[k].freq = TraceGridFrequency(fs, k);
    return grid;
}

} // namespace quorvel
