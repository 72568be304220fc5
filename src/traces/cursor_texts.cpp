#include "traces/cursor_texts.h"

#include "core/helpers.h"
#include "platform/number_format.h"

namespace quorvel {

std::string CursorDelayText(const CursorReadout& r, const std::string& label0,
                            const std::string& label1, const std::string& label2) {
    const double sr = r.SampleRate;
    switch (r.TimeReference) {
    case 0:
        return FormatMicroseconds(platform::Round((r.Position / sr + r.Value) * 1e6)) + " (" +
               label0 + ")";
    case 2:
        return FormatMicroseconds(platform::Round((r.Value - (r.Delay - r.Position) / sr) * 1e6)) +
               " (" + label2 + ")";
    default:
        return FormatMicroseconds(platform::Round(r.Value * 1e6)) + " (" + label1 + ")";
    }
}

} // namespace quorvel
