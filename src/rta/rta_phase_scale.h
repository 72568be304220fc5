#pragma once

// The phase scale beside the lower area of the live transfer function: nine labels, top to
// bottom at i/8 of the area's height. A phase display counts degrees in 45° steps (the scale
// turned by the phase-rotation step); a group-delay display counts ±4 divisions of its delay.

#include "traces/graph_params.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// The delay one division of a group-delay display mode stands for, in milliseconds: 0.125 to
// 8 ms for modes 3 to 9, 16 ms for 20 and 32 ms for 21; 0 for the phase modes.
double GroupDelayPerDivisionMs(std::int32_t displayMode);

// The nine labels for phase display mode `displayMode` and phase-rotation step `step`:
// 180 − (step + i)·45 followed by "°" in the phase modes; (4 − i) divisions of delay in the
// group-delay modes, as whole microseconds ("us") in mode 3, with two decimals in mode 4, as
// whole milliseconds in modes 20 and 21 and with one decimal otherwise (all "ms").
std::vector<std::string> PhaseScaleLabels(std::int32_t displayMode, std::int32_t step);

// The nine labels of the impulse view's amplitude scale, top to bottom at i/8 of a pane's height:
// i·d/4 for i = 4 down to -4, d = 1/gain the value that fills half the pane (1 for a gain that is
// not positive), with two decimals.
std::vector<std::string> AmplitudeScaleLabels(double gain);

// The header's note of the turned phase: in the transfer mode's phase display (mode 1 or 2) text
// 1062, ": " and the step in degrees; empty in every other mode and display.
std::string PhaseRotationText(std::int32_t liveMode, std::int32_t displayMode, std::int32_t step);

// The cursor's group delay as the readouts show it in a group-delay display: whole microseconds
// and the time reference it counts from.
std::string GroupDelayText(const CursorReadout& r);

} // namespace quorvel
