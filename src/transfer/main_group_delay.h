#pragma once

// The main curve of the transfer-function display in a group-delay mode: the delays are formed
// from the phase steps between neighbouring points (each step taken the short way round, so a
// phase that wraps at ±180° gives no spike), then smoothed like the magnitude. The second value
// of every point afterwards is a delay in seconds, which the curve painters draw on the
// group-delay scale.

#include "core/complex.h"
#include "core/mess_info.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

// True for the window's group-delay modes (3..9, 20, 21).
bool IsFftGroupDelayMode(std::int32_t phaseMode);

// A linear spectrum of `count` bins (level, phase in radians; bin k at k·fs/(2·count)) into
// smoothed (level, delay) bins; the smoothing window is `fraction` (0 copies), the delays start
// at `lowFrequency`; no smoothing window reaches past `lastBin`, the top of the measured band
// (-1 for none). Returns the peak index of the smoothed level from `startBin` on (-1 none).
int MainGroupDelayLinear(std::span<const TPolar> bins, double fs, double lowFrequency, int startBin,
                         double fraction, std::vector<TPolar>& out, int lastBin = -1);

// A grid curve (frequency, magnitude, phase) into smoothed (frequency, magnitude, delay) points
// below fs/2, smoothed from `fmin` (its first valid frequency) up to `bandTop` (the top of the
// measured band, 0 for none) with `fraction`; peak and mean as SmoothTrace gives them.
// `ownDelay` is the delay (s) the curve's phase still carries (GroupDelayTrace).
void MainGroupDelayGrid(std::span<const TTracePoint> points, double fs, double fraction,
                        double fmin, std::span<TTracePoint> out, int& peakIndex, double& peakLevel,
                        double& mean, double ownDelay = 0.0, double bandTop = 0.0);

} // namespace quorvel
