#pragma once

// Second-order recursive filter sections (biquads) designed from analogue prototypes by the
// bilinear transform with frequency pre-warping, and the filtering of samples through them.
//
// The designer uses one program-wide sample rate (48000 Hz until IIRSetSampleRate sets another).
// Every design reads it once and works on its own values, so designs may run on any thread;
// a design that overlaps a change of the rate uses the old or the new rate. Coefficient and
// history records belong to their callers; the filter routines keep no state of their own.

#include <cstdint>
#include <span>

namespace quorvel {

// A normalised section (a0 = 1): y = b0·x + b1·x1 + b2·x2 + c1·y1 + c2·y2, so c1 = -a1 and
// c2 = -a2.
struct IIRCoefficients {
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double c1 = 0.0;
    double c2 = 0.0;
};

// The state of a section running sample by sample: x0 the newest input, y0 the newest output.
// Zero-filled before the first sample.
struct IIRHistory {
    double x0 = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
};

// Section types of IIRDesign.
enum IIRType : std::uint8_t {
    kIIRPassThrough = 0, // b0 = 1
    kIIRLowShelf = 1,    // f0, gain: full gain at 0 Hz, unity towards fs/2
    kIIRHighShelf = 2,   // f0, gain: unity at 0 Hz, full gain towards fs/2
    kIIRPeak = 3,        // f0, Q, gain: Q measured where the gain is gainDb/√2 dB
    kIIRLowPass = 4,     // f0: Butterworth, -3 dB at f0
    kIIRHighPass = 5,    // f0: Butterworth, -3 dB at f0
    kIIRBandPass = 6,    // f0, Q: peak gain 1
    kIIRNotch = 7,       // f0, Q
    kIIRAllPass = 8,     // f0: ((s - ω)/(s + ω))²
};

// The designer's sample rate in Hz; a rate that is not above 0 is ignored.
void IIRSetSampleRate(std::int32_t fs);
// The designer's sample rate in Hz.
std::int32_t IIRSampleRate();

// Fills `coefficients` for a section of `type` (IIRType) and returns 0; a type above 8 leaves the
// record as it was. A negative gain gives the exact inverse of the positive one for the shelves
// and the peak. f0 must lie below fs/2 and Q must be positive.
std::int32_t IIRDesign(std::uint8_t type, IIRCoefficients& coefficients, double f0, double q,
                       double gainDb);

// Filters the whole array in place from a zero history; returns 0.
std::int32_t IIRFilterArray(const IIRCoefficients& coefficients, std::span<double> samples);

// Filters samples[0..n-3] in place from a zero history (the last two of n values are left as
// they are; n below 3 filters nothing, n beyond the array counts as the array's length);
// returns 0.
std::int32_t IIRFilterBlock(const IIRCoefficients& coefficients, std::int32_t n,
                            std::span<double> samples);

// Filters one sample with the caller's history and returns the output. A signal split into
// blocks stays continuous only through this form.
double IIRFilterSample(const IIRCoefficients& coefficients, IIRHistory& history, double x);

} // namespace quorvel
