#pragma once

// What the macro settings page computes: whether a macro's time window fits its FFT length and
// its signal, and the window the smoothed FFT codes take over.

#include <cstdint>

namespace quorvel {

// FFT codes of a macro: 0..5 the sizes 2k..64k, 100 the smoothed FFT, 101 the smoothed FFT from
// 0.4 ms before the impulse.
inline constexpr std::int32_t kMacroFftSmooth = 100;
inline constexpr std::int32_t kMacroFftSmoothPeak = 101;

// True with a fixed window; otherwise false when the signal's or the FFT's duration in µs is
// shorter than pre + post. The FFT length is 32768 for codes from 100, else 2048 × 2^code.
bool MacroWindowFits(bool fixedWindow, std::int32_t pre, std::int32_t post, std::int32_t fftCode,
                     std::int32_t signalLength, double sampleRate);

// The window of code 101: 400 µs before the impulse and the rest of 32768 samples after it.
struct TMacroWindowTimes {
    std::int32_t Pre = 0;
    std::int32_t Post = 0;
};
TMacroWindowTimes SmoothFftWindowTimes(double sampleRate);

} // namespace quorvel
