#pragma once

// The scale strips beside the transfer-function plot, as positions and texts: the dB scale on the
// left, the phase or group-delay scale on the right (its labels on the left scale's grid lines),
// and the grid-spacing choices the value edit offers.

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

} // namespace quorvel
