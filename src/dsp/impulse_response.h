#pragma once

// Impulse responses by spectral division of a response block by a reference block (the played
// signal or the reference channel): the MIR routines, and the impulse-response calculator,
// which adds level checks and windowing in front of the fast MIR routine.
//
// The quotient leaves out the Nyquist bin (and, in the fast routine, the DC bin and the bins up
// to a lowest bin) and is transformed back unscaled: the result is n times the impulse response
// without those components. Bins where the reference has no energy, or whose quotient is not a
// finite number, are 0.
//
// For a stimulus that leaves part of the spectrum empty (a sweep), CalculateMir can regularise
// the division by the reference's own power outside the band the stimulus covers: where the
// reference holds only leakage (beyond the sweep's ends) the quotient falls smoothly to 0 instead
// of amplifying the measurement's noise there. Inside the band every bin is divided plainly, so
// that a stimulus weighted down in part of its band (a speech-shaped sweep lies 40 dB and more
// below its strongest part at its top) still measures the system there. Without a band the
// regularisation holds for every bin: down to about 35 dB below the reference's strongest part
// the quotient is then the plain one to within a few hundredths of a decibel. A noise reference
// (MIR, the live analyser) is divided plainly: its band may span more than that, and its chance
// deep bins would be pulled down.
//
// The reference is rotated left by a samples before the division (R[k] = reference[(k + a) mod
// n]), which moves the impulse of the result a samples towards later times.
//
// Locks: the MIR routines hold the MIR lock for their whole run (CalculateMir takes the first
// FFT mutex inside it); the calculator holds its own lock, then the window mutex for the
// windowing, then, through the fast routine, the MIR lock. No routine raises an exception; each
// logs its failures.

#include "dsp/window_functions.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// Status codes of CalculateImpulseResponse.
inline constexpr std::int32_t kIRSuccess = 0;
inline constexpr std::int32_t kIRWindowFailed = 1;
inline constexpr std::int32_t kIRLevelTooLow = 3;  // the weaker channel's peak
inline constexpr std::int32_t kIRLevelTooHigh = 4; // the stronger channel's peak
inline constexpr std::int32_t kIRDivisionFailed = 5;

// response[0..n-1] / rotated reference[0..n-1] into output[0..n-1] through the guarded transforms
// (n a power of two, at least 2). The arrays may be the same (the reference may also be the
// output). False when the arguments do not fit ("MirCalc, Errorpos: 0"), a buffer cannot be had
// ("MirCalc Memory Error "), or a step fails ("MirCalc, Errorpos: " and the step); the output is
// written only on success. A regularised division also gives, when asked, the power of the
// reference's bins 0..n/2-1 (referencePower, resized; bin 0 on the scale of the others).
enum class MirDivision { Plain, Regularised };
// The band a regularised division divides plainly: the bins from lowHz to highHz at sampleRate
// (both ends included). An empty band (the default) leaves every bin regularised.
struct MirBand {
    double lowHz = 0.0;
    double highHz = 0.0;
    double sampleRate = 0.0;
};
bool CalculateMir(std::span<const double> response, std::span<const double> reference,
                  std::span<double> output, std::uint32_t n, std::uint32_t a,
                  MirDivision division = MirDivision::Plain, MirBand band = {},
                  std::vector<double>* referencePower = nullptr);

// The same in the packed layout with one pair transform: n = the response array's length (a
// power of two), which is overwritten with its packed spectrum. Bins 0 to lowestBin and the
// Nyquist bin are 0. The routine sleeps `pause` (the caller's "Messung"/"LazzyDel") between its
// transforms, so that other threads get the processor during a long calculation. False on a
// failure (the output is zeroed then or incomplete); arrays that do not fit and unexpected
// failures are logged as "MirCalc Fast".
bool CalculateMirFast(std::span<double> response, std::span<const double> reference,
                      std::span<double> output, std::int64_t a, std::chrono::milliseconds pause,
                      std::int32_t lowestBin);

// The impulse response of response[offset..offset+n-1] against reference[0..n-1] into
// output[0..n-1]: the peaks of both blocks are checked (the weaker below minLevel gives
// kIRLevelTooLow, the stronger above maxLevel kIRLevelTooHigh, which wins; nothing else is done
// then and the output keeps its contents), both blocks are windowed over n samples
// (WindowSignalPair; its failure gives kIRWindowFailed), and the fast MIR routine divides them
// with the rotation, removing the bins up to round(n·highPass/sampleRate) when both are
// positive (its failure gives kIRDivisionFailed). It sleeps `pause` (the caller's "LazzyDel")
// before the division. Arguments that do not fit the arrays give kIRDivisionFailed ("IR
// Calculator").
std::int32_t CalculateImpulseResponse(std::span<const double> reference,
                                      std::span<const double> response, std::span<double> output,
                                      std::int32_t n, std::int32_t rotation, std::int32_t offset,
                                      double minLevel, double maxLevel, WindowType windowType,
                                      std::chrono::milliseconds pause, double highPass,
                                      double sampleRate);

// The language text naming the source of an impulse response: 0 text 893, 1 and 2 text 894
// followed by " 1" or " 2", 3 text 364, 4 text 363, anything else text 293; at most 255
// characters.
std::string IRSourceName(std::uint32_t source);

} // namespace quorvel
