/*
 * Holds one atomic weighting number for the whole program and returns each sample unchanged.
 */
#include "mls/stimulus_weighting.h"

namespace quorvel {

std::atomic<std::int32_t>& StimulusWeightingType() {
    static std::atomic<std::int32_t> type{0};
    return type;
}

double FilterStimulusSample(std::int32_t /*type*/, double sample) {
    return sample;
}

} // namespace quorvel
