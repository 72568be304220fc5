#pragma once

// Room-acoustic evaluation of one impulse response: the Schroeder decay curve (backward-
// integrated energy in dB) and, from it, the early decay time EDT, the reverberation times T20
// and T30, definition D50/D80, clarity C50/C80 and the centre time. The room-acoustics window
// builds one TRaum per octave band; the impulse-response display builds one to draw the decay.
//
// The decay starts where the squared response first rises to 20 dB below its maximum (the
// arrival of the sound, not the band's largest sample). The end of the response is taken as
// background noise: the point where the decay meets the noise and the noise power are found
// together by the iterative method of Lundeby et al. (1995); the integration stops at that point,
// the energy the decay would still carry beyond it is added, and the noise power is subtracted
// from every integrated sample. Everything is computed in power units relative to the peak, so
// the results do not depend on the level of the response.

#include <span>
#include <vector>

namespace quorvel {

// What every time, fraction and clarity returns when it cannot be computed.
inline constexpr double kRoomNoValue = -0.01;
// The decay curve's value where no energy remains (the noise window and below the noise).
inline constexpr double kNoEnergyLevel = -100.0;

// Why a value of TRaum could not be determined. `available` and `needed` say what the response
// offers against what the value needs; their unit follows the fault.
enum class DecayFault {
    None,
    NoResponse,      // no decay curve: an empty, silent or too short response
    NoiseTooHigh,    // dB: the noise lies `available` dB below the peak, `needed` dB are needed
    DecayNotReached, // dB: the measured decay reaches `available` dB below the start, `needed` dB
                     // are needed
    TooLong,         // s: the fitted time `needed` is not shorter than 1.5 times the response,
                     // `available` (1.5 times the response's length)
    BeyondResponse,  // s: the response ends `available` s after the start, `needed` s are needed
    AllEarly,        // every bit of the energy arrives before `needed` s (no clarity)
    NoneEarly,       // no energy arrives before `needed` s (no clarity)
    AboveHalfRate,   // (room bands) the band reaches half the sample rate
};
struct DecayReason {
    DecayFault fault = DecayFault::None;
    double available = 0.0;
    double needed = 0.0;
};

// The envelope of a signal from a pair of 15-tap quadrature FIR filters (an odd one and an even
// one, centred on the sample): destination[k] = |(a_k, b_k)| with samples outside the signal
// taken as 0. Writes min(source, destination) samples.
void HilbertEnvelope(std::span<const double> source, std::span<double> destination);

class TRaum {
public:
    TRaum() = default;

    // Builds the decay curve of `samples` at sample rate fs, from the envelope of the samples
    // when `useEnvelope` is set. A response of 5 samples or fewer, fs < 1 and an all-zero response
    // leave the object invalid; a failure is logged as "Creating Schroeder" and leaves it invalid.
    void Build(std::span<const double> samples, bool useEnvelope, int fs);

    bool IsValid() const { return valid_; }
    // Number of samples of the last build; -1 before the first.
    int Length() const { return length_; }
    // Noise level in dB re the peak sample (-80 when the noise is silent).
    double NoiseLevel() const { return noiseLevel_; }
    // Where the decay starts: the first sample whose square reaches 20 dB below the largest.
    int StartIndex() const { return start_; }
    // The last sample integrated: where the decay meets the noise (the last sample when it never
    // does). -1 when not valid.
    int TruncationIndex() const { return valid_ ? truncation_ : -1; }
    // The decay curve in dB re the total energy (0 dB up to the start, kNoEnergyLevel after the
    // truncation point and wherever no energy remains). Copies Length() values and returns true;
    // false (nothing copied) when not valid or when the destination is shorter.
    bool CopyCurve(std::span<double> destination) const;

    // Least-squares line y = slope * j + intercept (dB per sample, dB at sample 0) through the
    // run of `curve` that starts at the first value below upperLevel at or after the start index
    // and goes on while the values are at least lowerLevel. Usable (true) when that run ended at
    // or before highIndex and holds at least two values and the slope is not 0; otherwise slope
    // and intercept are 5.0 and the result is false. False, with nothing set, when not valid.
    bool FitDecay(std::span<const double> curve, int highIndex, double& slope, double& intercept,
                  double lowerLevel, double upperLevel) const;

    // Decay times in seconds for 60 dB: EDT from the fit over 0..-10 dB, T20 over -5..-25 dB,
    // T30 over -5..-35 dB. The noise has to lie below -20, -30 and -40 dB re the peak and at least
    // 10 dB below the lower end of the fit range (so T20 needs 35 dB and T30 45 dB between the
    // peak and the noise); the fit range has to be reached by the measured decay (before the
    // truncation point), and the time has to be positive and shorter than 1.5 times the response.
    double EDT() const;
    double T20() const;
    double T30() const;
    // Early-to-total energy fractions at 50 and 80 ms after the start (0..1).
    double D50() const;
    double D80() const;
    // Why EDT, T20, T30, D50/D80 (the same for C50/C80 when D is 0 or 1) and the centre time are
    // not determined; fault None when they are.
    DecayReason EDTReason() const;
    DecayReason T20Reason() const;
    DecayReason T30Reason() const;
    DecayReason DefinitionReason(double seconds) const;
    DecayReason ClarityReason(double seconds) const;
    DecayReason CentreTimeReason() const;
    // 10 lg(D / (1 - D)) in dB; no value unless 0 < D < 1.
    double C50() const;
    double C80() const;
    // First moment of the energy after the start, in seconds (the energy added beyond the
    // truncation point counted at its own times).
    double CentreTime() const;

private:
    double decayTime(double maxNoiseLevel, double upperLevel, double lowerLevel, double factor,
                     DecayReason* reason = nullptr) const;
    double definition(int index) const;
    double energyAt(int index) const;

    std::vector<double> curve_;
    std::vector<double> fraction_; // the curve as a fraction of the total energy
    // Work buffers kept between builds: the energies re the peak and their sums to the end.
    std::vector<double> energy_;
    std::vector<double> sums_;
    int length_ = -1;
    bool valid_ = false;
    int start_ = 0;
    int fs_ = 0;
    double noiseLevel_ = 0.0;
    int lastLevelIndex_ = -1; // the last curve value that is not kNoEnergyLevel
    int truncation_ = -1;
    // The added energy beyond the truncation point as a fraction of the total, and its mean
    // delay in samples after the first sample beyond that point.
    double tailFraction_ = 0.0;
    double tailDelay_ = 0.0;
};

} // namespace quorvel
