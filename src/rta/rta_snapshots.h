#pragma once

// What the live analyser's snapshots and pictures take: the samples of the impulse snapshot, the
// 16-bit samples of the impulse WAV, and the columns and time labels of the spectrogram picture.

#include "rta/rta_spectra.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

// The impulse snapshot: N = round(B/4 + 200) samples from round(B/4 - 200 - d) of the block
// buffer (the pre-roll of 200 samples before the live delay d). The start is kept inside the
// `available` samples of the buffer, and the count to what lies there.
struct SampleRange {
    std::int32_t start = 0;
    std::int32_t count = 0;
};
SampleRange ImpulseSnapshotRange(std::int32_t blockLength, std::int32_t delay,
                                 std::int32_t available);

// The samples of a WAV of the response: round(x·32766/p) with p the largest magnitude; empty
// when p is 0 (nothing is written then).
std::vector<std::int16_t> WaveSamples16(std::span<const double> samples);

// The spectrogram picture: the ring's columns from oldest to newest (newest included), and the
// whole-second time labels with the pixel column they stand at.
struct SpectrogramLabel {
    std::int32_t x = 0;
    std::string text;
};
struct SpectrogramPicture {
    std::vector<int> columns;
    std::vector<SpectrogramLabel> labels;
    std::int32_t intervalMs = 0;
};
// `textWidth` measures a label in pixels. The label interval is a whole number of seconds, at
// least one, chosen so that labels stand at least 1.5 label widths apart.
SpectrogramPicture
LayoutSpectrogramPicture(const TSpectrogram& s,
                         const std::function<int(const std::string&)>& textWidth);

} // namespace quorvel
