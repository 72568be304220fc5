#pragma once

// The program's standard logarithmic frequency grid of 310 points: 32 points per octave taken
// from bins 32..63 of FFTs of 128 to 16384 points, bins 11..63 of a 32768-point FFT for the
// lowest octaves, and a closing point at the sample rate.

#include "core/mess_info.h"

#include <array>
#include <cstddef>

namespace quorvel {

inline constexpr std::size_t kTraceGridPoints = 310;
inline constexpr std::size_t kTraceGridBytes = kTraceGridPoints * sizeof(TTracePoint); // 7440

// Frequency of grid point k (0..309) at sample rate fs; 0 for k outside the grid.
constexpr double TraceGridFrequency(double fs, std::size_t k) {
    if (k < 53) return fs * static_cast<double>(k + 11) / 32768.0;
    if (k < 309) {
        const std::size_t j = (k - 53) / 32;
        const std::size_t n = 32 + (k - 53) % 32;
        return fs * static_cast<double>(n) / static_cast<double>(16384 >> j);
    }
    return k == 309 ? fs : 0.0;
}

// The grid frequencies with magnitude and phase 0.
std::array<TTracePoint, kTraceGridPoints> TraceGrid310(double fs);

} // namespace quorvel
