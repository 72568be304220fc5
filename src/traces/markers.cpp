/*
 * Formats the values of axis markers, computes the pixel columns they belong at and builds the
 * texts about the sum trace. An empty text or optional from a marker function means there is
 * nothing to draw. The sum texts read the record behind MemTraceTexts, whose references are null
 * until it is filled, and they can switch the sum mode off.
 */
#include "traces/markers.h"

#include "core/language_texts.h"
#include "platform/number_format.h"
#include "traces/mem_trace.h"

#include <cmath>

namespace quorvel {

std::string TFQMarker::GetValueText() const {
    const double f = frequency_;
    // The negated test turns away NaN as well as the -1 of a cleared marker.
    if (!(f > 0)) return {};
    if (f < 1000.0) return std::to_string(platform::Round(f));
    if (f >= 10000.0) return platform::FormatNumber(f / 1000.0, 3, 1) + "k";
    return platform::FormatNumber(f / 1000.0, 3, 2) + "k";
}

std::string TFQMarker::GetLabel() const {
    const std::string value = GetValueText();
    return value.empty() ? value : ": " + value + "Hz";
}

// On an axis of 20 to 20000 Hz with 600 pixels, 200 Hz lies at ln 10 / ln 1000 of the width,
// column 200. The range tests come first because they keep both logarithms defined and the divisor
// above 0.
std::optional<std::int32_t> FrequencyMarkerColumn(double f, double lowest, double highest,
                                                  std::int32_t width) {
    if (!(lowest > 0) || !(highest > lowest) || !(f > lowest && f < highest)) return std::nullopt;
    return static_cast<std::int32_t>(
        platform::Round(std::log(f / lowest) * width / std::log(highest / lowest)));
}

std::string TTimeMarker::GetValueText() const {
    if (!valid_) return {};
    const double t = time_;
    // The size picks the format while the sign stays in the number: -1500 gives "-1.50".
    const double a = std::abs(t);
    if (a < 100.0) return platform::FormatNumber(t, 3, 1);
    if (a < 1000.0) return platform::FormatNumber(t, 3, 0);
    return platform::FormatNumber(t / 1000.0, 15, 2);
}

// The limit of 1000 must match the one in GetValueText, which changes to seconds there: 1500 gives
// ": 1.50s".
std::string TTimeMarker::GetLabel() const {
    if (!valid_) return {};
    return ": " + GetValueText() + (std::abs(time_) >= 1000.0 ? "s" : "ms");
}

std::optional<std::int32_t> TimeMarkerColumn(double ms, double lowest, double highest,
                                             std::int32_t left, std::int32_t right) {
    if (!(highest != lowest) || !std::isfinite(ms)) return std::nullopt;
    const double x = (ms - lowest) * (right - left) / (highest - lowest);
    // Bounds x before the cast to a 32-bit integer. A time outside the plot still gets a column,
    // and TimeMarkerLineVisible tells whether it is drawn.
    if (!std::isfinite(x) || std::abs(x) > 1e7) return std::nullopt;
    return left + static_cast<std::int32_t>(platform::Round(x));
}

MemTraceTextRefs& MemTraceTexts() {
    static MemTraceTextRefs refs;
    return refs;
}

namespace {
// Reads the variable on each call, so a replaced sum trace is followed.
TMemTrace* sumTrace(const MemTraceTextRefs& refs) {
    return refs.maxLiveTraceRef ? *refs.maxLiveTraceRef : nullptr;
}
} // namespace

// Besides building the text, this switches the sum mode off when no selected trace gives a name.
std::string MemTraceHintText(const MemTraceTextRefs& refs) {
    std::string text;
    if (refs.sumSelection)
        for (std::size_t i = 0; i < 8; ++i) {
            if (!(*refs.sumSelection)[i] || refs.quickTraces[i] == nullptr) continue;
            const std::string name = refs.quickTraces[i]->GetDisplayName(false);
            text = text.empty() ? name : text + "\r" + name;
        }
    TMemTrace* sum = sumTrace(refs);
    if (sum == nullptr) return LanguageText(972);
    if (text.empty()) {
        sum->SetSumMode(kSumOff);
        return LanguageText(972);
    }
    if (sum->GetSumMode() == kSumComplex) return LanguageText(1061) + "\r" + text;
    if (sum->GetSumMode() == kSumAverage) return LanguageText(1060) + "\r" + text;
    return text;
}

// Goes by the selection flags alone, whereas MemTraceHintText also needs a trace behind the flag.
// With no flag set it switches the sum mode off too.
std::string MemTraceStateText(const MemTraceTextRefs& refs) {
    bool any = false;
    if (refs.sumSelection)
        for (bool selected : *refs.sumSelection)
            any = any || selected;
    TMemTrace* sum = sumTrace(refs);
    if (sum == nullptr) return LanguageText(972);
    if (!any) {
        sum->SetSumMode(kSumOff);
        return LanguageText(972);
    }
    if (sum->GetSumMode() == kSumComplex) return LanguageText(1061);
    if (sum->GetSumMode() == kSumAverage) return LanguageText(1060);
    return {};
}

} // namespace quorvel
