#pragma once

// Evaluation of an impedance curve: the two main maxima of its magnitude (the two resonances of
// a vented loudspeaker) and the frequency at which its phase changes sign. The live analyser's
// impedance display and memory traces of impedance type use it.

#include "core/mess_info.h"

#include <span>
#include <vector>

namespace quorvel {

class TImpAuswertung {
public:
    // Keeps a copy of the curve (ascending frequency).
    void SetPeaks(std::span<const TTracePoint> points);

    // The frequencies of the two main maxima, lower first. Local maxima (and the last point when
    // the curve ends falling) less than 15 Hz apart count as one, the higher; the main peak is
    // the highest of them, the second the highest of the others. A curve with a single maximum
    // gives its frequency twice. -1 and -1 when no points are kept or the first frequency is not
    // positive.
    void FindMainPeaks(double& f1, double& f2) const;

    // The geometric mean of the two frequencies between which the phase first changes sign (or
    // touches 0), searching from the first point at or above f; -1 when it never does.
    double NextZeroCrossing(double f) const;

private:
    std::vector<TTracePoint> points_;
};

} // namespace quorvel
