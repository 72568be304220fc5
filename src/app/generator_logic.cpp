/*
 * Picks the signal kinds on offer and computes the frequency spin steps from fixed tables, keeping
 * no state between calls.
 */
#include "app/generator_logic.h"

#include "dsp/signal_generator.h"

#include <algorithm>
#include <array>

namespace quorvel {

std::vector<std::int32_t> OutputModeKinds(bool showAllSignals) {
    if (showAllSignals) return {0, 1, 8, 2, 3, 4, 9, 10, 11, 12};
    return {0, 1, 2, 4};
}

bool FrequencyEditShown(std::int32_t kind) {
    // The range test relies on the kinds from square to triangle being numbered in one run.
    return kind == kSignalSine || (kind >= kSignalSquare && kind <= kSignalTriangle);
}

std::int32_t FrequencyStep(bool up, std::int32_t v, std::int32_t analyserRate) {
    struct Band {
        std::int32_t from; // the step applies from this value up (up) or above it (down)
        std::int32_t step;
    };
    // The first match wins, so the bands must stay in descending order; the last entry matches
    // whatever is left.
    static constexpr std::array<Band, 5> kUp = {
        {{5000, 400}, {1000, 200}, {500, 100}, {200, 50}, {INT32_MIN, 20}}};
    // Compared with > so that steps reverse: 4800 goes up to 5000, and 5000 goes down by 200 to
    // 4800.
    static constexpr std::array<Band, 5> kDown = {
        {{5000, 400}, {1000, 200}, {500, 100}, {200, 50}, {40, 20}}};
    std::int32_t next = 30;
    if (up) {
        const std::int32_t half = analyserRate / 2;
        if (v >= 5000 && v >= half) {
            next = half;
        } else {
            for (const Band& b : kUp)
                if (v >= b.from) {
                    next = v + b.step;
                    break;
                }
        }
    } else {
        for (const Band& b : kDown)
            if (v > b.from) {
                next = v - b.step;
                break;
            }
    }
    // 21800 steps up to 22200 and is held at 22000.
    return std::clamp(next, kMinGeneratorFrequency, kMaxGeneratorFrequency);
}

} // namespace quorvel
