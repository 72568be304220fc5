/*
 * Copies the averaged impulse response out of the shared analyser data and does the arithmetic for
 * drawing and labelling it. Only CopyImpulse takes the data lock, and it lets go before scaling
 * and searching for the peak. The other functions work on the numbers they are given, with
 * blockSize / 4 as the centre of the shown half and time zero.
 */
#include "rta/rta_impulse.h"

#include "core/language_texts.h"
#include "dsp/acoustic_conversions.h"
#include "platform/number_format.h"
#include "platform/sync/mutex.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

ImpulseCopyResult CopyImpulse(LiveAnalyserData& data, std::int32_t blockSize,
                              platform::TimeoutMs wait, ImpulseCopy& out) {
    if (blockSize < 1) return ImpulseCopyResult::None;
    const auto n = static_cast<std::size_t>(blockSize / 2);
    // Sized before the wait, so the allocation stays outside the lock.
    out.samples.resize(n);
    // Once this succeeds, every way out has to release the lock.
    if (!platform::WaitForSingle(data.NeedsData(), wait).Acquired()) return ImpulseCopyResult::Busy;
    // The count rises only together with the display copy, under this lock.
    if (data.liveIRAverageCount.load() < 1) {
        data.NeedsData().Release();
        return ImpulseCopyResult::None;
    }
    // The shared buffer may be shorter than half a block; the remainder is zeroed after the
    // release.
    const std::size_t have = std::min(n, data.blockBuffer1.size());
    std::copy_n(data.blockBuffer1.begin(), have, out.samples.begin());
    data.NeedsData().Release();
    std::fill(out.samples.begin() + static_cast<std::ptrdiff_t>(have), out.samples.end(), 0.0);
    const double scale = 2.0 / blockSize;
    // Starting below zero makes an all-zero response peak at index 0; -1 remains only when there
    // are no samples.
    double largest = -1.0;
    out.peak = -1;
    for (std::size_t i = 0; i < n; ++i) {
        out.samples[i] *= scale;
        if (std::fabs(out.samples[i]) > largest) {
            largest = std::fabs(out.samples[i]);
            out.peak = static_cast<std::int32_t>(i);
        }
    }
    return ImpulseCopyResult::Copied;
}

std::int32_t ImpulseStripSpan(std::int32_t blockSize, bool splitBox, bool fullTime) {
    return splitBox || fullTime ? blockSize : blockSize / 10;
}

std::int32_t WholeWindowX(double position, std::int32_t blockSize, std::int32_t width) {
    if (blockSize < 1) return 0;
    // The window shows half a block, hence the 2: position 1024 of block 4096 in a width of 800
    // gives 400.
    return static_cast<std::int32_t>(platform::Round(position / blockSize * 2.0 * width));
}

TenthPosition CentreTenthX(double position, std::int32_t blockSize, std::int32_t width) {
    const double q4 = blockSize / 4.0;
    // A tenth of the shown half is blockSize / 20, so it reaches blockSize / 40 to each side of
    // the centre.
    const double q40 = blockSize / 40.0;
    TenthPosition t;
    if (!(q40 > 0.0)) return t;
    // The left edge is inside and the right edge outside: for a block of 4000, position 900 gives
    // x = 0 and 1100 gives side 1.
    if (position < q4 - q40) {
        t.side = -1;
    } else if (position >= q4 + q40) {
        t.side = 1;
    } else {
        t.x =
            static_cast<std::int32_t>(platform::Round(width / (2.0 * q40) * (q40 + position - q4)));
    }
    return t;
}

std::string ImpulseReadout(std::int32_t cursor, double v, std::int32_t blockSize,
                           std::int32_t sampleRate) {
    if (blockSize < 1 || sampleRate < 1) return {};
    const double q4 = blockSize / 4.0;
    // v is unscaled, so 200 / blockSize is the 2 / blockSize scale in percent: 1024 in a block of
    // 4096 reads 50% and -6.0 dB.
    std::string text = platform::FormatNumber((cursor - q4) * 1000.0 / sampleRate, 5, 3) + "ms, " +
                       platform::FormatNumber(v * 200.0 / blockSize, 3, 1) + "%, ";
    const double m = std::fabs(v) * 2.0 / blockSize;
    // Tests the raw value, not m, and keeps log10 away from zero.
    if (std::fabs(v) <= 0.00001)
        text += "-100.0 dB";
    else
        text += platform::FormatNumber(20.0 * std::log10(m), 3, 1) + "dB";
    return text;
}

std::string DelaySizeCaption(std::int32_t blockSize, std::int32_t sampleRate) {
    if (sampleRate < 1) return {};
    const double seconds = blockSize / 4.0 / sampleRate;
    // The unit follows the block size, not the duration, so it stays the same at every sample
    // rate.
    if (blockSize <= 32768) return "+/- " + platform::FormatNumber(seconds * 1000.0, 3, 1) + "ms";
    if (blockSize <= 131072) return "+/- " + platform::FormatNumber(seconds * 1000.0, 3, 0) + "ms";
    return "+/- " + platform::FormatNumber(seconds, 3, 2) + "sec";
}

ImpulseDeltaLines ImpulseDeltaReadout(std::int32_t cursor, std::int32_t marker, std::int32_t delay,
                                      std::int32_t blockSize, std::int32_t sampleRate) {
    if (blockSize < 1 || sampleRate < 1) return {};
    const double q4 = blockSize / 4.0;
    const auto ms = [&](double samples) { return samples * 1000.0 / sampleRate; };
    // The reference sample counts with the live delay, as the capture read it.
    const double reference = static_cast<double>(marker) + delay;
    // The delay stands on both sides and cancels: cursor 1072 and marker 1024 at 48000 Hz give 1
    // ms. Only the bracketed time above depends on it.
    const double between = ms(cursor + static_cast<double>(delay) - reference);
    ImpulseDeltaLines l;
    l.top = LanguageText(453) + ": " + platform::FormatNumber(ms(marker - q4), 5, 3) + "ms (" +
            platform::FormatNumber(ms(reference - q4), 5, 3) + "ms)";
    l.middle = LanguageText(824) + ": " + platform::FormatNumber(between, 5, 3) + "ms.";
    l.bottom = LanguageText(23) + " " + FormatDelayAsDistance(between);
    return l;
}

} // namespace quorvel
