#pragma once

// The scale strips beside the transfer-function plot, as positions and texts: the dB scale on the
// left, the phase or group-delay scale on the right (its labels on the left scale's grid lines),
// the frequency strip below, the grid-spacing choices the value edit offers, and where the
// plot's own labels go.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

struct TransferScaleLabel {
    double y = 0.0; // pixels from the plot's top
    std::string text;
};

struct ScaleArgs {
    double lowDB = -40.0;
    double rangeDB = 20.0;
    double gridStepDB = 5.0;
    double height = 0.0; // the plot's height in pixels
    bool alignZeroDB = true;
};

// How far (dB) the first label sits above the plot's bottom: with alignment, so that the labels
// fall on multiples of the step; 0 otherwise.
double FirstLabelShiftDB(const ScaleArgs& a);
// The distance of two labels in pixels, at least 1.
double LabelPixelStep(const ScaleArgs& a);

std::vector<TransferScaleLabel> LeftScaleLabels(const ScaleArgs& a);

// Start value and span of the right scale in a phase display mode (degrees or microseconds);
// false for mode 0 and unknown modes.
bool PhaseScaleRange(std::int32_t mode, double& start, double& span);
std::string PhaseScaleText(std::int32_t mode, double value);
// Nothing for mode 0, a range or step not above 0, or no height.
std::vector<TransferScaleLabel> RightScaleLabels(std::int32_t mode, const ScaleArgs& a);

struct SpacingItem {
    std::int32_t tag = 0;
    bool visible = false;
};
// The spacing items T1..t9 for a range.
std::vector<SpacingItem> SpacingItems(std::int32_t rangeDB, bool staticGap);
// The step that follows the range: round(range / 10), at least 1.
std::int32_t AutoSpaceStep(std::int32_t rangeDB);

// The frequency-scale modes of the plot and its bottom strip: 0 ten bands, 1 fifteen bands,
// 2 thirty bands, 3 the plain frequency scale.
inline constexpr std::int32_t kFftPlainFrequencyScale = 3;

struct FrequencyLabel {
    double x = 0.0; // the label's centre, pixels from the strip's left end
    std::string text;
};
// The labels of the bottom strip over a logarithmic axis from fStart to fEnd across `width`
// pixels. The plain scale names the decade steps; a view too narrow for three of them names the
// grid's finer lines, and one too narrow for those evenly spaced steps, so that every view
// carries labels. Only labels strictly inside the view are given.
std::vector<FrequencyLabel> FrequencyScaleLabels(double fStart, double fEnd, double width,
                                                 std::int32_t bandScale);

// The labels written at the plot's top left, in their order of precedence.
enum FftLabel : std::size_t { kFftLabelTitle, kFftLabelCal, kFftLabelOverlay, kFftLabelMic };
// Where a label was written (a right edge of 0: not written); a click inside runs its action.
struct FftLabelArea {
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    // Strictly between top and bottom and left of the right edge (the left edge is not tested).
    bool Contains(std::int32_t x, std::int32_t y) const {
        return right > 0 && y > top && y < bottom && x < right;
    }
};
// The top of each present label (-1 for an absent one), `lineHeight` apart: with the plain
// scale they stack down from the top as title, calibration, overlay, microphone; with a band
// scale they stack up from the bottom as title, overlay, calibration, microphone.
std::array<std::int32_t, 4> FftLabelTops(const std::array<bool, 4>& present, bool bandScale,
                                         std::int32_t height, std::int32_t lineHeight);

} // namespace quorvel
