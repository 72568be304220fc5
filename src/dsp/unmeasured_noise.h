#pragma once

// Takes out of a sweep's impulse response the noise of the bins its stimulus was too weak to
// measure.
//
// A weighted sweep (a speech spectrum) leaves the top of its band 50 to 80 dB below its strongest
// part, under the noise of a measurement at the generator's default level: the division there
// returns the device's response plus the measurement's noise raised by as much, spread evenly
// over the whole record. The response itself stands above that noise only for a short time after
// its arrival (as long as its decay lasts), while the noise fills the record: a short-time view
// of the response separates the two where a plain division or a fixed regularisation cannot
// (the former keeps all the noise, the latter lowers the response with it).
//
// In the bins where the stimulus lies more than kWeakStimulusDb below its strongest part (a plain
// logarithmic sweep never does inside its band), the response is cut into short frames; the
// noise of each frequency is measured as its typical power over the record. From the arrival on,
// for as long as the response stands above that noise, the frames are kept; before the arrival
// and after the response has sunk into the noise, nothing of that frequency is kept. A kept
// frame is scaled by ShownLevelGain of the response's power in it (its power with the noise's
// taken out) and the noise's: the level a window around the arrival shows is then, on average,
// the response's own, neither lifted by the noise left in it nor pulled down by the taking out.
// Every other bin passes unchanged.

#include <span>

namespace quorvel {

// How far under the reference's strongest part a bin's stimulus is weak.
inline constexpr double kWeakStimulusDb = 35.0;

// The gain that makes the mean magnitude of a bin holding a response of power responsePower in
// complex normal noise of power noisePower equal to the response's own magnitude:
// √responsePower over the mean of |S + V| (a Rice distribution's). Between 0 (no response
// power) and 1 (no noise power); it lies above the power subtraction's √(R/(R+N)), which takes the
// noise's power out but leaves the magnitudes a display averages low.
double ShownLevelGain(double responsePower, double noisePower);

// response: n samples (n a power of two, at least 4 frames) of a spectral division, its arrival
// anywhere in it (the record is treated as circular). referencePower: the power of the reference's
// spectrum bins 0..n/2-1 (any common scale). sampleRate: of the response. bandLowHz, bandHighHz:
// the band the stimulus sweeps; the weak bins are looked for above its middle only. Nothing
// changes when the arguments do not fit or no bin is weak. Returns whether anything changed.
bool SuppressUnmeasuredNoise(std::span<double> response, std::span<const double> referencePower,
                             double sampleRate, double bandLowHz, double bandHighHz);

} // namespace quorvel
