#pragma once

// The phase compensation "at the impulse peak" of the transfer-function display: the delay of
// the impulse peak behind the start of the time window the curve was taken from, so that the
// phase is shown as if the peak stood at the window start.

#include "core/mess_info.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// round((peak position - window start) / sample rate · 10⁶) µs from the header (Delay and
// EvalDelay, both in samples); nothing without a sample rate or a peak position.
std::optional<std::int32_t> PeakCompensationMicroseconds(const TMessInfo& header);

} // namespace quorvel
