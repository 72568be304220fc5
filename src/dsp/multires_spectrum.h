#pragma once

// Multi-resolution spectra on the program's logarithmic grid TraceGrid310: instead of one long
// transform, nine transforms of 128, 256, ..., 32768 samples run on the start of the block and
// each contributes bins 32 to 63 (bins 11 to 63 for the largest), so that every octave gets 32
// points with a resolution proportional to frequency.
//
// Grid (fs = sample rate; frequency of a point = fs·n/c):
//   point 309          fs, both values 0
//   points 308..277    c = 128,   bins 63 down to 32
//   points 276..245    c = 256,   bins 63 down to 32
//   ...                each further size 32 points lower
//   points 84..53      c = 16384, bins 63 down to 32
//   points 52..0       c = 32768, bins 63 down to 11
// Each size uses the first c samples of the input; a shorter input counts as followed by zeros.
//
// MultiResolutionSpectrum writes TTracePoints (frequency, magnitude, phase in radians); the two
// complex builders write (frequency, real part, imaginary part) into the same 24-byte points,
// i.e. mag holds the real and phase the imaginary part.
//
// Weighting modes of the complex builders:
//   2  both parts times √(c/4096) (1/(4√2) at 128 ... 2√2 at 32768);
//   1  both parts times a table of 3/32 dB steps: bin n gets 10^(3·(n - 2)/640) in the pair
//      builder and 10^(3·(n - 11)/640) in the single builder;
//   other values: no weighting.

#include "core/mess_info.h"
#include "dsp/window_functions.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

inline constexpr std::size_t kTraceGrid310Points = 310;
inline constexpr std::size_t kTraceGrid343Points = 343;
// Samples of input the full grid uses.
inline constexpr std::size_t kMultiResolutionBlock = 32768;

// One channel as (frequency, magnitude, phase). The block of each size is windowed with
// WindowSignal over windowLength samples (at most c; zeros after it). With levelFlag each size's
// magnitudes are multiplied by c/4096, so that all sizes carry the factor 5.9/4096 of the 4096
// transform. Output holds at least 310 points. Failures are logged as "Smooth FFT FC 90"; the
// points not yet written keep their values.
void MultiResolutionSpectrum(std::span<const double> input, std::span<TTracePoint> output,
                             std::uint32_t fs, WindowType type, bool levelFlag,
                             std::uint32_t windowLength, bool halfWindow);

// MultiResolutionSpectrum of a response measured only up to bandTopHz (the top of the band a
// sweep covered). The short transforms' kernels are wide (375 Hz at 128 samples and 48 kHz): at
// the points just below the top they reach past it, where the response holds nothing measured,
// and the curve droops towards the top. Here no kernel takes in what lies above the top: the
// points up to it are those of the input cut at the top (its spectrum above it set to 0), each
// divided by what the same cut makes of an impulse at the input's largest sample, so that a
// response flat up to the top reads flat up to it. The points above the top are those of
// MultiResolutionSpectrum. bandTopHz not between 0 and fs/2 gives MultiResolutionSpectrum.
void MultiResolutionSpectrumInBand(std::span<const double> input, std::span<TTracePoint> output,
                                   std::uint32_t fs, WindowType type, bool levelFlag,
                                   std::uint32_t windowLength, bool halfWindow, double bandTopHz);

// Two channels as (frequency, re, im), through the pair wrappers (the extended pair for the
// sizes 128 and 256 when `extended` is set), each block windowed over its whole length. The
// short mode computes only the sizes 128 and 256 (points 309 to 245) and leaves the points below
// as they are. Holds the first FFT mutex while it runs (waiting up to 1000 ms for it, and going
// on without it after that). A size whose transform fails gets zero values. Failures are logged
// as "Smooth FFT Errror $0045"; the points not yet written keep their values.
void MultiResolutionSpectrumPair(std::span<const double> input1, std::span<const double> input2,
                                 std::span<TTracePoint> output1, std::span<TTracePoint> output2,
                                 std::uint32_t fs, WindowType type, bool shortMode, bool halfWindow,
                                 std::int32_t weightingMode, bool extended);

// One channel as (frequency, re, im) through FftWindowedBins. The short mode stops after the
// 2048 size (points 309 to 149). With `fine` the grid has 343 entries: entry 342 holds fs, the
// 128 size is skipped, the 256 size gives bins 127 down to 32 (entries 341 to 246) and the other
// sizes follow as above down to entry 1. Locking and failures as the pair builder.
void MultiResolutionComplexSpectrum(std::span<const double> input, std::span<TTracePoint> output,
                                    std::uint32_t fs, WindowType type, bool halfWindow,
                                    std::int32_t weightingMode, bool shortMode, bool fine);

} // namespace quorvel
