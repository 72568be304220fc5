// TBitmap32: general lines, the antialiased line, the pen, sub-pixel pixels, bilinear and wrapped
// reads, and the stipple.

#include "graphics/bitmap32.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {
// The low bits carry a line width of 2, which slanted and antialiased lines pass along with their
// end points.
constexpr std::uint32_t kLineInfo = AreaInfoLine | 2;
}

// --- sub-pixel pixels ------------------------------------------------------------------------

template <bool Clipped>
void TBitmap32::setPixelSubpixelImpl(std::int32_t x, std::int32_t y, TColor32 color) {
    // Spreads one colour over the 2×2 pixels around a position given in 1/256 pixel. The weights
    // go through GammaTable, so a pair need not add up to 255: with a table built for gamma 0.7
    // and fx = 64, the left column gets 208 and the right one 97.
    if (reportOnly_ || bits_ == nullptr) return;
    // A position up to one pixel left of or above the clip still reaches into it through its right
    // or lower neighbour, hence the 256 allowed on those two sides.
    if (Clipped && (x < subpixelClipRect_.Left - 256 || x >= subpixelClipRect_.Right ||
                    y < subpixelClipRect_.Top - 256 || y >= subpixelClipRect_.Bottom))
        return;
    const std::int32_t ix = x >> 8, iy = y >> 8;
    const std::uint32_t fx = static_cast<std::uint32_t>(x) & 0xFF;
    const std::uint32_t fy = static_cast<std::uint32_t>(y) & 0xFF;
    const std::uint32_t gx0 = GammaTable[255 - fx], gx1 = GammaTable[fx];
    const std::uint32_t gy0 = GammaTable[255 - fy], gy1 = GammaTable[fy];
    // Picks which of the four pixels lie inside the clip. At ix = Left - 1 the left pair is
    // dropped and the right pair kept. The sides not tested here rely on the early return above,
    // so subpixelClipRect_ must stay in step with clipRect_.
    const bool touch00 = !Clipped || (ix >= clipRect_.Left && iy >= clipRect_.Top);
    const bool touch10 = !Clipped || (ix < clipRect_.Right - 1 && iy >= clipRect_.Top);
    const bool touch11 = !Clipped || (ix < clipRect_.Right - 1 && iy < clipRect_.Bottom - 1);
    const bool touch01 = !Clipped || (ix >= clipRect_.Left && iy < clipRect_.Bottom - 1);
    auto put = [&](bool touch, std::int32_t px, std::int32_t py, std::uint32_t gx,
                   std::uint32_t gy) {
        if (!touch) return;
        TColor32* p = PixelAddress(px, py); // the bounds hold for every caller's input
        if (p == nullptr) return;
        // Blending folds the colour's alpha into the coverage, so three full factors of 255 give a
        // weight of 253. Otherwise the colour is merged with the pixel first and the result is
        // mixed in by coverage alone, at most 254.
        if (combineMode_ == cmBlend)
            MixColorInto(color, *p, (gx * AlphaOf(color) * gy) >> 16);
        else
            MixColorInto(MergeColor(color, *p), *p, (gx * gy) >> 8);
    };
    put(touch00, ix, iy, gx0, gy0);
    put(touch10, ix + 1, iy, gx1, gy0);
    put(touch11, ix + 1, iy + 1, gx1, gy1);
    put(touch01, ix, iy + 1, gx0, gy1);
}

// Sends no notification and leaves ClearPackedState to the caller, so that a loop such as the one
// in SmoothLineFixedClipped calls it once at its end.
void TBitmap32::SetPixelSubpixel(std::int32_t x, std::int32_t y, TColor32 color) {
    setPixelSubpixelImpl<false>(x, y, color);
}

void TBitmap32::SetPixelSubpixelClipped(std::int32_t x, std::int32_t y, TColor32 color) {
    setPixelSubpixelImpl<true>(x, y, color);
}

void TBitmap32::SetPixelFixedClipped(TFixed x, TFixed y, TColor32 color) {
    // Goes from 16 to 8 fraction bits, rounding to the nearest step with an exact half going down:
    // a remainder of 128 gives 0 and 129 gives 1. The sum is 64-bit because adding 127 near the
    // top of the range would overflow.
    SetPixelSubpixelClipped(static_cast<std::int32_t>((static_cast<std::int64_t>(x) + 127) >> 8),
                            static_cast<std::int32_t>((static_cast<std::int64_t>(y) + 127) >> 8),
                            color);
    ClearPackedState();
}

