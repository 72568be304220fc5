/*
 * Words the labels of the phase, group-delay and impulse amplitude scales, the header's rotation
 * note and the cursor's delay. The delay per division steers the phase scale: a positive one sets
 * the numbers and their unit, while 0 makes the scale count degrees. Nothing is kept between
 * calls.
 */
#include "rta/rta_phase_scale.h"

#include "core/language_texts.h"
#include "live/live_analyser_data.h"
#include "platform/number_format.h"
#include "traces/cursor_texts.h"

#include <cmath>

namespace quorvel {

double GroupDelayPerDivisionMs(std::int32_t displayMode) {
    const std::int32_t m = std::abs(displayMode);
    // Each mode doubles the delay of the one before: mode 4 gives 0.25 ms, mode 6 gives 0.125·2^3
    // = 1 ms.
    if (m >= 3 && m <= 9) return std::ldexp(0.125, m - 3);
    if (m == 20) return 16.0;
    if (m == 21) return 32.0;
    return 0.0;
}

std::vector<std::string> PhaseScaleLabels(std::int32_t displayMode, std::int32_t step) {
    std::vector<std::string> labels;
    const std::int32_t m = std::abs(displayMode);
    const double division = GroupDelayPerDivisionMs(m);
    for (int i = 0; i <= 8; ++i) {
        if (division <= 0.0) {
            // The degrees are not wrapped: with step 1 the labels run from 135 down to -225.
            labels.push_back(std::to_string(180 - (step + i) * 45) + "\xC2\xB0");
            continue;
        }
        // The middle label, i = 4, is zero delay; in mode 3 the top one is 4·0.125 ms, shown as
        // 500us.
        const double ms = (4 - i) * division;
        if (m == 3)
            labels.push_back(std::to_string(platform::Round(ms * 1000.0)) + "us");
        else if (m == 4)
            labels.push_back(platform::FormatNumber(ms, 2, 2) + "ms");
        else if (m == 20 || m == 21)
            labels.push_back(std::to_string(platform::Round(ms)) + "ms");
        else
            labels.push_back(platform::FormatNumber(ms, 2, 1) + "ms");
    }
    return labels;
}

std::vector<std::string> AmplitudeScaleLabels(double gain) {
    // A gain of 0.5 gives d = 2, so the labels run from 2 to -2 in steps of 0.5.
    const double d = gain > 0.0 ? 1.0 / gain : 1.0;
    std::vector<std::string> labels;
    for (int i = 4; i >= -4; --i)
        labels.push_back(platform::FormatNumber(i * d / 4.0, 3, 2));
    return labels;
}

std::string PhaseRotationText(std::int32_t liveMode, std::int32_t displayMode, std::int32_t step) {
    if (liveMode != kModeTransfer || (displayMode != 1 && displayMode != 2)) return {};
    return LanguageText(1062) + ": " + std::to_string(step * 45) + "\xC2\xB0";
}

std::string GroupDelayText(const CursorReadout& r) {
    return CursorDelayText(r, LanguageText(620), LanguageText(113), LanguageText(814));
}

} // namespace quorvel
