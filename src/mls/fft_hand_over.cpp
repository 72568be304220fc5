/*
 * Cuts the evaluated stretch of an impulse response out into a zero-padded FFT block for the
 * transfer-function view, and converts between size tags, sizes and their text. BuildFftHandOver
 * fills the block; the sink meant to receive it lives in FftHandOverTarget, one object shared by
 * whoever installs it and whoever calls it.
 */
#include "mls/fft_hand_over.h"

#include "dsp/window_functions.h"
#include "platform/number_format.h"
#include "traces/trace_grid.h"

#include <algorithm>

namespace quorvel {

std::int32_t FftSizeForTag(std::int32_t tag) {
    if (tag < kFftSizeTagFirst || tag > kFftSizeTagLast) return 0;
    return 1024 << tag;
}

std::int32_t FftTagForSize(std::int32_t size) {
    for (std::int32_t tag = kFftSizeTagFirst; tag <= kFftSizeTagLast; ++tag)
        if (FftSizeForTag(tag) == size) return tag;
    // 0 is not an offered tag, and FftSizeForTag(0) gives 0 again, so an unknown size never turns
    // into another one.
    return 0;
}

std::string FftHint(std::int32_t size, std::int32_t sampleRate) {
    if (size <= 0) return "FFT: ---";
    return "FFT: " + std::to_string(size / 1024) + "kByte.  " +
           platform::FormatNumber(static_cast<double>(sampleRate) / size, 15, 1) + "Hz";
}

bool BuildFftHandOver(std::span<const double> ir, std::int32_t left, std::int32_t right,
                      std::int32_t fftSize, bool roundEdge, bool smoothed, std::int32_t shape,
                      TFftHandOver& out) {
    if (fftSize <= 0 || left < 0 || right <= left) return false;
    const std::int32_t size = std::min(fftSize, kMaxHandOverFftSize);
    // Equals min(right − left, size): left 100 and right 1124 give 1023 + 1 = 1024 samples, and a
    // block of 2048 keeps 1024 zeros after them.
    const std::int32_t count = std::min(right - left - 1, size - 1) + 1;
    if (static_cast<std::size_t>(left) >= ir.size()) return false;
    // What lies past the end of the response is silence, not whatever the buffer held before.
    const std::size_t copied =
        std::min(static_cast<std::size_t>(count), ir.size() - static_cast<std::size_t>(left));
    std::vector<double> block(static_cast<std::size_t>(size), 0.0);
    std::copy_n(ir.begin() + left, copied, block.begin());
    if (roundEdge && !smoothed) {
        const std::int32_t length = std::min(right - left, size);
        ApplyWindow(std::span<double>(block.data(), static_cast<std::size_t>(length)),
                    WindowTypeFromInt(static_cast<std::uint32_t>(shape)), true, 1, length);
    }
    out.Samples = std::move(block);
    out.Start = 0;
    out.End = right - left;
    out.Smoothed = smoothed;
    return true;
}

bool SmoothedWindowHasPoints(std::int32_t length, std::int32_t sampleRate) {
    if (length <= 0 || sampleRate <= 0) return false;
    constexpr double kLowestShown = 10.0;
    const double fs = sampleRate;
    // Two samples at 48000 Hz start at 24000 Hz, already half the rate, so the loop finds no
    // point.
    const double from = std::max({fs / length, TraceGridFrequency(fs, 0), kLowestShown});
    for (std::size_t k = 0; k < kTraceGridPoints; ++k) {
        const double f = TraceGridFrequency(fs, k);
        if (f >= from && f < fs / 2.0) return true;
    }
    return false;
}

double LatchedCursorSeconds(std::int32_t latched, std::int32_t sampleRate) {
    if (latched < 0 || sampleRate <= 0) return kNoLatchedTime;
    // Positions carry an offset of 200: 5000 at 48000 Hz is 0.1 s, and positions below 200 give
    // negative times.
    return static_cast<double>(latched - 200) / sampleRate;
}

FftHandOverSink& FftHandOverTarget() {
    static FftHandOverSink sink;
    return sink;
}

} // namespace quorvel