// --- reads -----------------------------------------------------------------------------------

TColor32 TBitmap32::bilinear(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             std::uint32_t wx, std::uint32_t wy) const {
    // Blends along x in both rows, then along y between the results. wx is the share of the right
    // column and wy that of the lower row, so zero weights give the pixel at (x0, y0).
    const TColor32 top = MixColors(ReadPixel(x1, y0), ReadPixel(x0, y0), wx);
    const TColor32 bottom = MixColors(ReadPixel(x1, y1), ReadPixel(x0, y1), wx);
    return MixColors(bottom, top, wy);
}

TColor32 TBitmap32::ReadPixelSubpixel(std::int32_t x, std::int32_t y) const {
    // The shift rounds down and the mask keeps the fraction positive, so negative positions work
    // too: x = -64 is column -1 with fraction 192.
    const std::int32_t ix = x >> 8, iy = y >> 8;
    return bilinear(ix, iy, ix + 1, iy + 1, GammaTable[x & 0xFF], GammaTable[y & 0xFF]);
}

TColor32 TBitmap32::ReadPixelSubpixelClipped(std::int32_t x, std::int32_t y) const {
    const std::int32_t ix = x >> 8, iy = y >> 8;
    // A position whose own pixel lies outside the clip gives the outer colour unmixed; there is no
    // fade between the edge pixels and that colour.
    if (ix < clipRect_.Left || ix >= clipRect_.Right || iy < clipRect_.Top ||
        iy >= clipRect_.Bottom)
        return outerColor_;
    // The last row or column reads its own edge pixel as the neighbour.
    const std::int32_t nx = ix < clipRect_.Right - 1 ? ix + 1 : ix;
    const std::int32_t ny = iy < clipRect_.Bottom - 1 ? iy + 1 : iy;
    return bilinear(ix, iy, nx, ny, GammaTable[x & 0xFF], GammaTable[y & 0xFF]);
}

TColor32 TBitmap32::ReadPixelFixed(TFixed x, TFixed y) const {
    // Drops the low 8 bits without the rounding SetPixelFixedClipped applies: 65535 reads pixel 0
    // at fraction 255, whereas a write there goes to pixel 1.
    return ReadPixelSubpixel(x >> 8, y >> 8);
}

TColor32 TBitmap32::ReadPixelFixedClipped(TFixed x, TFixed y) const {
    return ReadPixelSubpixelClipped(x >> 8, y >> 8);
}

namespace {
// max is inclusive, so callers pass Right - 1 or Bottom - 1, and they must rule out an empty clip
// first because max would then fall below min.
std::int32_t wrapBy(TWrapMode mode, std::int32_t v, std::int32_t min, std::int32_t max) {
    switch (mode) {
    case wmRepeat:
        return WrapInt(v, min, max);
    case wmMirror:
        return MirrorInt(v, min, max);
    default:
        return ClampInt(v, min, max);
    }
}
} // namespace

TColor32 TBitmap32::ReadPixelWrapped(std::int32_t x, std::int32_t y) const {
    if (IsRectangleEmpty(clipRect_)) return outerColor_;
    return ReadPixel(wrapBy(wrapMode_, x, clipRect_.Left, clipRect_.Right - 1),
                     wrapBy(wrapMode_, y, clipRect_.Top, clipRect_.Bottom - 1));
}

TColor32 TBitmap32::ReadPixelFixedWrapped(TFixed x, TFixed y) const {
    if (IsRectangleEmpty(clipRect_)) return outerColor_;
    const std::int32_t ix = x >> 16, iy = y >> 16;
    auto wx = [&](std::int32_t v) {
        return wrapBy(wrapMode_, v, clipRect_.Left, clipRect_.Right - 1);
    };
    auto wy = [&](std::int32_t v) {
        return wrapBy(wrapMode_, v, clipRect_.Top, clipRect_.Bottom - 1);
    };
    // Both neighbours are wrapped on their own, so a repeated image blends its last column with
    // its first, while clamping reads the edge column twice.
    const std::int32_t x0 = wx(ix), x1 = wx(ix + 1), y0 = wy(iy), y1 = wy(iy + 1);
    // The weight is the top 8 bits of the fraction, so 0x8000 gives 128. It is used as it is,
    // without the GammaTable step of ReadPixelSubpixel.
    const std::uint32_t fx = (static_cast<std::uint32_t>(x) >> 8) & 0xFF;
    const std::uint32_t fy = (static_cast<std::uint32_t>(y) >> 8) & 0xFF;
    const TColor32 top = MixColors(ReadPixel(x1, y0), ReadPixel(x0, y0), fx);
    const TColor32 bottom = MixColors(ReadPixel(x1, y1), ReadPixel(x0, y1), fx);
    return MixColors(bottom, top, fy);
}

