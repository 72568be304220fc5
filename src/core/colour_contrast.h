#pragma once

// The program's contrast rule (platform/colour_contrast.h) for colours as the scheme stores them.

#include "platform/colour_contrast.h"

#include <cstdint>

namespace quorvel {

// ReadableTextColour for two colours as the scheme stores them (a system colour is resolved
// first); the answer is a plain colour value. The texts drawn in these colours are small and
// antialiased: by default they are lifted so that their pixels reach kReadableTextContrast.
std::int32_t ReadableSchemeText(std::int32_t text, std::int32_t background,
                                double minimum = kPaintedTextContrast);

} // namespace quorvel
