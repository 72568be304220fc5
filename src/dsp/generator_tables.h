#pragma once

// One period of the table-based test signals of the generator (white MLS, pink MLS, low-passed
// pink MLS) that the output plays from OutputSampleTable.

#include <cstdint>
#include <vector>

namespace quorvel {

// The MLS order the generator panel's own rebuilds use.
inline constexpr std::int32_t kGeneratorMlsOrder = 18;

// The table length of a kind: 2^order − 1 for the MLS kinds, the sweep cycle for a sweep, else 1.
std::int32_t GeneratorTableLength(std::int32_t kind, std::int32_t order, std::int32_t sweepPeriod);

// One period of the signal of `kind` at full scale: white MLS ±0.25; pink and low-passed pink
// MLS scaled so that the largest magnitude is exactly 0.9 (the filters run over the period twice
// to settle on the periodic sequence; the second pass is the table and the one measured). Other
// kinds give a zero table of their length. Empty when the order is unusable.
std::vector<double> BuildGeneratorTable(std::int32_t kind, std::int32_t order,
                                        std::int32_t sampleRate, std::int32_t sweepPeriod);

} // namespace quorvel