// --- Bresenham lines -------------------------------------------------------------------------

template <bool Blend>
void TBitmap32::lineClipped(std::int32_t ox1, std::int32_t oy1, std::int32_t ox2, std::int32_t oy2,
                            TColor32 color, bool includeLast) {
    if (!reportOnly_) {
        // The differences are 64-bit because end points at opposite ends of the 32-bit range would
        // overflow.
        const std::int64_t ddx = static_cast<std::int64_t>(ox2) - ox1;
        const std::int64_t ddy = static_cast<std::int64_t>(oy2) - oy1;
        // Level and upright lines go to the run methods, which take the lower coordinate first.
        // The end point is left out of the run: from y = 5 up to y = 2 the run covers 3 to 5, and
        // includeLast adds row 2. With equal end points, includeLast decides whether a single
        // pixel is drawn.
        if (ddx == 0 || ddy == 0) {
            if (ddx == 0) {
                if (ddy > 0) {
                    Blend ? VertBlendLineClipped(ox1, oy1, oy2 - 1, color)
                          : VertLineClipped(ox1, oy1, oy2 - 1, color);
                } else if (ddy < 0) {
                    Blend ? VertBlendLineClipped(ox1, oy2 + 1, oy1, color)
                          : VertLineClipped(ox1, oy2 + 1, oy1, color);
                }
            } else if (ddx > 0) {
                Blend ? HorzBlendLineClipped(ox1, oy1, ox2 - 1, color)
                      : HorzLineClipped(ox1, oy1, ox2 - 1, color);
            } else {
                Blend ? HorzBlendLineClipped(ox2 + 1, oy1, ox1, color)
                      : HorzLineClipped(ox2 + 1, oy1, ox1, color);
            }
            if (includeLast) {
                Blend ? BlendPixelClipped(ox2, oy2, color) : PutPixelClipped(ox2, oy2, color);
            }
            if (!Blend) Changed();
            return;
        }

        // A line that misses the clip returns from here or from the tests below without reporting
        // an area.
        if (IsRectangleEmpty(clipRect_)) return;
        std::int64_t x1 = ox1, y1 = oy1, x2 = ox2, y2 = oy2, dx = ddx, dy = ddy;
        std::int64_t cx1 = clipRect_.Left, cx2 = clipRect_.Right - 1;
        std::int64_t cy1 = clipRect_.Top, cy2 = clipRect_.Bottom - 1;
        if (std::max(x1, x2) < cx1 || std::min(x1, x2) > cx2) return;
        if (std::max(y1, y2) < cy1 || std::min(y1, y2) > cy2) return;
        // Mirrors the line and the clip window so that both differences are positive. Negating
        // reverses the window's order, hence the swap: 0..99 becomes -99..0. sx and sy undo the
        // mirroring when pixels are written.
        int sx = 1, sy = 1;
        if (dx < 0) {
            x1 = -x1, x2 = -x2, dx = -dx, sx = -1;
            std::swap(cx1, cx2);
            cx1 = -cx1, cx2 = -cx2;
        }
        if (dy < 0) {
            y1 = -y1, y2 = -y2, dy = -dy, sy = -1;
            std::swap(cy1, cy2);
            cy1 = -cy1, cy2 = -cy2;
        }
        // Makes x the longer axis, so the loop takes one step in x per pixel and y moves by 0 or
        // 1.
        const bool swapped = dx < dy;
        if (swapped) {
            std::swap(x1, y1);
            std::swap(x2, y2);
            std::swap(dx, dy);
            std::swap(cx1, cy1);
            std::swap(cx2, cy2);
        }
        const std::int64_t dx2 = 2 * dx, dy2 = 2 * dy;
        // The error term decides, after a pixel is written, whether y moves on; zero counts as a
        // step, so halves round up. For (0,0) to (4,2), e starts at 0 and x = 0, 1, 2, 3 get y =
        // 0, 1, 1, 2.
        std::int64_t e = dy2 - dx;
        std::int64_t x = x1, y = y1;

        // Start clipping.
        bool startFound = false;
        // The products need more than 64 bits for coordinates across the whole 32-bit range.
        using Wide = __int128;
        if (y1 < cy1) {
            // Solves for the first x whose rounded y reaches the top row, instead of stepping
            // there. From (0,-2) to (8,2) with cy1 = 0, t = 24 and dy2 = 8 give x = 3, with e = -8
            // just as stepping would leave it.
            const Wide t = Wide{dx2} * (cy1 - y1) - dx;
            const Wide wx = x1 + t / dy2;
            const auto r = static_cast<std::int64_t>(t % dy2);
            if (wx > cx2) return;
            // The limit keeps the value within 64 bits. A result left of the window is discarded,
            // and the left-edge step below starts again from x1, y1 and the untouched e.
            x = static_cast<std::int64_t>(std::max<Wide>(wx, cx1 - 1));
            if (x >= cx1) {
                y = cy1;
                e = e - r - dx;
                if (r > 0) {
                    e += dy2;
                    x += 1;
                }
                startFound = true;
            }
        }
        if (!startFound && x1 < cx1) {
            // Finds the row at the left edge; a remainder of at least dx means the rounded y is
            // one further. From (-3,0) to (5,4) with cx1 = 0, t = 24 and dx2 = 16 give row 1,
            // remainder 8, so y = 2 and e = -8.
            const Wide t = Wide{dy2} * (cx1 - x1);
            const Wide wy = y1 + t / dx2;
            const auto r = static_cast<std::int64_t>(t % dx2);
            if (wy > cy2 || (wy == cy2 && r >= dx)) return;
            y = static_cast<std::int64_t>(wy);
            x = cx1;
            e += r;
            if (r >= dx) {
                y += 1;
                e -= dx2;
            }
        }

        // End clipping.
        std::int64_t xe = x2;
        bool endClipped = false;
        if (y2 > cy2) {
            // Finds the last x still on the bottom row, one before y would step past it. For (0,0)
            // to (8,4) with cy2 = 2, t = 40 divides evenly by 8, so 5 is lowered to 4.
            const Wide t = Wide{dx2} * (cy2 - y1) + dx;
            Wide wxe = x1 + t / dy2;
            if (t % dy2 == 0) wxe -= 1;
            xe = static_cast<std::int64_t>(std::min<Wide>(wxe, cx2 + 1));
            endClipped = true;
        }
        if (xe > cx2) {
            xe = cx2;
            endClipped = true;
        }
        // If the end was clipped, xe already lies before the real end point and must be kept;
        // otherwise the end pixel is dropped here.
        if (!includeLast && !endClipped) xe -= 1;

        const TBlendMem blendInto = CombineColorIntoTable[combineMode_];
        for (; x <= xe; ++x) {
            const std::int64_t px = swapped ? y : x;
            const std::int64_t py = swapped ? x : y;
            // The axis swap came after the mirroring, so it is undone first and the signs are
            // applied last.
            TColor32* p = PixelAddress(static_cast<std::int32_t>(sx * px),
                                       static_cast<std::int32_t>(sy * py));
            if (p != nullptr) {
                if (Blend)
                    blendInto(color, *p);
                else
                    *p = color;
            }
            if (e < 0) {
                e += dy2;
            } else {
                y += 1;
                e += dy2 - dx2;
            }
        }
        if (Blend) ClearPackedState();
    }
    // Reports the unclipped end points in drawing order, so Left may exceed Right and Top may
    // exceed Bottom.
    AreaChanged({ox1, oy1, ox2, oy2}, kLineInfo);
}

