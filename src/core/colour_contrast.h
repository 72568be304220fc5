#pragma once

// Contrast of a text colour against its background, as the web's accessibility guidelines
// measure it (relative luminance of sRGB, ratio (L1 + 0.05) / (L2 + 0.05)), and the text colour
// that stays readable on a background: the scheme lets the user pair any two colours, and the
// factory presets pair trace colours with panels of nearly the same brightness.
//
// Colours are 0x00BBGGRR, as the scheme stores them (system colours resolved).

#include <cstdint>

namespace quorvel {

// The least contrast of a text against its background: the guidelines' value for text of
// ordinary size, which the read-outs are.
inline constexpr double kReadableTextContrast = 4.5;

// Relative luminance, 0 (black) to 1 (white).
double RelativeLuminance(std::uint32_t colour);
// Contrast ratio of two colours, 1 (equal luminance) to 21 (black on white).
double ContrastRatio(std::uint32_t a, std::uint32_t b);

// `text` when it stands out from `background` by `minimum` or more; otherwise `text` mixed with
// white or black, whichever is nearer to it while reaching the minimum, by the least share that
// reaches it, so that the text keeps its hue and a trace's read-out still looks like the trace.
// Where neither reaches it (a background of middle grey and a minimum above about 4.6), the
// better of the two ends.
std::uint32_t ReadableTextColour(std::uint32_t text, std::uint32_t background,
                                 double minimum = kReadableTextContrast);

// The same for two colours as the scheme stores them (a system colour is resolved first); the
// answer is a plain colour value.
std::int32_t ReadableSchemeText(std::int32_t text, std::int32_t background);

} // namespace quorvel
