#pragma once

// The live analyser's cursor and pointer arithmetic, apart from any window: where a press on the
// graph puts the frequency cursor, how the impulse cursor and the delay marker follow a new delay
// or block length, the band cursor's walk, the phase rotation steps, the level drag, the zoom
// band, the THD readout and the calibration EQ of the band modes.

#include "core/mess_info.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The cursor of the analyser (its window owns one).
struct RTACursor {
    std::int32_t step = 0;          // grid points the next paint pass moves the cursor
    std::int32_t pos = 1;           // the impulse cursor, samples of the block (B/4: zero)
    std::int32_t marker = -1;       // the delay marker, samples of the block; -1 unset
    std::int32_t band = 0;          // the band cursor of the band modes; 0 none
    std::int32_t phaseRotation = 0; // the phase display turned by 45 degrees a step, -4..4
    bool toPeak = false;            // the next pass moves the cursor to the peak
    bool delta = false;             // readouts show differences to the reference
    bool infoShown = false;         // the readout group is shown
};

// The impulse cursor stays inside the shown half of the block: 1 .. B/2 - 1.
std::int32_t ClampImpulseCursor(std::int32_t pos, std::int32_t blockLength);

// The cursor and the delay marker after the live delay went from `oldDelay` to `newDelay` and the
// block length from `oldLength` to `newLength` (both may be equal). This is the only place that
// moves them for such a change: a caller passes the old and the new length and moves nothing by
// hand, so that cursor and marker stay on the same signal sample.
void MoveCursorWithDelay(RTACursor& cursor, std::int32_t oldDelay, std::int32_t newDelay,
                         std::int32_t newLength, std::int32_t oldLength);

// The frequency under x on the graph: FreqLow·e^(x/s) on the logarithmic axis, x/s + FreqLow on
// the linear one, s the axis' pixels per unit; -1 when s is 0.
double CursorFrequencyAt(double x, double scale, double freqLow, bool logarithmic);

// The band cursor one step left (-1) or right (+1) among bands 1..count-1, wrapping; from 0 it
// starts at round(count/2).
std::int32_t StepBandCursor(std::int32_t band, std::int32_t count, int direction);

// The phase rotation one step up (+1: 3 -> -4) or down (-1: -3 -> 4).
std::int32_t RotatePhase(std::int32_t rotation, int direction);

// The level drag: the gain offset after the pointer moved from `startY` to `y` on a graph part of
// height h showing `rangeDb` (doubled in the transfer mode, whose scale runs from -range to
// +range); nothing outside 1 <= y < h or without a start.
std::optional<std::int32_t> LevelDragOffset(int startY, int y, int h, double rangeDb, bool transfer,
                                            double offsetAtPress);

// The level limit dragged to b pixels below the graph's top (height h, scale from `top` down by
// `range` dB): above -30 dB it is -30, below -99 dB it is -300 (no limit); nothing for b <= 0.
std::optional<std::int32_t> LevelLimitFromDrag(double b, double h, double top, double range);
// The coherence threshold in percent dragged to c pixels below the top of the coherence span
// (`spanHeight` pixels for a range of `coherenceRange`): 90 at the top, 0 at or below the span's
// bottom, in steps of 10; nothing for c <= 0 or no span.
std::optional<std::int32_t> CoherencePercentFromDrag(double c, double spanHeight,
                                                     double coherenceRange);
// The split fraction of a split box dropped at y of a graph h high: 0.1 .. 0.9.
double SplitFractionAt(double y, double h);

// The zoom band: the frequency at x, FreqLow·10^(x/ppd) (log axis) or x/pph + FreqLow.
double ZoomBandFrequency(double x, double pixelsPerUnit, double freqLow, bool logarithmic);
// The new range of a band dragged from x1 to x2 on a graph `width` wide: none when the band is
// 5 pixels or less, or narrower than a tenth of the width.
struct FrequencyRange {
    double low = 0.0, high = 0.0;
};
std::optional<FrequencyRange> ZoomBandRange(int x1, int x2, int width, double pixelsPerUnit,
                                            double freqLow, bool logarithmic);

// THD of a spectrum (points by rising frequency, linear magnitudes) with the fundamental at f0:
// each component is the root of the squares of the two grid points around its frequency, the
// harmonics 2..order+1 below fs/2 relative to the fundamental. In percent, 100·√(S/(S+1)) with S
// the sum of the squared ratios; `ratios` gets one entry per harmonic (-1: at or above fs/2).
struct THDResult {
    double percent = 0.0;
    double fundamental = 0.0;
    std::vector<double> ratios;
};
THDResult CalculateTHD(std::span<const TTracePoint> points, double f0, double fs, int order);

// The calibration EQ of a band mode: the first band from 990 Hz up is the reference; every band
// with a level above 0 gets 20·log10(Lref/L) dB. Refused (nothing) when no band reaches 990 Hz or
// the reference level is not above 0.
// Bands without level keep their correction (nothing in their entry).
std::optional<std::vector<std::optional<double>>>
CalibrationCorrections(std::span<const double> centres, std::span<const double> levels);

} // namespace quorvel
