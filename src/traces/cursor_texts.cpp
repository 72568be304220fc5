/*
 * Turns a cursor readout into whole microseconds and, for display, appends the label of its time
 * reference.
 */
#include "traces/cursor_texts.h"

#include "core/helpers.h"
#include "platform/number_format.h"

namespace quorvel {

std::int64_t CursorDelayMicroseconds(const CursorReadout& r) {
    const double sr = r.SampleRate;
    switch (r.TimeReference) {
    case 0:
        return platform::Round((r.Position / sr + r.Value) * 1e6);
    case 2:
        // Delay and Position are divided by the rate to become seconds: Value 0.012, Delay 480 and
        // Position 240 at 48000 give 0.012 - 0.005, so 7000.
        return platform::Round((r.Value - (r.Delay - r.Position) / sr) * 1e6);
    default:
        return platform::Round(r.Value * 1e6);
    }
}

std::string CursorDelayText(const CursorReadout& r, const std::string& label0,
                            const std::string& label1, const std::string& label2) {
    const std::string& label = r.TimeReference == 0   ? label0
                               : r.TimeReference == 2 ? label2
                                                      : label1;
    return FormatMicroseconds(CursorDelayMicroseconds(r)) + " (" + label + ")";
}

} // namespace quorvel
