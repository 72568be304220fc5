#pragma once

// The live analyser's geometry and per-mode set-up: what each live mode sets when it starts, the
// split of the graph into an upper and a lower area, the bands of the three band modes with the
// transform lines they sum and the pixels of their bars, and the cursor's start frequency.

#include "graphics/graph_axes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// What a mode start sets (a dash in the set-up table is "keep"). The mode's name is a language
// text (RtaModeName).
struct ModeSetup {
    std::int32_t mode = 0;
    std::int32_t traceSet = 0;
    std::int32_t dataType = 0;   // 0: keep
    std::int32_t markerKind = 0; // 0 none, 1 frequency, 2 time
    std::int32_t headerText = 233;
    std::int32_t layout = 0;
    std::int32_t stripScale = 2;
    const char* timeoutText = "";
    const char* exceptionText = "";
};
// The set-up of live mode 1..8; an unknown mode gives that of the transfer mode.
const ModeSetup& ModeSetupFor(std::int32_t mode);
// The mode to start at opening from the stored "Last Mode": 1..5 and 8 as stored, anything else
// (the impedance mode and the impulse view included) the transfer mode.
std::int32_t StartModeFor(std::int32_t lastMode);
bool IsBandModeNumber(std::int32_t mode);

// Where the cursor starts in the transfer mode: the geometric centre of the display range.
double CursorStartFrequency(double low, double high);

// The split of the graph (`malen` client coordinates).
struct SplitLayout {
    bool splitVisible = false;
    std::int32_t boxTop = 0;    // upper split line
    std::int32_t boxBottom = 0; // lower split line
    std::int32_t upperHeight = 0;
    std::int32_t lowerHeight = 0;
    std::int32_t coherenceHeight = 0;
};
struct ViewFlags {
    bool fullAmp = false, fullPhase = false, fullTime = false, fullTime10 = false;
};
bool SplitVisible(std::int32_t mode, const ViewFlags& view);
// fraction outside 0.1..0.9 counts as 0.5.
SplitLayout ComputeSplitLayout(std::int32_t mode, const ViewFlags& view, double fraction,
                               std::int32_t clientHeight, std::int32_t boxHeight);

// One band of a band mode.
struct RTABand {
    double centre = 0.0;
    std::string label;
    double aWeighting = 0.0, cWeighting = 0.0;
    double correction = 0.0;                 // dB
    std::int32_t lowerBin = 0, upperBin = 0; // lines of the 32768-point transform
    std::int32_t leftPixel = 0, rightPixel = 0;
};
struct BandSetup {
    std::int32_t records = 0;   // filled records
    std::int32_t bandCount = 0; // bands the cursor walks
    std::int32_t stripScale = 0;
};
BandSetup BandSetupFor(std::int32_t mode);
// The filled records of band mode 3, 4 or 5 (index 0 is record 1) with their transform lines
// at sample rate fs; corrections are the mode's "EQ Corr" values (missing ones 0).
std::vector<RTABand> BuildBands(std::int32_t mode, double fs,
                                const std::vector<double>& corrections);
// The bar pixels of bands 1 .. n-1 on the frequency axis: right := x of the upper edge
// √(f_k·f_k+1), left := x of the lower edge √(f_k-1·f_k) + 2 (band 1's lower edge mirrors its
// upper one about its centre).
void PlaceBandBars(std::vector<RTABand>& bands, const CurveAxis& axis);

// The impedance phase axis: -90..90 degrees, all a passive device's impedance can show.
inline constexpr double kImpedancePhaseHalfRange = 90.0;

// Whether a band's bar is drawn: its lower edge (left pixel minus 2) and its upper edge (right
// pixel) lie on a graph `width` wide, so that no bar is cut at an edge where the strip below has
// no label for it.
bool BandBarShown(const RTABand& band, std::int32_t width);

// A label of a side scale: its height in pixels from the top of the scale's area and its value.
struct ScaleMark {
    double y = 0.0;
    double value = 0.0;
};
// The level scale of a graph `height` high from top - range to top with grid step `step`. With
// alignToZero (setting "Immer 0db") and a top above 0 dB the labels sit on the grid lines through
// 0 dB, as the grid draws them; in ohms (the impedance mode) they count from 0. Empty unless
// range and step are positive.
std::vector<ScaleMark> LevelScaleMarks(double top, double range, std::int32_t step, double height,
                                       bool alignToZero, bool ohms);
// The level-limit marker of the FFT mode on a graph `height` high: the limit's height, or the
// bottom when the limit lies below the axis or at -100 dB and below.
double LevelLimitMarkerY(double top, double range, double limit, double height);
// The coherence-threshold handle: the height of a threshold of `percent` % on a coherence scale
// of `pixels` per unit.
std::int32_t CoherenceHandleY(std::int32_t percent, double pixels);

// The value axis of a level graph: y of a level in a pane of height h showing vmin..vmax.
struct LevelAxis {
    double vmin = -40.0, vmax = 40.0;
    double height = 0.0;
    double Y(double level) const { return height - (level - vmin) * height / (vmax - vmin); }
    double Level(double y) const { return vmin + (height - y) * (vmax - vmin) / height; }
};

// The level of one band in the band modes.
struct BandLevel {
    double mean = 0.0;     // averaged band sum
    double level = -100.0; // dB
    double peakLevel = -100.0;
};

// The band whose peak is highest among the bars drawn on a graph `width` wide (band k is
// levels[k] and bands[k - 1]); 0 when no band has energy.
std::int32_t LoudestBand(std::span<const BandLevel> levels, std::span<const RTABand> bands,
                         std::int32_t width);

} // namespace quorvel
