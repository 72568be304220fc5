#pragma once

// The spectral weighting of sweep stimuli. The sweep generator passes every sweep sample through
// FilterStimulusSample with the program-wide weighting type. Until the weighting filter bank is
// designed here, every type passes the sample through unchanged.

#include <atomic>
#include <cstdint>

namespace quorvel {

// The weighting type the sweep generator uses: 0 none, 1 and 2 the speech-shaped weightings, 3
// the fixed filter. Set by the measurement window, read on the output thread.
std::atomic<std::int32_t>& StimulusWeightingType();

// The weighted sample for weighting `type`; for now the sample itself.
double FilterStimulusSample(std::int32_t type, double sample);

} // namespace quorvel
