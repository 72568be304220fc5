#pragma once

// Group delay, -dφ/dω in seconds, from the phases of neighbouring points of a curve, with each
// phase difference taken as the step of smallest magnitude (d, d + 2π or d - 2π), so a linear
// phase gives its delay back as long as neighbouring steps stay below π. Three forms: for a
// linear-frequency spectrum, for a curve of TTracePoints and, in place, for the valid points of
// a live transfer function. The routines work on the caller's data only; any thread may call
// them. Source and destination may be the same array.

#include "core/complex.h"
#include "core/mess_info.h"

#include <cstdint>
#include <span>

namespace quorvel {

// The group delay of a point that has none.
inline constexpr double kNoGroupDelay = -9999.0;

// A spectrum of bins (mag = level in dB, -200 for none; phase in radians), bin i at i·fs/n,
// into `destination` as (level, group delay) bins over the bins kStart = round(fStart·n/fs) to
// kEnd = round(fEnd·n/fs):
//   - bins 0 .. kStart-2 get the level -200 (their second value is left alone);
//   - with c0 = max(kStart, 1), bins c0-1 and c0 get the value of centre c0, bins c0+1 .. kEnd-2
//     the value of their own centre, and the bin after the last one written repeats it;
//   - the value of centre c is (level of c, (φ[c-1] - φ[c+1])/(4π·fs/n)), with φ[c+1] moved by
//     ±2π next to φ[c-1].
// Bins beyond either array are neither read nor written. False for an fs or n that is not above
// 0 ("GD Normal").
bool GroupDelayLinear(std::span<const TPolar> source, std::span<TPolar> destination, double fs,
                      double fStart, double fEnd, std::int32_t n);

// A curve into a curve of (frequency, magnitude, group delay): the leading points with negative
// magnitude (below fmax) get kNoGroupDelay; then every run of at least two consecutive points
// with positive magnitude and 0 < f < fmax gets the forward difference at its first point, the
// central one inside and the backward one at its last point. Points outside such runs are not
// written. The point that ends the curve (the first at or above fmax or not above 0) is copied,
// a frequency below fmax becoming 2·fmax. False when the first frequency is not above 0.
// `ownDelay` (seconds; CurveOwnDelay) is the delay the curve's phase carries: it is taken out of
// the phases before the differences and added back to their delays, so that a curve on a grid
// whose steps are too wide for the raw phase (a pure delay of 2.5 ms turns by more than π
// between the 375 Hz steps at the top of the smoothed grid) still gives its delay there.
bool GroupDelayTrace(std::span<const TTracePoint> source, std::span<TTracePoint> destination,
                     double fmax, double ownDelay = 0.0);

// The delay a stored curve's phase carries, in seconds: its impulse peak behind the start of the
// time window it was taken from (Delay - EvalDelay, in samples at its sample rate); 0 when the
// header knows no peak (the phase then refers to the curve's own reference).
double CurveOwnDelay(const TMessInfo& header);

// In place on points[0 .. highIndex-1] below fmax: every run of at least two consecutive points
// whose coherence exceeds the threshold of their averaging count gets its group delay in place
// of its phase (forward, central and backward differences as above, from the phases before the
// call). The count of a point is capped at 16; a point whose count is below 1 ends a run; the
// first point of a run counts 16 when its valid flag is set. Points outside runs keep their
// phase. False when the first frequency is not above 0.
bool GroupDelayBands(std::span<TTransferPoint> points, std::int32_t highIndex,
                     std::span<const double, 16> thresholds, double fmax);

} // namespace quorvel
