#pragma once

// The program's one rule for readable text: contrast of a text colour against its background, as
// the web's accessibility guidelines measure it (relative luminance of sRGB, ratio
// (L1 + 0.05) / (L2 + 0.05)), and the text colour that stays readable on a background. Every
// window, the toolbar library's included, draws its texts through it: the scheme lets the user
// pair any two colours, and the factory presets pair orange text with panels of nearly the same
// brightness.
//
// Colours are 0x00BBGGRR, as the colour scheme stores them (system colours resolved).

#include <cstddef>
#include <cstdint>

namespace quorvel {

// A text in a colour the scheme names for it (window text 24 on 23, list text 26 on 25, a
// trace's read-out on its graph): the guidelines' value for text of ordinary size.
inline constexpr double kReadableTextContrast = 4.5;
// Any other text, disabled texts included (they stay readable while they look fainter than the
// enabled ones): the guidelines' value for large text and for the parts of a control.
inline constexpr double kLeastTextContrast = 3.0;
// Small text the program paints itself, antialiased, where its strokes may cover no pixel fully
// (on an X server's hinting they read a few per cent below their colour's ratio): lifted that
// much further, so that its pixels still reach kReadableTextContrast.
inline constexpr double kPaintedTextContrast = 4.7;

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

// A disabled text: `text` faded towards `background` so that its contrast is about half of the
// enabled text's (it looks disabled), but never below kLeastTextContrast where the enabled text
// itself stands out by more than that (it stays readable).
std::uint32_t DisabledTextColour(std::uint32_t text, std::uint32_t background);

// A disabled picture (a toolbar item's image, a tool button's icon) on `face`: each pixel becomes
// a grey between the face and a grey that stands out from the face by kLeastTextContrast with a
// margin, in proportion to how far its own grey lies from the face's, so that the picture keeps
// its shape, loses its colours, reads fainter than the enabled picture and can still be made
// out. `pixels` are 0xAARRGGBB (alpha not premultiplied; kept); `face` is 0x00BBGGRR.
void FadeToDisabled(std::uint32_t* pixels, std::size_t count, std::uint32_t face);

} // namespace quorvel