void TBitmap32::DrawLineClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                TColor32 color, bool includeLast) {
    lineClipped<false>(x1, y1, x2, y2, color, includeLast);
}

void TBitmap32::BlendLineClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 TColor32 color, bool includeLast) {
    lineClipped<true>(x1, y1, x2, y2, color, includeLast);
}

void TBitmap32::PenLineToClipped(std::int32_t x, std::int32_t y) {
    // Leaving out the end pixel lets the next segment start on it, so a joint is not blended twice
    // in PenBlendLineToClipped. The pen moves even when nothing is visible.
    DrawLineClipped(penPos_.X, penPos_.Y, x, y, PenColor, false);
    penPos_ = {x, y};
}

void TBitmap32::PenBlendLineToClipped(std::int32_t x, std::int32_t y) {
    BlendLineClipped(penPos_.X, penPos_.Y, x, y, PenColor, false);
    penPos_ = {x, y};
}

void TBitmap32::PenSmoothLineToFixedClipped(TFixed x, TFixed y) {
    SmoothLineFixedClipped(penPosF_.X, penPosF_.Y, x, y, PenColor, false);
    penPosF_ = {x, y};
}

// --- antialiased line ------------------------------------------------------------------------

void TBitmap32::SmoothLineFixedClipped(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 color,
                                       bool includeLast) {
    // Taken before clipping, so the report covers the whole line as asked for.
    const TRect notified = MakeRectFromFixed({x1, y1, x2, y2}, rrClosest);
    if (!reportOnly_) {
        TFixed ax = x1, ay = y1, bx = x2, by = y2;
        const TFixedRect& c = fixedClipRect_;
        // The window reaches one pixel further left and up because a sub-pixel write also touches
        // the pixels to its right and below.
        if (IsRectangleEmpty(clipRect_) || !ClipLineFixed(ax, ay, bx, by, c.Left - kFixedOne,
                                                          c.Top - kFixedOne, c.Right, c.Bottom))
            return;
        if (ax != x1 || ay != y1 || bx != x2 || by != y2) includeLast = true;
        // Two pixels are held back at the right and bottom, as a write also touches the next
        // column and row and the bias can push a position up. If both ends pass, the writes skip
        // the clip tests.
        auto inside = [&](TFixed x, TFixed y) {
            return c.Left < x && x < c.Right - 2 * kFixedOne && c.Top < y &&
                   y < c.Bottom - 2 * kFixedOne;
        };
        const bool unclipped = inside(ax, ay) && inside(bx, by);
        // The window keeps every coordinate far from the 32-bit limits, so adding the bias
        // cannot overflow.
        std::int32_t x = ax + 127, y = ay + 127;
        const std::int32_t ex = bx + 127, ey = by + 127;
        const float fdx = static_cast<float>(ex - x), fdy = static_cast<float>(ey - y);
        // The length is in 1/65536 pixel, so includeLast adds one whole pixel to it. Below 256,
        // less than 1/256 pixel, nothing is drawn.
        std::int64_t n =
            static_cast<std::int64_t>(std::nearbyint(std::sqrt(fdx * fdx + fdy * fdy)));
        if (includeLast) n += 65536;
        if (n < 256) {
            if (!unclipped) return;
        } else {
            const std::int64_t steps = n / 65536;
            std::int32_t stepX = 0, stepY = 0;
            auto put = [&](std::int32_t px, std::int32_t py, TColor32 col) {
                if (unclipped)
                    SetPixelSubpixel(px, py, col);
                else
                    SetPixelSubpixelClipped(px, py, col);
            };
            if (steps > 0) {
                const float s = 65536.0f / static_cast<float>(n);
                stepX = static_cast<std::int32_t>(std::nearbyint(fdx * s));
                stepY = static_cast<std::int32_t>(std::nearbyint(fdy * s));
                for (std::int64_t i = 0; i < steps; ++i) {
                    put(x >> 8, y >> 8, color);
                    x += stepX;
                    y += stepY;
                }
            }
            // The leftover part of a pixel is drawn with its alpha scaled down: half a pixel turns
            // alpha 255 into 127. It sits midway between the last full pixel and the end; shifting
            // by 9 halves the sum and drops 8 fraction bits.
            const auto f = static_cast<std::uint32_t>(n - steps * 65536);
            const TColor32 last = (color & 0x00FFFFFFu) | (((AlphaOf(color) * f) >> 16) << 24);
            put(static_cast<std::int32_t>((static_cast<std::int64_t>(x) - stepX + ex) >> 9),
                static_cast<std::int32_t>((static_cast<std::int64_t>(y) - stepY + ey) >> 9), last);
        }
        ClearPackedState();
    }
    AreaChanged(notified, kLineInfo);
}

