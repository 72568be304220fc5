#pragma once

// The analogue model of one peaking EQ section, H(s) = (s² + V·B·s + ω0²)/(s² + B·s + ω0²) with
// ω0 = 2π·fc and V = 10^(gainDb/20): full gain V at fc, unity far from it. Its bandwidth fc/Q is
// measured between the two frequencies at which the power gain is m, where m depends on the
// bandwidth definition:
//
//   type 1: V²/2 above +6 dB, 2·V² below -6 dB, V in between (3 dB from the peak)
//   type 3: 2 above +6 dB, 0.5 below -6 dB, V in between (3 dB from unity)
//   type 4: (V² + 1)/2 (the middle of the power gains)
//   type 5: V (half the gain in dB)
//   other types: B = 2π·bandwidth/V
//
// The phase is the argument of H(j·2πf), as with the crossover and shelving models.

#include <cstdint>

namespace quorvel {

struct tAnalogFilter {
    double Omega0 = 0.0;    // 2π·fc
    double VBSquared = 0.0; // (V·B)²
    double BSquared = -1.0; // B²; -1 marks a flat section
    double B = 0.0;         // bandwidth coefficient, rad/s
    double VB = 0.0;        // V·B
};

// Designs the section. A gain of 0 dB makes it flat (and changes nothing else); a Q that is not
// above 0 counts as a bandwidth of 1 Hz.
void AnalogPeakDesign(tAnalogFilter& filter, std::int32_t bandwidthType, double q, double fc,
                      double gainDb);
// |H(j·2πf)|: 1 for a flat section.
double AnalogPeakMagnitude(const tAnalogFilter& filter, double f);
// arg H(j·2πf) in radians: 0 for a flat section.
double AnalogPeakPhase(const tAnalogFilter& filter, double f);

} // namespace quorvel
