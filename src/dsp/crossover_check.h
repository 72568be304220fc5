#pragma once

// The crossover check: where the levels of two measured transfer functions (the branches of a
// crossover, say) cross, their phase difference and the time difference it stands for there,
// and the group delay of each branch at the crossing.

#include "core/mess_info.h"

#include <optional>
#include <span>
#include <string>

namespace quorvel {

struct CrossoverCurve {
    std::span<const TTracePoint> points; // rising frequency, linear magnitude, phase in radians
    const TMessInfo& header;             // rate, smoothing, lower limit, reference, delay
    std::string name;                    // the label of its group delay line
};

struct CrossoverResult {
    bool crossed = false;
    double frequency = -100.0;     // Hz; -100 when the levels do not cross
    double phaseDifference = 0.0;  // radians, curve 2 minus curve 1
    double timeDifferenceMs = 0.0; // the phase difference as time, plus the delays
    std::optional<double> groupDelay1Us, groupDelay2Us;
    // The texts of the check's window: crossing, phase and time, group delay 1, 2, difference.
    std::string label1, label2, label3, label4, label5;
};

// Both curves are smoothed by their headers' smoothing from their lower limits; the walk starts
// at the highest of the two lower limits and `startFrequency` and ends below half the first
// curve's rate. Levels are compared as magnitude over the reference (1 for a calibrated curve).
// Between the last points before the order flips and the first after it, each curve is a
// straight line in level and phase over frequency; the crossing is where the level lines meet.
CrossoverResult CheckCrossover(const CrossoverCurve& curve1, const CrossoverCurve& curve2,
                               double startFrequency);

} // namespace quorvel
