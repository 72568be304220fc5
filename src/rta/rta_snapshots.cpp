/*
 * Prepares data for snapshots of the analyser's views: the part of an impulse block to keep,
 * samples scaled to 16 bits, and the column order and time labels of a spectrogram picture. The
 * three functions are independent and keep no state. Nothing is drawn here; the text width comes
 * from the caller's function, so the labels suit whatever font it measures.
 */
#include "rta/rta_snapshots.h"

#include "platform/number_format.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

SampleRange ImpulseSnapshotRange(std::int32_t blockLength, std::int32_t delay,
                                 std::int32_t available) {
    SampleRange r;
    // With a block of 8192 and no delay, this gives 2248 samples from 1848, ending at half the
    // block.
    const auto n = static_cast<std::int32_t>(platform::Round(blockLength * 0.25 + 200.0));
    auto start = static_cast<std::int32_t>(platform::Round(blockLength * 0.25 - 200.0 - delay));
    // A delay longer than the pre-roll would start before the buffer.
    start = std::clamp(start, 0, std::max(0, available - 1));
    r.start = start;
    // Shortens the range at the buffer's end; an empty buffer yields start 0 and count 0.
    r.count = std::clamp(n, 0, std::max(0, available - start));
    return r;
}

std::vector<std::int16_t> WaveSamples16(std::span<const double> samples) {
    double peak = 0.0;
    for (double x : samples)
        peak = std::max(peak, std::fabs(x));
    std::vector<std::int16_t> out;
    // Silence or empty input returns no samples, which also avoids dividing by zero.
    if (!(peak > 0.0)) return out;
    out.reserve(samples.size());
    for (double x : samples)
        out.push_back(static_cast<std::int16_t>(platform::Round(x * 32766.0 / peak)));
    return out;
}

SpectrogramPicture
LayoutSpectrogramPicture(const TSpectrogram& s,
                         const std::function<int(const std::string&)>& textWidth) {
    SpectrogramPicture p;
    p.columns = s.DisplayOrder();
    const auto count = static_cast<std::int32_t>(p.columns.size());
    // One column has no time step, and the division below needs count - 1 above zero.
    if (count < 2) return p;
    const std::int32_t first = s.ColumnTime(p.columns.front());
    const std::int32_t last = s.ColumnTime(p.columns.back());
    const double msPerColumn = double(last - first) / (count - 1);
    const std::int32_t w = textWidth(std::to_string(last / 1000) + "s");
    // Each label gets one and a half times the width of the last time's text.
    const auto d = static_cast<std::int32_t>(platform::Round(1.5 * w));
    // At least one label step over the picture, and steps of whole seconds, at least one.
    const std::int32_t k = std::max(1, d < 1 ? 1 : (count - 1) / d);
    const auto interval =
        static_cast<std::int32_t>(platform::Round((count - 1) * msPerColumn / k) / 1000 * 1000);
    p.intervalMs = std::max(1000, interval);
    // Rounds the first time up to a multiple of the interval: 2500 ms with steps of 1000 starts at
    // 3000.
    std::int32_t next = (first + p.intervalMs - 1) / p.intervalMs * p.intervalMs;
    for (std::int32_t x = 0; x < count; ++x) {
        const std::int32_t t = s.ColumnTime(p.columns[static_cast<std::size_t>(x)]);
        if (t < next) continue;
        const std::string text = std::to_string(next / 1000) + "s";
        // A label whose right half would pass the picture's edge is dropped, yet its mark still
        // counts as used.
        if (x + textWidth(text) / 2 < count) p.labels.push_back({x, text});
        while (next <= t)
            next += p.intervalMs;
    }
    return p;
}

} // namespace quorvel
