#pragma once

// The crossover check: two measured transfer functions (say the woofer and the tweeter branch)
// are smoothed as their headers say, and where their levels cross it finds the crossing
// frequency, the phase and time difference there, and the group delay of each branch.

#include "core/mess_info.h"

#include <optional>
#include <span>
#include <string>

namespace quorvel {

struct CrossoverResult {
    double frequency = 0.0;        // Hz
    double phaseDifference = 0.0;  // φ2 − φ1 at the crossing, radians
    double timeDifferenceMs = 0.0; // the phase difference as time, with the header delays
    // µs, with the header delay; empty when it could not be formed (the lock of the shared
    // group-delay buffer was not had in time).
    std::optional<double> groupDelay1Us;
    std::optional<double> groupDelay2Us;
};

enum class CrossoverProblem { None, NoCrossing, SampleRates };

// `lowest` is the lowest frequency the check starts from ("Messung"/"AutoXLow"). Empty with the
// reason in `problem` when the curves do not cross above the start frequency or are of
// different sample rates.
std::optional<CrossoverResult> CheckCrossover(std::span<const TTracePoint> curve1,
                                              const TMessInfo& header1,
                                              std::span<const TTracePoint> curve2,
                                              const TMessInfo& header2, double lowest,
                                              CrossoverProblem* problem = nullptr);

// The second label's text after its caption: "90.00°, 0.13" + `ms`.
std::string CrossoverPhaseText(const CrossoverResult& r, const std::string& ms);

} // namespace quorvel
