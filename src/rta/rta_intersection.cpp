/*
 * Walks the live records upward from the lower limit until the stored curve changes sides, then
 * picks the closer of the two records around that change.
 */
#include "rta/rta_intersection.h"

#include <cmath>

namespace quorvel {

std::optional<int> FindIntersection(std::span<const TTransferPoint> live,
                                    const std::function<double(int)>& memory, double lowerLimit) {
    const int last = static_cast<int>(live.size()) - 1;
    if (last < 1 || !memory) return std::nullopt;
    int n = 0;
    while (n < last && live[static_cast<std::size_t>(n)].freq < lowerLimit)
        ++n;
    if (live[static_cast<std::size_t>(n)].freq < lowerLimit) return std::nullopt;
    const auto liveAt = [&](int i) { return live[static_cast<std::size_t>(i)].magDb; };
    const bool above = memory(n) > liveAt(n);
    // The walk starts at the record after the first one.
    while (n < last) {
        ++n;
        // Touching counts as a flip from either side, so identical curves flip at the first step.
        const bool flipped = above ? !(memory(n) > liveAt(n)) : memory(n) >= liveAt(n);
        if (flipped) break;
    }
    // A flip found only at the last record is treated as no crossing.
    if (n >= last) return std::nullopt;
    if (n > 0 && !(std::abs(memory(n - 1) - liveAt(n - 1)) > std::abs(memory(n) - liveAt(n))))
        return n - 1;
    return n;
}

} // namespace quorvel
