/*
 * Computes where the scale labels around the plot go and what they say. The left and right scales
 * both run through labelsUpwards, which fixes the pixel positions from the dB grid and asks a
 * callback for each text, so their labels share the same heights. The frequency strip works
 * separately, trying finer sets of lines until enough labels fall inside the view. Nothing is kept
 * between calls.
 */
#include "transfer/fft_scales.h"

#include "graphics/graph_axes.h"
#include "platform/number_format.h"
#include "traces/graph_params.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel {

namespace {

struct PhaseRange {
    std::int32_t mode;
    double start;
    double span;
};
// Apart from mode 2, each range is symmetric about 0, with a span of −2 · start, so 0 lies at
// mid-height. Modes 10 to 19 have no entry and are refused by PhaseScaleRange.
constexpr std::array<PhaseRange, 11> kPhaseRanges{{{1, -180.0, 360.0},
                                                   {2, 0.0, 360.0},
                                                   {3, -500.0, 1000.0},
                                                   {4, -1000.0, 2000.0},
                                                   {5, -2000.0, 4000.0},
                                                   {6, -4000.0, 8000.0},
                                                   {7, -8000.0, 16000.0},
                                                   {8, -16000.0, 32000.0},
                                                   {9, -32000.0, 64000.0},
                                                   {20, -64000.0, 128000.0},
                                                   {21, -128000.0, 256000.0}}};

// Guards the divisions by rangeDB in labelsUpwards; a NaN fails these comparisons too.
bool usable(const ScaleArgs& a) {
    return a.rangeDB > 0.0 && a.gridStepDB > 0.0 && a.height > 0.0;
}

// Labels upwards from the bottom edge, moved up by the alignment shift, while on the plot.
template <class Text>
std::vector<TransferScaleLabel> labelsUpwards(const ScaleArgs& a, Text text) {
    std::vector<TransferScaleLabel> labels;
    if (!usable(a)) return labels;
    const double shift = FirstLabelShiftDB(a);
    const double step = LabelPixelStep(a);
    // Example with lowDB −42, range 60, step 5 and height 600: the shift is 2 dB, so the first
    // label sits at 600 − 20 = 580 and the following ones 50 pixels apart.
    const double first = a.height - shift * a.height / a.rangeDB;
    for (int k = 0;; ++k) {
        // Each position is computed from k rather than by repeated subtraction, so rounding errors
        // do not add up. A label exactly on the top edge (y = 0) is kept.
        const double y = first - k * step;
        if (y < 0.0 || labels.size() > 10000) break;
        labels.push_back({y, text(k, shift)});
    }
    return labels;
}

} // namespace

double FirstLabelShiftDB(const ScaleArgs& a) {
    // Alignment applies only when 0 dB lies strictly inside the range; otherwise the labels start
    // at the bottom edge.
    if (!a.alignZeroDB || !(a.lowDB < 0.0 && 0.0 < a.lowDB + a.rangeDB) || a.gridStepDB <= 0.0)
        return 0.0;
    // The first value lowDB + k·step that is not negative.
    const double k = std::ceil(-a.lowDB / a.gridStepDB);
    double s = a.lowDB + k * a.gridStepDB;
    // For lowDB −42 and step 5, k is 9 and the value reached is 3 dB, so the shift is 5 − 3 = 2
    // and the first label reads −40.
    s = a.gridStepDB - s;
    // A shift of one full step means lowDB is already a multiple of it, as with −40 and 5.
    // Returning 0 keeps the label on the bottom edge.
    return s == a.gridStepDB ? 0.0 : s;
}

double LabelPixelStep(const ScaleArgs& a) {
    if (a.rangeDB <= 0.0) return 1.0;
    return std::max(1.0, a.height * a.gridStepDB / a.rangeDB);
}

std::vector<TransferScaleLabel> LeftScaleLabels(const ScaleArgs& a) {
    return labelsUpwards(a, [&a](int k, double shift) {
        return std::to_string(platform::Round(a.lowDB + shift + k * a.gridStepDB)) + "dB";
    });
}

bool PhaseScaleRange(std::int32_t mode, double& start, double& span) {
    // start and span are written only on a match; for an unknown mode they keep the caller's
    // values.
    for (const PhaseRange& r : kPhaseRanges)
        if (r.mode == mode) {
            start = r.start;
            span = r.span;
            return true;
        }
    return false;
}

std::string PhaseScaleText(std::int32_t mode, double value) {
    if (!IsGroupDelayMode(mode)) return std::to_string(platform::Round(value)) + "°";
    // The size picks the unit while the sign stays in the text: 1500 gives "1.50ms", −500 gives
    // "-500us" and 12000 gives "12ms".
    const double m = std::fabs(value);
    if (m < 1000.0) return std::to_string(platform::Round(value)) + "us";
    if (m < 10000.0) return platform::FormatFixed(value / 1000.0, 15, 2) + "ms";
    return std::to_string(platform::Round(value / 1000.0)) + "ms";
}

