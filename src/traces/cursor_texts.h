#pragma once

// The delay part of a cursor readout in the group-delay displays: the group delay at the cursor
// with the time reference it is counted from.

#include "traces/graph_params.h"

#include <cstdint>
#include <string>

namespace quorvel {

// The group delay of `r` (its value, in seconds) as whole microseconds, counted by the readout's
// time reference: 0 from the position (label0), 2 from position − delay (label2), anything else
// as it stands (label1); the label follows in brackets.
std::string CursorDelayText(const CursorReadout& r, const std::string& label0,
                            const std::string& label1, const std::string& label2);
// The same delay in whole microseconds, without its label.
std::int64_t CursorDelayMicroseconds(const CursorReadout& r);

} // namespace quorvel
