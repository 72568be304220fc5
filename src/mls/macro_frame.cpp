/*
 * Compares a macro's time window with the durations of its signal and its FFT, and works out the
 * window that fills the smoothed FFT.
 */
#include "mls/macro_frame.h"

#include "platform/number_format.h"

#include <cmath>

namespace quorvel {

bool MacroWindowFits(bool fixedWindow, std::int32_t pre, std::int32_t post, std::int32_t fftCode,
                     std::int32_t signalLength, double sampleRate) {
    if (fixedWindow) return true;
    // Without a usable rate or a known code there is nothing to compare, so the window passes.
    if (!(sampleRate > 0) || fftCode < 0 || (fftCode > 5 && fftCode < kMacroFftSmooth)) return true;
    const double fftLength = fftCode >= kMacroFftSmooth ? 32768.0 : 2048.0 * (1 << fftCode);
    // Widened before adding, as pre + post could overflow 32 bits.
    const std::int64_t need = static_cast<std::int64_t>(pre) + post;
    const auto us = [sampleRate](double samples) {
        return platform::Round(samples / sampleRate * 1e6);
    };
    return us(signalLength) >= need && us(fftLength) >= need;
}

TMacroWindowTimes SmoothFftWindowTimes(double sampleRate) {
    TMacroWindowTimes t;
    t.Pre = 400;
    // At 48 kHz, 682666.67 - 400 gives 682267.
    t.Post = sampleRate > 0
                 ? static_cast<std::int32_t>(platform::Round(32768.0 / sampleRate * 1e6 - 400.0))
                 : 0;
    return t;
}

} // namespace quorvel