std::vector<TransferScaleLabel> RightScaleLabels(std::int32_t mode, const ScaleArgs& a) {
    double start = 0.0;
    double span = 0.0;
    if (!PhaseScaleRange(mode, start, span)) return {};
    // Converts one dB grid step into the right scale's unit. In mode 1 with range 60 and step 5 it
    // is 360 · 5 / 60 = 30 degrees, and a shift of 2 dB makes the first label −180 + 12 = −168°.
    const double labelStep = span * a.gridStepDB / a.rangeDB;
    return labelsUpwards(a, [&](int k, double shift) {
        return PhaseScaleText(mode, start + shift * labelStep / a.gridStepDB + k * labelStep);
    });
}

std::vector<SpacingItem> SpacingItems(std::int32_t rangeDB, bool staticGap) {
    std::vector<SpacingItem> items;
    if (staticGap) {
        constexpr std::array<std::int32_t, 9> tags{1, 2, 3, 5, 6, 10, 12, 18, 20};
        // Each limit is twice its tag, so a fixed step is offered only when more than two of them
        // fit in the range.
        constexpr std::array<std::int32_t, 9> above{2, 4, 6, 10, 12, 20, 24, 36, 40};
        for (std::size_t i = 0; i < tags.size(); ++i)
            items.push_back({tags[i], rangeDB > above[i]});
        return items;
    }
    constexpr std::array<double, 7> divisors{15, 10, 7, 5, 4, 3, 2};
    std::int32_t before = 0;
    for (std::size_t i = 0; i < divisors.size(); ++i) {
        const auto tag = static_cast<std::int32_t>(platform::Round(rangeDB / divisors[i]));
        // Small ranges round several divisors to the same step, and only the first is shown. Range
        // 10 gives 1, 1, 1, 2, 2, 3, 5, of which 1, 2, 3 and 5 are visible.
        items.push_back({tag, i == 0 ? tag > 0 : tag > before});
        before = tag;
    }
    // Two hidden items bring the list to nine, the same length as the static one.
    items.push_back({0, false});
    items.push_back({0, false});
    return items;
}

std::int32_t AutoSpaceStep(std::int32_t rangeDB) {
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(platform::Round(rangeDB / 10.0)));
}

namespace {

// "120", "112.5", "1.2k", "1.001k": as short as the value allows.
std::string shortFrequency(double f) {
    if (f >= 1000.0) return platform::FloatToStr(platform::RoundToDecimals(f / 1000.0, 3)) + "k";
    return platform::FloatToStr(platform::RoundToDecimals(f, 1));
}

} // namespace

std::vector<FrequencyLabel> FrequencyScaleLabels(double fStart, double fEnd, double width,
                                                 std::int32_t bandScale) {
    std::vector<FrequencyLabel> out;
    if (!(fStart > 0.0) || !(fEnd > fStart) || !(width > 0.0)) return out;
    // Pixels per unit of natural logarithm. The checks above make the ratio greater than 1, so the
    // divisor is positive.
    const double scale = width / std::log(fEnd / fStart);
    const auto add = [&](double f, std::string text) {
        if (f > fStart && f < fEnd) out.push_back({std::log(f / fStart) * scale, std::move(text)});
    };
    // The strip's own table: the band centres, or the decade steps of the plain scale.
    for (const ScaleLabel& label : ScaleStripLabels(1, bandScale, false))
        add(label.frequency, std::string(label.text));
    // Band scales keep their own labels however few are in view. Only the plain scale falls back,
    // and the count covers just the labels that add let through.
    if (bandScale != kFftPlainFrequencyScale || out.size() >= 3) return out;
    // A narrow view: the grid's own lines, which it draws denser when zoomed in.
    out.clear();
    for (const GridLineSpec& line : DecadeGridLines(scale))
        add(line.frequency, shortFrequency(line.frequency));
    if (out.size() >= 3) return out;
    // The sparse result is dropped before the next attempt, so labels of two sets never mix or
    // repeat.
    out.clear();
    for (const double f : LinearGridFrequencies(fStart, fEnd))
        add(f, shortFrequency(f));
    return out;
}

std::array<std::int32_t, 4> FftLabelTops(const std::array<bool, 4>& present, bool bandScale,
                                         std::int32_t height, std::int32_t lineHeight) {
    std::array<std::int32_t, 4> tops{-1, -1, -1, -1};
    static constexpr std::array<FftLabel, 4> kDown{kFftLabelTitle, kFftLabelCal, kFftLabelOverlay,
                                                   kFftLabelMic};
    static constexpr std::array<FftLabel, 4> kUp{kFftLabelTitle, kFftLabelOverlay, kFftLabelCal,
                                                 kFftLabelMic};
    // In a band scale with height 400 and line height 16, the first present label gets top 384 and
    // the next 368.
    std::int32_t y = bandScale ? height - lineHeight : 0;
    for (const FftLabel label : bandScale ? kUp : kDown) {
        if (!present[label]) continue;
        // Tops are stored by label, not by stacking order. An absent label keeps −1 and takes up
        // no line, so those after it close the gap.
        tops[label] = y;
        y += bandScale ? -lineHeight : lineHeight;
    }
    return tops;
}

} // namespace quorvel
