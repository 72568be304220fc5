/*
 * Converts between the values an equaliser stores and those its editor shows, and orders the bands
 * for its list. Nothing here keeps state. A frequency goes through SplitFrequency into digits,
 * StepDigit wraps a single digit, and DigitsToFrequency joins them again. BuildBandList makes the
 * entries in which BandListSelection then finds the chosen band.
 */
#include "transfer/peq_editor.h"

#include "core/language_texts.h"
#include "dsp/acoustic_conversions.h"
#include "platform/number_format.h"
#include "traces/eq_trace.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quorvel {

FrequencyDigits SplitFrequency(double f) {
    // Integer arithmetic on the rounded frequency: a floating fraction of f/1000 would give a
    // units digit of 10 for values such as 120 Hz.
    std::int64_t n = std::isfinite(f) ? platform::Round(f) : 0;
    // The whole number is capped, not just its thousands: 25000 becomes 22999, so the lower digits
    // turn to 9.
    n = std::clamp<std::int64_t>(n, 0, std::int64_t{kThousandsMax} * 1000 + 999);
    FrequencyDigits d;
    d.thousands = static_cast<std::int32_t>(n / 1000);
    d.hundreds = static_cast<std::int32_t>(n / 100 % 10);
    d.tens = static_cast<std::int32_t>(n / 10 % 10);
    d.units = static_cast<std::int32_t>(n % 10);
    return d;
}

std::int32_t DigitsToFrequency(const FrequencyDigits& d) {
    return 1000 * d.thousands + 100 * d.hundreds + 10 * d.tens + d.units;
}

double ShownBandwidthFromQ(std::int32_t unit, double q, double fc) {
    switch (unit) {
    case kUnitRelative:
        return QToRelativeBandwidth(q);
    case kUnitOctaves:
        return QToBandwidth(fc, q);
    // Q itself and any unknown unit pass through unchanged, here and in QFromShownBandwidth.
    default:
        return q;
    }
}

double QFromShownBandwidth(std::int32_t unit, double shown, double fc) {
    (void)fc;
    switch (unit) {
    case kUnitRelative:
        return RelativeBandwidthToQ(shown);
    case kUnitOctaves:
        return BandwidthToQ(shown);
    default:
        return shown;
    }
}

double RoundOneDecimal(double value) {
    return platform::RoundToDecimals(value, 1);
}

std::int32_t BandwidthUnitText(std::int32_t unit) {
    static constexpr std::array<std::int32_t, 3> texts{896, 897, 898};
    // The clamp keeps the index inside the table: a negative unit takes the first text, one above
    // 2 the last.
    return texts[static_cast<std::size_t>(std::clamp(unit, 0, 2))];
}

PeqLimits EditorLimits(bool rope) {
    return rope ? PeqLimits{-18.0, 6.0, 0.51, 25.0, 335} : PeqLimits{-20.0, 20.0, 0.11, 10.0, 360};
}

DigitStep StepDigit(std::int32_t value, bool mayCarry, bool mayBorrow) {
    // The excess is dropped, not carried: 12 gives 0 just as 10 does, so a digit must move by one
    // at a time.
    if (value >= 10) return {0, mayCarry ? 1 : 0};
    if (value <= -1) return {9, mayBorrow ? -1 : 0};
    return {value, 0};
}

// The design numbers its alignments differently from the item codes: 258 is 1·256 + 2, so group 1
// becomes alignment 2. Group 0 and groups above 3 give 0.
std::int32_t CrossoverAlignment(std::int32_t code) {
    static constexpr std::array<std::int32_t, 4> byGroup{0, 2, 1, 3};
    const std::int32_t group = (code >> 8) & 0xFF;
    return group < 4 ? byGroup[static_cast<std::size_t>(group)] : 0;
}

std::int32_t CrossoverOrder(std::int32_t code) {
    return code & 0xFF;
}

int CrossoverTypeIndex(std::int32_t alignment, std::int32_t order) {
    if (alignment == 0) return 0;
    // Decodes each entry instead of composing a code: alignment 2 with order 4 matches 260 at
    // index 4.
    for (std::size_t i = 0; i < kCrossoverTypes.size(); ++i)
        if (kCrossoverTypes[i].code != 0 &&
            CrossoverAlignment(kCrossoverTypes[i].code) == alignment &&
            CrossoverOrder(kCrossoverTypes[i].code) == order)
            return static_cast<int>(i);
    return 0;
}

std::vector<int> SectionsByFrequency(const TEQTrace& trace) {
    std::vector<int> order(static_cast<std::size_t>(trace.SectionCount()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&trace](int a, int b) {
        return trace.SectionFrequency(a) < trace.SectionFrequency(b);
    });
    return order;
}

std::vector<BandListEntry> BuildBandList(const TEQTrace& trace, bool rope) {
    std::vector<BandListEntry> entries;
    // Without sections the shelves are left out too, and BandListSelection then returns -1.
    if (trace.SectionCount() < 1) return entries;
    if (!rope) {
        entries.push_back({LanguageText(1326), kBandHighShelf});
        entries.push_back({LanguageText(1327), kBandLowShelf});
    }
    for (int i : SectionsByFrequency(trace))
        entries.push_back({trace.SectionText(i), i});
    return entries;
}

// Writes to the caller's band only on the fallback to section 0; at -1 it keeps its old value.
int BandListSelection(const std::vector<BandListEntry>& entries, std::int32_t& band) {
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == band) return static_cast<int>(i);
    // A band that is gone falls back on section 0, wherever the sort put it.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == 0) {
            band = 0;
            return static_cast<int>(i);
        }
    return -1;
}

} // namespace quorvel
