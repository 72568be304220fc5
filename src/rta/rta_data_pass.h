#pragma once

// The arithmetic of the live data pass: the display copy of the transfer line table with its
// validity and magnitude rules, the coherence trace's pixel runs, the band levels of the band
// modes with their averages and peaks, and the impedance from the two inputs. The window copies
// what it needs from the threads' tables under their locks and runs these on the copy, so no
// lock is held while anything is drawn.

#include "core/complex.h"
#include "core/mess_info.h"
#include "dsp/window_functions.h"
#include "graphics/graph_axes.h"
#include "live/live_analyser_data.h"
#include "rta/rta_layout.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorvel {

inline constexpr double kNoCoherence = -0.2;
inline constexpr double kMagnitudeOnlyCoherence = 1.01;
// The averaging slots the calculation thread keeps per band (its slot counter wraps there).
inline constexpr int kMaxBandSlots = 64;

// A microphone correction on the 310 lines: magnitude and phase per line and the reference
// magnitude of the correction file.
struct LineCorrection {
    std::span<const TPolar> points;
    double referenceMagnitude = 1.0;
};

struct TransferDisplay {
    // magDb holds the linear magnitude (-200 none), phase radians.
    std::array<TTransferPoint, kLiveLines> points{};
    // The newest unaveraged value of each line: linear magnitude and phase.
    std::array<std::pair<double, double>, kLiveLines> newest{};
    bool hasPhase = true;
};

// The display copy of the line table. averagingMode 1 is complex averaging with coherence, any
// other value magnitude-only averaging. A correction point that is not positive leaves its line
// uncorrected.
void BuildTransferDisplay(std::span<const TLiveTransferLine, kLiveLines> lines,
                          std::int32_t averagingMode, double fs, const LineCorrection* correction,
                          TransferDisplay& out);

// The coherence trace: runs of pixels (x, y) of the points inside (fLow, fHigh) that have a
// coherence; y = round((1 - coherence) · pixels), kept within 1 .. round(pixels).
using PixelRun = std::vector<std::pair<std::int32_t, std::int32_t>>;
std::vector<PixelRun> CoherenceRuns(std::span<const TTransferPoint> points, double fLow,
                                    double fHigh, const CurveAxis& axis, double pixels);

// The dot of a line's newest phase (radians) in a phase pane from `top`, `height` high: the
// pane spans -180..180 degrees (0..360 for phase display mode 2), the phase turned by `rotation`
// steps of 45 degrees as the curve is and brought into the pane by whole turns; a curve turned
// upside down has its phase axis turned too. None for a line without phase.
std::optional<std::int32_t> PhaseDotY(double phase, std::int32_t displayMode, double top,
                                      double height, std::int32_t rotation, bool inverted);

// The band power of a unit sine through the band step (window shape, 32768-point transform,
// squared magnitudes (2|X|/n)² summed over a band), averaged over where the sine falls between
// two lines: the power that reads as 0 dB.
double BandReferenceValue(WindowType shape);

struct BandLevelArgs {
    std::int32_t counter = 0; // slot counter of the input's line record
    bool full = false;        // its ring is full
    std::int32_t averages = 16;
    std::int32_t bandCount = 0; // bands 1 .. bandCount-1 are computed
    double reference = 1.0;
    double offsetDb = 0.0;      // band offset (and "RefDB")
    std::int32_t weighting = 0; // 0 none, 1 C, 2 A
    double noValue = -100.0;    // level of a band without energy
};
// value(slot, band) is the stored band power; the level is 10·log10(mean / reference) plus the
// offset and weights. Index k of the result is band k (index 0 unused).
// corrections/aWeighting/cWeighting by band index like the result.
std::vector<BandLevel> ComputeBandLevels(const BandLevelArgs& args,
                                         const std::function<double(int slot, int band)>& value,
                                         const std::function<double(int band, int which)>& weight);

// The impedance of one line from its averaging slots: reference A (voltage over the series
// circuit) and measurement B (over the device), Z = B / (A - B) · R averaged over the slots.
// Returns (|Z| ohms, arg Z) or (-200, -9999) when no slot contributes.
std::pair<double, double> LineImpedance(std::span<const TComplex> a, std::span<const TComplex> b,
                                        double resistance);

} // namespace quorvel
