#pragma once

// The arithmetic of every frequency graph: frequency to x on the logarithmic and linear axes,
// value to y, the grid-line and label sets, the value modes' second scales and labels, phase
// wrapping, and the shared grid state that the grid painters leave for the spectrum painters.
// Nothing here draws; the painters in ui/ draw what these functions compute.
//
// Pixel positions are rounded to the nearest integer, halves to even. A position that does not
// fit a 32-bit integer throws std::range_error (the painters end their drawing on it).

#include "platform/sync/mutex.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// ----- shared state of the graph drawing (UI thread)

// ln(fStart) of the grid painted last; written only for fStart > 0.
double& GridLnStart();
// The sample rate handed to the grid painter last.
std::int32_t& GridSampleRate();
// Height of the divider between the upper and the lower part of a split display; the live
// analyser sets it when it is created.
std::int32_t& DisplayDividerHeight();
// The display font's family name (set by the main window at start).
std::string& DisplayFontName();
// The "PaintLog" mutex the curve painters hold while they draw.
platform::Mutex& PaintLogMutex();
// How long the curve painters wait for it: a frame's time. A painter that cannot have it so soon
// logs its tag and leaves the curve out of this frame rather than freeze the window.
inline constexpr std::uint32_t kPaintLogTimeoutMs = 40;

// ----- rounding and axes

// Nearest integer, halves to even; beyond the 32-bit range: std::range_error.
std::int32_t RoundPixel(double value);

// Pixels per unit of ln f: width / ln(fEnd / fStart); 0 unless 0 < fStart < fEnd.
double LogFrequencyScale(double width, double fStart, double fEnd);
// Pixels per hertz: width / (fEnd - fStart); 0 unless fStart < fEnd.
double LinearFrequencyScale(double width, double fStart, double fEnd);
// x on a logarithmic axis: round((ln f - lnStart) * s).
std::int32_t LogAxisX(double f, double lnStart, double s);
// x on a linear axis: round((f - f0) * s).
std::int32_t LinearAxisX(double f, double f0, double s);

// The curve painters' own frequency axis (they do not read the grid state): the left edge is
// fStart, or 1 Hz when fStart is below 1; the scale is 0 when the range is empty.
struct CurveAxis {
    bool logarithmic = true;
    double f1 = 1.0;
    double lnF1 = 0.0;
    double scale = 0.0;

    CurveAxis(bool logarithmic, double fStart, double fEnd, double width);
    std::int32_t X(double f) const;
};

// A value axis of a part of height h from vmin (bottom) to vmax (top): k = h / (vmax - vmin).
// Only meaningful when vmax > vmin (ValueRangeValid).
constexpr bool ValueRangeValid(double vmin, double vmax) {
    return vmax - vmin > 0.0;
}
std::int32_t ValueAxisY(double v, double base, double vmin, double k);

// ----- value modes

// |mode| in 3..9, 20, 21.
bool IsGroupDelayValueMode(int valueMode);
// The live analyser's full-size phase view: the phase alone, -180..180 over the whole graph.
inline constexpr int kFullPhaseValueMode = 11;
// |mode| 1, 2 or 11.
bool IsPhaseValueMode(int valueMode);
// A label of a phase axis: its relative height from the top (0..1) and its text.
struct AxisLabel {
    double p;
    std::string text;
};
// The labels of a phase axis of half range 180 (180° down to -180°, every 45°) or 90 (the
// impedance phase, 90° down to -90°, every 45°).
std::vector<AxisLabel> PhaseAxisLabels(double halfRangeDegrees);
// The divisor of the second scale of a value mode (by |mode|); 1.0 where the mode has none.
double SecondScaleDivisor(int valueMode);
// Half range of the second quantity drawn by the curve painters: 180 (degrees) for the phase
// modes, the delay half range in seconds for the group-delay modes, 0 for the others.
double SecondQuantityHalfRange(int valueMode);
// The right-hand label of a positive value mode at relative height p, or "" when it has none.
std::string RightHandValueLabel(int valueMode, double p);
// The left-hand value label: " " and the value with thousands separators, no decimals.
std::string LeftValueLabel(double value);

// Brings degrees into [lo, lo + 360] with as many 360-degree steps as needed.
double WrapDegrees(double degrees, double lo);

// ----- value grid

struct ValueGrid {
    double offset = 0.0; // value offset of the lines when aligned to zero
    double step = 2.0;
    double k = 0.0;       // pixels per value unit
    double spacing = 0.0; // pixels between two lines
    // y positions of lines i = 0, 1, ... measured from `base`.
    std::vector<std::int32_t> lines;
    std::vector<double> values; // the value of each line
};
// A step below 1 becomes 2.
std::int32_t EffectiveGridStep(std::int32_t step);
// Offset: round(vmin) mod round(step) (sign of the dividend) when aligned, vmin < 0 < vmax.
double ValueGridOffset(double vmin, double vmax, std::int32_t step, bool alignToZero);
// Lines for i = 0, 1, ... while i * step - offset < vmax - vmin, y = round(base - i * d +
// offset * k) with k = partHeight / (vmax - vmin). Empty when the range is not valid.
ValueGrid MakeValueGrid(double base, double partHeight, double vmin, double vmax, std::int32_t step,
                        double offset);

// ----- frequency grid

struct GridLineSpec {
    double frequency;
    bool major;
};
// The decade line sets: standard (s < 300) or dense.
std::span<const GridLineSpec> DecadeGridLines(double frequencyScale);
// Band grid frequencies of band modes 0 (octave), 1 (two-thirds), other (third octave): band
// centres n = 1..count with centreLines, else lower band edges sqrt(c(n-1) c(n)).
std::vector<double> BandGridFrequencies(std::int32_t bandMode, bool centreLines);
// The step of a linear axis: 2000 Hz halved (integer division) while (fEnd - fStart) / step < 8,
// stopping at 1; `halvings` receives the number of halvings.
std::int32_t LinearGridStep(double fStart, double fEnd, std::int32_t* halvings = nullptr);
// Multiples of the step strictly between fStart and fEnd.
std::vector<double> LinearGridFrequencies(double fStart, double fEnd);

// ----- pink-noise slope lines

struct PinkSlopeLine {
    std::int32_t x0, y0, x1, y1;
};
// The slope lines of the pink grid around the value-grid lines (step 5's d, offset and k).
std::vector<PinkSlopeLine> PinkSlopeLines(double width, double height, double fStart, double fEnd,
                                          double d, double offset, double k);

// ----- scale strips

struct ScaleLabel {
    std::string_view text;
    double frequency;
};
// The frequency labels of a view type and band mode (empty when the strip shows none).
std::span<const ScaleLabel> ScaleStripLabels(std::int32_t viewType, std::int32_t bandMode,
                                             bool type8Flag);
// True for view type 6 (time labels).
constexpr bool IsTimeStrip(std::int32_t viewType) {
    return viewType == 6;
}
struct StripText {
    std::string text;
    double x; // position of the label's centre
};
// Time labels of type 6: eleven labels across the width, none without a sample rate.
std::vector<StripText> TimeStripLabels(double width, std::int32_t timeSpan,
                                       std::int32_t sampleRate);
// Frequency labels placed on the strip (left edge `left`); nothing unless fStart > 0 and, on a
// logarithmic axis, fStart < fEnd.
std::vector<StripText> FrequencyStripLabels(double left, double width, std::int32_t viewType,
                                            std::int32_t bandMode, bool type8Flag, double fStart,
                                            double fEnd, std::int32_t axisType);

} // namespace quorvel
