#pragma once

// The arithmetic of the live impulse view: the copy of the averaged response (scaled to full
// scale), its peak, the columns of a window of it, where the cursors fall in the whole window
// and in its centre tenth, and the cursor readout.

#include "live/live_analyser_data.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// The response as shown: the first B/2 samples of the display copy times 2/B, and the index of
// the largest magnitude (the first of equal ones). Busy when "ZORNEEDSDATA" was not had, None
// when the display copy holds no finished response (cleared, or not yet averaged): the samples
// are then only sized to B/2.
struct ImpulseCopy {
    std::vector<double> samples;
    std::int32_t peak = -1;
};
enum class ImpulseCopyResult { Copied, None, Busy };
ImpulseCopyResult CopyImpulse(LiveAnalyserData& data, std::int32_t blockSize,
                              platform::TimeoutMs wait, ImpulseCopy& out);

// Where a position (samples of the shown half) falls: x in the whole window, and in the centre
// tenth (none outside it: the side it lies on is then -1 left or +1 right).
// The time span (in samples, ten times what a pane shows across) the time labels of a scale strip
// are made for: the strip under a pane of the whole window (the split box, or the bottom strip
// of the whole-window view) labels ImpulseSize/2 samples, the others the centre tenth.
std::int32_t ImpulseStripSpan(std::int32_t blockSize, bool splitBox, bool fullTime);

std::int32_t WholeWindowX(double position, std::int32_t blockSize, std::int32_t width);
struct TenthPosition {
    std::optional<std::int32_t> x;
    int side = 0;
};
TenthPosition CentreTenthX(double position, std::int32_t blockSize, std::int32_t width);

// The readout of the cursor on raw sample value v: time from the window's centre in ms, percent
// of full scale and level ("-100.0 dB" for a sample of magnitude 0.00001 or less).
std::string ImpulseReadout(std::int32_t cursor, double v, std::int32_t blockSize,
                           std::int32_t sampleRate);

// The caption of a delay size (block length) in the menu: "+/- " and a quarter of the block in
// time at fs, in ms with 1 decimal up to 32k, whole ms for 64k and 128k, seconds above.
std::string DelaySizeCaption(std::int32_t blockSize, std::int32_t sampleRate);

// The delta readout of the header's left column while the delta cursor is on: the marker's time
// from the window's centre (and, in brackets, counted with the live delay), the time from the
// marker to the cursor, and the distance sound travels in that time. Positions in samples of the
// shown half; the marker is the cursor position stored when the delta readout was switched on.
struct ImpulseDeltaLines {
    std::string top, middle, bottom;
};
ImpulseDeltaLines ImpulseDeltaReadout(std::int32_t cursor, std::int32_t marker, std::int32_t delay,
                                      std::int32_t blockSize, std::int32_t sampleRate);

} // namespace quorvel
