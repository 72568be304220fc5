#pragma once

// The layout arithmetic of the impulse view: the time grid over the window between two borders,
// and the mapping of samples to pixels.

#include <cstdint>
#include <string>

namespace quorvel {

struct TImpulseTimeGrid {
    double GridStepMs = 0.0;   // grid step in ms
    double GridStepPx = 0.0;   // grid step in pixels
    double GridOffsetPx = 0.0; // pixel position of the first grid line
    double GridFirstMs = 0.0;  // time of the first grid line
};

// The grid of the window left..right (samples, time zero at `timeZero`) on `width` pixels: a
// step of 1, 2·10^k … chosen so that about ten lines fall into the window.
TImpulseTimeGrid ImpulseTimeGrid(std::int32_t left, std::int32_t right, double sampleRate,
                                 double width, std::int32_t timeZero);

// The time axis's label of a grid line at `ms`: two decimals followed by "ms" ("-2.50ms").
std::string TimeAxisLabel(double ms);

// The pixel column of sample `index` when samples left..right fill `width` pixels.
double SampleToPixel(std::int32_t index, std::int32_t left, std::int32_t right, double width);

} // namespace quorvel
