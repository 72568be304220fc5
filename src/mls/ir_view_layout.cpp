/*
 * Picks a round grid step for the impulse view's time axis, places the first line at or after the
 * left border, and maps samples to pixels, keeping no state.
 */
#include "mls/ir_view_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel {

TImpulseTimeGrid ImpulseTimeGrid(std::int32_t left, std::int32_t right, double sampleRate,
                                 double width, std::int32_t timeZero) {
    TImpulseTimeGrid g;
    const double t = sampleRate > 0.0 ? (right - left) / sampleRate * 1e6 : 10000.0;
    double s = 1.0;
    // Ends with t / s at most 50, so k below is a whole number from 1 to 5: a 10000 µs window
    // gives s = 1000, k = 1 and a 1 ms step.
    while (t / s > 50.0)
        s *= 10.0;
    const double r = t > 0.0 ? width / t : width;
    const double k = std::max(1.0, std::nearbyint(t / (10.0 * s)));
    g.GridStepMs = s * k / 1000.0;
    g.GridStepPx = k * s * r;
    const double h = sampleRate > 0.0 ? (left - timeZero) * 1000.0 / sampleRate : 0.0;
    // trunc rounds towards zero, which is already up for a negative h; a positive h needs one
    // more. With a step of 1, -2.5 gives -2 and 2.5 gives 3.
    double v = std::trunc(h / g.GridStepMs);
    if (v * g.GridStepMs < h) v += 1.0;
    g.GridOffsetPx = (v * g.GridStepMs - h) * r * 1000.0;
    g.GridFirstMs = v * g.GridStepMs;
    if (g.GridOffsetPx < -10.0) g.GridOffsetPx = 10.0;
    if (g.GridStepPx < 0.0) g.GridStepPx = 1.0;
    return g;
}

std::string TimeAxisLabel(double ms) {
    // A time that rounds to zero reads "0.00", never "-0.00".
    if (std::fabs(ms) < 0.005) ms = 0.0;
    char text[48];
    std::snprintf(text, sizeof text, "%.2fms", ms);
    return text;
}

double SampleToPixel(std::int32_t index, std::int32_t left, std::int32_t right, double width) {
    if (right <= left) return 0.0;
    return static_cast<double>(index - left) * width / static_cast<double>(right - left);
}

} // namespace quorvel