// --- stipple ---------------------------------------------------------------------------------

void TBitmap32::SetStippleColors(const TArrayOfColor32& colors) {
    stippleColors_ = colors;
    StipplePosition = 0;
}

namespace {
// Brings the position into [0, length). A remainder rather than repeated subtraction, so that a
// huge or broken position cannot stall the caller.
float reduceStipple(float position, float length) {
    if (!std::isfinite(position)) return 0;
    float p = std::fmod(position, length);
    // fmod keeps the sign, so -1 with length 4 becomes 3. A tiny negative value plus the length
    // can round to the length itself, which the next test turns into 0.
    if (p < 0) p += length;
    if (p >= length) p = 0;
    return p;
}
} // namespace

void TBitmap32::SkipStipple(float length) {
    const float advance = length * StippleIncrement;
    if (advance == 0 || stippleColors_.empty()) return;
    StipplePosition =
        reduceStipple(StipplePosition + advance, static_cast<float>(stippleColors_.size()));
}

TColor32 TBitmap32::NextStippleColor() {
    if (stippleColors_.empty()) return 0xFF000000u;
    const auto length = static_cast<std::int32_t>(stippleColors_.size());
    StipplePosition = reduceStipple(StipplePosition, static_cast<float>(length));
    // Splits the position into an index and a share w of the following colour. At 2.25, i = 2 and
    // w = 64, so colour 2 weighs 191. At 1.0 the tie rounds to i = 0 with w = 255, which still
    // yields colour 1.
    const auto i = std::clamp(static_cast<std::int32_t>(std::nearbyint(StipplePosition - 0.5f)), 0,
                              length - 1);
    const auto w = static_cast<std::uint32_t>(std::clamp(
        std::nearbyint((StipplePosition - static_cast<float>(i)) * 255.0f), 0.0f, 255.0f));
    TColor32 result = stippleColors_[i];
    if (w != 0) {
        // The modulo blends the last colour into the first, so the pattern repeats without a seam.
        result = MixColors(stippleColors_[i], stippleColors_[(i + 1) % length], 255 - w);
        ClearPackedState();
    }
    // The position may run past the pattern's end here; the next call brings it back into range.
    StipplePosition += StippleIncrement;
    return result;
}

