#pragma once

// The spectral weighting of sweep stimuli: a bank of band-pass sections between a high-pass and a
// low-pass, each band with its own gain, that gives the sweep a speech-shaped spectrum. The sweep
// generator passes every sweep sample through FilterStimulusSample with the program-wide
// weighting type; the measurement window designs the bank (DesignStimulusWeighting) before it sets
// the type, and empties it after clearing the type.
//
// A design replaces the bank under a lock that the filter only tries: while a design runs, the
// samples pass unchanged, so a design never frees or resizes what a sample is being filtered
// with, and the audio path never waits.

#include <atomic>
#include <cstdint>

namespace quorvel {

// The weighting type the sweep generator uses: 0 none, 1 and 2 the speech-shaped weightings, 3
// the fixed filter. Set by the measurement window, read on the output thread.
std::atomic<std::int32_t>& StimulusWeightingType();

// Type 1 or 2: designs the sections at the designer's current sample rate, sets their gains and
// zeroes their histories. Type 0 empties the bank. Other types change nothing.
void DesignStimulusWeighting(std::int32_t type);

// The weighted sample: type 1 or 2 through the bank when the bank holds that design, type 3
// through the fixed filter (which needs no design), anything else unchanged. One filtering thread
// at a time.
double FilterStimulusSample(std::int32_t type, double sample);

// The number of sections of the present design (0 when empty); for checks.
std::int32_t StimulusWeightingSections();

} // namespace quorvel
