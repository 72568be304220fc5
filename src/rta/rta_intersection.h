#pragma once

// Where the live transfer function and a stored band list cross: the intersection finder of the
// live analyser's tools.

#include "core/mess_info.h"

#include <functional>
#include <optional>
#include <span>

namespace quorvel {

// The record at which the stored magnitudes (memory(i), same unit as the live records' magDb)
// first cross the live ones, searching from the first live record at or above `lowerLimit`:
// of the record where the order flipped and the one before it, the one with the smaller
// difference (the one before on a tie). Nothing when no record reaches the limit or the curves
// do not cross before the last record.
std::optional<int> FindIntersection(std::span<const TTransferPoint> live,
                                    const std::function<double(int)>& memory, double lowerLimit);

} // namespace quorvel
