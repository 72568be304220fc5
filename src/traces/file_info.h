#pragma once

// The information lines of a measurement header: what the data are and which file holds them,
// the curve's name, when and how it was measured, delay, sample rate and resolution, smoothing,
// calibration, microphone correction and weight. The file-open dialog, the information dialog
// shown before a save and the information panels of the measurement windows show them. All
// texts come from the language table.
//
// StateInfoEditor is what the information dialog does with a header; the dialog shows it.

#include "core/mess_info.h"

#include <string>
#include <vector>

namespace quorvel {

// The text, or text 540 when it is empty.
std::string InfoNameText(const std::string& text);
// The name of the data type (526 time signal, 527 spectrum, 528 smoothed curve, 529
// calibration, 734, 925, 340, 992, 1345 for types 6..10); empty for other types.
std::string InfoTypeName(const TMessInfo& header);
// The curve's name, or text 546.
std::string InfoTitleLine(const TMessInfo& header);
// How and when the curve was measured.
std::string InfoDateModeLine(const TMessInfo& header);
// The data type with the size in kB (types 0, 1, 2, 10) and the edge-window note.
std::string InfoTypeLine(const TMessInfo& header);
std::string InfoSmoothingLine(const TMessInfo& header);
std::string InfoSampleRateLine(const TMessInfo& header);
std::string InfoCalLine(const TMessInfo& header);
std::string InfoMicLine(const TMessInfo& header);
// The delay in ms and as a distance, and the polarity; "---" for a curve without delay or
// sample rate.
std::string InfoDelayLine(const TMessInfo& header);
std::string InfoEdgeLine(const TMessInfo& header);

// All lines of a header; none for an empty curve (data type below 0).
void DescribeMeasurementFile(std::vector<std::string>& lines, const TMessInfo& header);

// The information dialog's work on a header: it shows the lines of a copy, lets the user edit
// the name and, for a curve that has a weight (above 0, not a merged curve), the weight; OK
// writes them into the caller's header, cancel leaves it alone.
class StateInfoEditor {
public:
    // Prepares the dialog for `header`, which OK will update (it must outlive the editor).
    void ShowFileInfo(TMessInfo& header, const std::string& caption);

    const std::string& Caption() const { return caption_; }
    const std::vector<std::string>& Lines() const { return lines_; }
    std::string Name() const { return target_ ? target_->Name.Get() : std::string(); }
    // Whether the weight button is shown, and its state 1..3 (the header's weight).
    bool WeightVisible() const { return weightVisible_; }
    int WeightState() const { return weightState_; }

    // The weight button was pressed into `state` (1..3): the lines show it.
    void SetWeightState(int state);
    // OK with the edited name (cut to 255 characters). The weight is written only when the
    // weight button was shown.
    void Accept(const std::string& name);

private:
    TMessInfo* target_ = nullptr;
    TMessInfo copy_;
    std::string caption_ = "Information";
    std::vector<std::string> lines_;
    bool weightVisible_ = false;
    int weightState_ = 0;
};

} // namespace quorvel