void TBitmap32::VertStippleLineClipped(std::int32_t x, std::int32_t y1, std::int32_t y2) {
    const std::int64_t length = std::llabs(static_cast<std::int64_t>(y2) - y1) + 1;
    const bool bothAbove = y1 < clipRect_.Top && y2 < clipRect_.Top;
    const bool bothBelow = y1 >= clipRect_.Bottom && y2 >= clipRect_.Bottom;
    if (x < clipRect_.Left || x >= clipRect_.Right || bothAbove || bothBelow) {
        // An unseen line still uses up its share of the pattern, so a line that continues it keeps
        // the right phase.
        SkipStipple(static_cast<float>(length));
        return;
    }
    const int step = y2 >= y1 ? 1 : -1;
    const std::int32_t first =
        step > 0 ? std::max(y1, clipRect_.Top) : std::min(y1, clipRect_.Bottom - 1);
    const std::int32_t last =
        step > 0 ? std::min(y2, clipRect_.Bottom - 1) : std::max(y2, clipRect_.Top);
    // Skips the colours of the rows cut off before the first visible one: from y1 = -3 with the
    // clip starting at 0, three pixels' worth is passed over.
    SkipStipple(static_cast<float>(std::llabs(static_cast<std::int64_t>(first) - y1)));
    for (std::int32_t y = first;; y += step) {
        const TColor32 c = NextStippleColor();
        // The colour is fetched even while only measuring, so the stipple position moves as it
        // does when drawing.
        if (!reportOnly_) BlendPixel(x, y, c);
        if (y == last) break;
    }
    SkipStipple(static_cast<float>(std::llabs(static_cast<std::int64_t>(y2) - last)));
    // This is the clipped area with exclusive right and bottom edges, hence the added ones.
    AreaChanged({x, std::min(first, last), x + 1, std::max(first, last) + 1}, AreaInfoRect);
}

} // namespace quorvel
