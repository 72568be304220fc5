/*
 * Keeps a block of 32-bit pixels in memory with its clip rectangle, draws runs, rectangles and
 * text into it, transfers parts of it to other bitmaps and stores it as bytes or as a BMP file. A
 * resize goes from SetSize through ApplySize, which replaces the pixel block and then refreshes
 * what depends on it. The notifying drawing calls first limit themselves to the bounds or the
 * clip, then write, then report the touched area through AreaChanged. In report-only mode these
 * calls skip the writing and still report, so a listener can learn what a drawing would cover. The
 * gamma table, system colour source and text renderer are shared by the whole program.
 */
#include "graphics/bitmap32.h"

#include "core/colour_scheme.h"
#include "graphics/resamplers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

namespace quorvel {

// Maps a value 0..255 through the power curve of the last BuildGammaTable call. It holds zeros
// until the initialiser of kGammaAtLoad below has run.
std::uint8_t GammaTable[256];

namespace {

// The static lives inside the function so that it is constructed on first use; callers that run
// during static initialisation therefore find a usable source. A reference is returned so that
// SetSystemColorSource can replace it.
std::function<std::uint32_t(std::int32_t)>& systemColorSource() {
    // The system colours as the rest of the program resolves them (the desktop's palette once the
    // ui has installed it): a face painted here is the face its texts were made readable on.
    static std::function<std::uint32_t(std::int32_t)> source = [](std::int32_t index) {
        return ResolveSystemColour(index);
    };
    return source;
}

// Owns the one text renderer of the program and holds null until one is installed, which is why
// the text methods test for it.
std::unique_ptr<TBitmapTextRenderer>& textRenderer() {
    static std::unique_ptr<TBitmapTextRenderer> renderer;
    return renderer;
}

// Sides above this would overflow the 16.16 clip rectangle.
constexpr std::int32_t kMaxBitmapSide = 32767;

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
std::int32_t roundHalfEven(double v) {
    return static_cast<std::int32_t>(std::nearbyint(v));
}

// Appends the low byte first whatever the byte order of the machine, so 54 becomes the bytes 54,
// 0, 0, 0. WriteData and SaveToFile depend on this order.
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The inverse of putLe32; the caller must guarantee four readable bytes. The top byte is made
// unsigned before its shift because a value of 128 or more would otherwise reach the sign bit of
// an int.
std::uint32_t getLe32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Exists for the side effect of its initialiser: the comma expression builds the table with gamma
// 0.7 while the program loads.
const bool kGammaAtLoad = (BuildGammaTable(0.7f), true);

// A rectangle from 64-bit edges, each limited to the 32-bit range: the notification of a caller's
// far-away rectangle must not overflow.
TRect saturatedRect(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    // The limit is applied before narrowing, so an edge of 3000000000 becomes 2147483647 instead
    // of wrapping to a negative number.
    auto limit = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return {limit(l), limit(t), limit(r), limit(b)};
}

} // namespace

// An empty function is ignored, so the stored source stays callable and Color32 can use it without
// a test.
void SetSystemColorSource(std::function<std::uint32_t(std::int32_t)> source) {
    if (source) systemColorSource() = std::move(source);
}

// Turns a platform colour, with red in the low byte, into opaque alpha-red-green-blue by swapping
// the outer bytes: 0x00FF8040 becomes 0xFF4080FF. A negative value has its top bit set and stands
// for a system colour whose index is the low byte, so 0x8000000F asks the source for index 15.
TColor32 Color32(std::int32_t platformColor) {
    std::uint32_t bgr = static_cast<std::uint32_t>(platformColor);
    if (platformColor < 0) bgr = systemColorSource()(platformColor & 0xFF);
    return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// Scales to 16.16, so 1.5 becomes 98304. The limit is applied while the value is still a double,
// since converting an out-of-range double to an integer is undefined.
TFixed FixedFromFloat(float value) {
    const double v = std::nearbyint(static_cast<double>(value) * 65536.0);
    return static_cast<TFixed>(std::clamp(v, -2147483648.0, 2147483647.0));
}

TRect MakeRectFromFixed(const TFixedRect& r, TRectRounding rounding) {
    switch (rounding) {
    case rrOutside:
        return {FixedToIntFloor(r.Left), FixedToIntFloor(r.Top), FixedToIntCeil(r.Right),
                FixedToIntCeil(r.Bottom)};
    case rrInside: {
        TRect result{FixedToIntCeil(r.Left), FixedToIntCeil(r.Top), FixedToIntFloor(r.Right),
                     FixedToIntFloor(r.Bottom)};
        // A span that lies within one pixel turns inside out here: 1.25..1.75 gives left 2 and
        // right 1. Raising the right edge to 2 makes it empty rather than negative.
        result.Right = std::max(result.Right, result.Left);
        result.Bottom = std::max(result.Bottom, result.Top);
        return result;
    }
    default:
        return {FixedToIntRound(r.Left), FixedToIntRound(r.Top), FixedToIntRound(r.Right),
                FixedToIntRound(r.Bottom)};
    }
}

// The floating-point counterpart of MakeRectFromFixed with the same three cases. Edges beyond the
// 32-bit range are limited before the conversion, and the nearest rounding sends ties to even.
TRect MakeRectFromFloat(const TFloatRect& r, TRectRounding rounding) {
    auto toInt = [](double v) {
        return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    };
    switch (rounding) {
    case rrOutside:
        return {toInt(std::floor(r.Left)), toInt(std::floor(r.Top)), toInt(std::ceil(r.Right)),
                toInt(std::ceil(r.Bottom))};
    case rrInside: {
        TRect result{toInt(std::ceil(r.Left)), toInt(std::ceil(r.Top)), toInt(std::floor(r.Right)),
                     toInt(std::floor(r.Bottom))};
        result.Right = std::max(result.Right, result.Left);
        result.Bottom = std::max(result.Bottom, result.Top);
        return result;
    }
    default:
        return {toInt(std::nearbyint(r.Left)), toInt(std::nearbyint(r.Top)),
                toInt(std::nearbyint(r.Right)), toInt(std::nearbyint(r.Bottom))};
    }
}

TFloatRect FloatRectFromRect(const TRect& r) {
    return {static_cast<float>(r.Left), static_cast<float>(r.Top), static_cast<float>(r.Right),
            static_cast<float>(r.Bottom)};
}

// The result is built in a local first, so it may be the same object as either input. Rectangles
// that merely touch count as intersecting and give true with a zero width or height; callers that
// need area must also ask IsRectangleEmpty. Disjoint ones give false and an all-zero rectangle.
bool IntersectRectangles(TRect& result, const TRect& a, const TRect& b) {
    const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                  std::min(a.Bottom, b.Bottom)};
    if (r.Right < r.Left || r.Bottom < r.Top) {
        result = {};
        return false;
    }
    result = r;
    return true;
}

// Each side moves by the full amount, so the width grows by twice dx; negative amounts shrink the
// rectangle and may cross its edges, as nothing is limited here.
void InflateRectangle(TRect& rect, std::int32_t dx, std::int32_t dy) {
    rect.Left -= dx;
    rect.Top -= dy;
    rect.Right += dx;
    rect.Bottom += dy;
}

void OffsetRectangle(TRect& rect, std::int32_t dx, std::int32_t dy) {
    rect.Left += dx;
    rect.Top += dy;
    rect.Right += dx;
    rect.Bottom += dy;
}

// Inverted rectangles count as empty too, not just those of zero width or height.
bool IsRectangleEmpty(const TRect& rect) {
    return !(rect.Left < rect.Right && rect.Top < rect.Bottom);
}

// Entry 0 is set apart so that it stays 0 for any gamma, where the power function would give 1 for
// gamma 0. With gamma 0.7 entry 128 becomes 157, so middle values are raised while 255 stays 255.
void BuildGammaTable(float gamma) {
    GammaTable[0] = 0;
    for (int i = 1; i < 256; ++i) {
        GammaTable[i] = static_cast<std::uint8_t>(
            roundHalfEven(255.0 * std::pow(i / 255.0, static_cast<double>(gamma))));
    }
}

// Takes ownership and destroys the previous renderer, so a pointer obtained earlier from
// BitmapTextRenderer must not be kept across this call. Passing null removes text drawing.
void SetBitmapTextRenderer(std::unique_ptr<TBitmapTextRenderer> renderer) {
    textRenderer() = std::move(renderer);
}

TBitmapTextRenderer* BitmapTextRenderer() {
    return textRenderer().get();
}

// ---------------------------------------------------------------------------------------------

void TNotifiablePersistent::Changed() {
    // Silent while an update is held open, which is why methods that bracket their work with
    // BeginUpdate and EndUpdate call Changed once more afterwards.
    if (updateCount_ == 0 && OnChange) OnChange();
}

// Negative sides count as 0, and an unchanged size returns false without touching the pixels or
// notifying. The members are handed to ApplySize by reference, so it decides which size is finally
// stored; if it throws, neither notification goes out.
bool TCustomMap::SetSize(std::int32_t newWidth, std::int32_t newHeight) {
    newWidth = std::max(newWidth, 0);
    newHeight = std::max(newHeight, 0);
    if (newWidth == width_ && newHeight == height_) return false;
    ApplySize(width_, height_, newWidth, newHeight);
    Changed();
    SizeChanged();
    return true;
}

void TCustomMap::ApplySize(std::int32_t& width, std::int32_t& height, std::int32_t newWidth,
                           std::int32_t newHeight) {
    width = newWidth;
    height = newHeight;
}

// ---------------------------------------------------------------------------------------------

TBitmap32::TBitmap32() {
    StartRasterRoutines();
    resampler_ = CreateResampler("TNearestResampler", *this);
}

TBitmap32::~TBitmap32() {
    // Nobody listens to a bitmap that is going away.
    OnChange = nullptr;
    OnResize = nullptr;
    OnAreaChanged = nullptr;
    OnHandleChanged = nullptr;
    BeginUpdate();
    Lock();
    // The canvas was created for this bitmap, so it goes before the pixels do.
    FreeCanvas();
    SetSize(0, 0);
    resampler_.reset();
    Unlock();
}

// The old pixels are released before new ones are requested: the contents are not kept, and the
// two blocks need not fit in memory together. Unless both sides are positive the stored size
// becomes 0 × 0, so a request for 10 × 0 leaves width 0 as well.
void TBitmap32::ApplySize(std::int32_t& width, std::int32_t& height, std::int32_t newWidth,
                          std::int32_t newHeight) {
    FontChanged();
    FreeCanvas();
    bits_ = nullptr;
    block_.reset();
    width = 0;
    height = 0;
    bool failed = false;
    if (newWidth > 0 && newHeight > 0) {
        // The product is formed in 64 bits, because two sides within the limit can still be
        // compared with the pixel limit only if nothing overflows on the way.
        if (newWidth > kMaxBitmapSide || newHeight > kMaxBitmapSide ||
            static_cast<std::int64_t>(newWidth) * newHeight > kMaxBitmapPixels) {
            failed = true;
        } else {
            // The trailing parentheses zero the pixels, and the nothrow form yields null on
            // failure, so the members can be put in order before the exception is thrown.
            block_.reset(new (std::nothrow)
                             TColor32[static_cast<std::size_t>(newWidth) * newHeight]());
            failed = block_ == nullptr;
        }
    }
    // A bitmap that could not get its pixels stays empty (0 × 0), so no routine can write
    // through a missing pixel block.
    if (!failed) {
        bits_ = block_.get();
        width = newWidth;
        height = newHeight;
    }
    ClipToBounds();
    HandleChanged();
    // Thrown last, after clip and handle have been updated for the empty bitmap; a caller that
    // catches it holds a usable 0 × 0 object.
    if (failed) throw std::runtime_error("Can't allocate the DIB handle");
}

void TBitmap32::HandleChanged() {
    if (canvas_) canvas_->Rebind();
    if (OnHandleChanged) OnHandleChanged();
}

// Reports the whole extent as changed and then raises the general event. In report-only mode the
// area event goes out even while an update is held, and the general one is suppressed.
void TBitmap32::Changed() {
    if ((updateCount_ == 0 || reportOnly_) && OnAreaChanged)
        OnAreaChanged(*this, GetExtentRect(), AreaInfoRect);
    if (!reportOnly_) TNotifiablePersistent::Changed();
}

// Follows the same gating as Changed but passes on the caller's area as given, without limiting it
// to the bitmap.
void TBitmap32::AreaChanged(const TRect& area, std::uint32_t info) {
    if ((updateCount_ == 0 || reportOnly_) && OnAreaChanged) OnAreaChanged(*this, area, info);
    if (!reportOnly_) TNotifiablePersistent::Changed();
}

void TBitmap32::SetDrawMode(TDrawMode value) {
    if (drawMode_ == value) return;
    drawMode_ = value;
    Changed();
}

void TBitmap32::SetCombineMode(TCombineMode value) {
    if (combineMode_ == value) return;
    combineMode_ = value;
    Changed();
}

void TBitmap32::SetWrapMode(TWrapMode value) {
    if (wrapMode_ == value) return;
    wrapMode_ = value;
    Changed();
}

// The cap comes before the comparison, so setting 300 on a bitmap already at 255 changes nothing
// and notifies nobody.
void TBitmap32::SetMasterAlpha(std::uint32_t value) {
    value = std::min<std::uint32_t>(value, 255);
    if (masterAlpha_ == value) return;
    masterAlpha_ = value;
    Changed();
}

// The request is cut to the bitmap, and a result without area becomes all zeros. The two scaled
// copies must be kept in step with it: a left edge of 10 is stored as 655360 in 16.16 and as 2560
// with eight fraction bits.
void TBitmap32::SetClipRect(const TRect& rect) {
    if (!IntersectRectangles(clipRect_, rect, GetExtentRect()) || IsRectangleEmpty(clipRect_))
        clipRect_ = {};
    fixedClipRect_ = {FixedFromInt(clipRect_.Left), FixedFromInt(clipRect_.Top),
                      FixedFromInt(clipRect_.Right), FixedFromInt(clipRect_.Bottom)};
    subpixelClipRect_ = {clipRect_.Left << 8, clipRect_.Top << 8, clipRect_.Right << 8,
                         clipRect_.Bottom << 8};
    // False when the clip covers the whole bitmap, which lets Clear fill the block in one run and
    // DrawTextAt pass no clip.
    clipping_ = !(clipRect_ == GetExtentRect());
}

// Parks the current area handler and switches drawing to reporting alone. There is a single place
// for the parked handler, so a start must be matched by StopAreaReport before the next start.
void TBitmap32::StartAreaReport(TAreaChangedEvent handler) {
    savedAreaHandler_ = std::move(OnAreaChanged);
    OnAreaChanged = std::move(handler);
    reportOnly_ = true;
}

void TBitmap32::StopAreaReport() {
    OnAreaChanged = std::move(savedAreaHandler_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    savedAreaHandler_ = nullptr;
    reportOnly_ = false;
}

// --- pixels ----------------------------------------------------------------------------------

TColor32 TBitmap32::ReadPixel(std::int32_t x, std::int32_t y) const {
    // Reads beyond the bitmap, or from an empty one, give the outer colour, so samplers need no
    // bounds test of their own.
    if (bits_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return outerColor_;
    return bits_[x + static_cast<std::ptrdiff_t>(y) * width_];
}

TColor32 TBitmap32::ReadPixelClipped(std::int32_t x, std::int32_t y) const {
    if (x < clipRect_.Left || x >= clipRect_.Right || y < clipRect_.Top || y >= clipRect_.Bottom)
        return outerColor_;
    return ReadPixel(x, y);
}

// Gives null outside the bitmap, and the single-pixel writers rely on that as their bounds test.
// The pointer is valid only until the next size change, which replaces the block.
TColor32* TBitmap32::PixelAddress(std::int32_t x, std::int32_t y) {
    if (bits_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
    return bits_ + x + static_cast<std::ptrdiff_t>(y) * width_;
}

TColor32* TBitmap32::RowAddress(std::int32_t y) {
    return PixelAddress(0, y);
}

// Writes without notifying, as do the other single-pixel methods here; a caller reports the area
// itself when its drawing is done.
void TBitmap32::PutPixel(std::int32_t x, std::int32_t y, TColor32 color) {
    if (TColor32* p = PixelAddress(x, y)) *p = color;
}

void TBitmap32::PutPixelClipped(std::int32_t x, std::int32_t y, TColor32 color) {
    if (x >= clipRect_.Left && x < clipRect_.Right && y >= clipRect_.Top && y < clipRect_.Bottom)
        PutPixel(x, y, color);
}

// The combining function is chosen by this bitmap's combine mode and changes the pixel in place.
void TBitmap32::BlendPixel(std::int32_t x, std::int32_t y, TColor32 color) {
    if (TColor32* p = PixelAddress(x, y)) CombineColorIntoTable[combineMode_](color, *p);
}

void TBitmap32::BlendPixelClipped(std::int32_t x, std::int32_t y, TColor32 color) {
    if (x >= clipRect_.Left && x < clipRect_.Right && y >= clipRect_.Top && y < clipRect_.Bottom)
        BlendPixel(x, y, color);
}

// Only the low byte of alpha counts, so 0x1FF acts as 0xFF. The whole bitmap is treated, whatever
// the clip rectangle, and the colour channels stay as they are.
void TBitmap32::SetAllAlpha(std::uint32_t alpha) {
    if (!reportOnly_ && bits_ != nullptr) {
        const TColor32 a = (alpha & 0xFF) << 24;
        const std::size_t n = static_cast<std::size_t>(width_) * height_;
        for (std::size_t i = 0; i < n; ++i)
            bits_[i] = (bits_[i] & 0x00FFFFFFu) | a;
    }
    Changed();
}

// --- runs and rectangles ---------------------------------------------------------------------

void TBitmap32::putRunClippedToBounds(std::int32_t x1, std::int32_t y, std::int32_t x2,
                                      TColor32 color, bool blend) {
    // Both ends are inclusive: on a bitmap 100 wide a run from 90 to 120 is cut to 90..99 and
    // fills 10 pixels. Nothing is reported here; runClipped does that for the clipped variants.
    if (reportOnly_ || bits_ == nullptr || y < 0 || y >= height_) return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, width_ - 1);
    if (x2 < x1) return;
    TColor32* row = bits_ + static_cast<std::ptrdiff_t>(y) * width_;
    if (!blend) {
        FillWords32(row + x1, x2 - x1 + 1, color);
        return;
    }
    const TBlendMem blendInto = CombineColorIntoTable[combineMode_];
    for (std::int32_t x = x1; x <= x2; ++x)
        blendInto(color, row[x]);
}

// The vertical counterpart of putRunClippedToBounds, also with inclusive ends. The pointer
// advances by the width, one row at a time, because rows follow each other without padding.
void TBitmap32::putColumnClippedToBounds(std::int32_t x, std::int32_t y1, std::int32_t y2,
                                         TColor32 color, bool blend) {
    if (reportOnly_ || bits_ == nullptr || x < 0 || x >= width_) return;
    y1 = std::max(y1, 0);
    y2 = std::min(y2, height_ - 1);
    if (y2 < y1) return;
    TColor32* p = bits_ + x + static_cast<std::ptrdiff_t>(y1) * width_;
    const TBlendMem blendInto = CombineColorIntoTable[combineMode_];
    for (std::int32_t y = y1; y <= y2; ++y, p += width_) {
        if (blend)
            blendInto(color, *p);
        else
            *p = color;
    }
}

void TBitmap32::HorzLine(std::int32_t x1, std::int32_t y, std::int32_t x2, TColor32 color) {
    putRunClippedToBounds(x1, y, x2, color, false);
}

void TBitmap32::HorzBlendLine(std::int32_t x1, std::int32_t y, std::int32_t x2, TColor32 color) {
    putRunClippedToBounds(x1, y, x2, color, true);
}

void TBitmap32::VertLine(std::int32_t x, std::int32_t y1, std::int32_t y2, TColor32 color) {
    putColumnClippedToBounds(x, y1, y2, color, false);
}

void TBitmap32::VertBlendLine(std::int32_t x, std::int32_t y1, std::int32_t y2, TColor32 color) {
    putColumnClippedToBounds(x, y1, y2, color, true);
}

// The clipped runs report the pixels they cover, last pixel included, so that a repaint copies
// all of them.
void TBitmap32::runClipped(bool vertical, std::int32_t fixed, std::int32_t a, std::int32_t b,
                           TColor32 color, bool blend) {
    // These limits apply to the coordinate that stays constant, the column of a vertical run or
    // the row of a horizontal one; ClipSpan then trims the ends along the run.
    const std::int32_t lo = vertical ? clipRect_.Left : clipRect_.Top;
    const std::int32_t hi = vertical ? clipRect_.Right : clipRect_.Bottom;
    if (fixed < lo || fixed >= hi) return;
    if (!(vertical ? ClipSpan(a, b, clipRect_.Top, clipRect_.Bottom)
                   : ClipSpan(a, b, clipRect_.Left, clipRect_.Right)))
        return;
    if (vertical) {
        putColumnClippedToBounds(fixed, a, b, color, blend);
        AreaChanged({fixed, a, fixed + 1, b + 1}, AreaInfoRect);
    } else {
        putRunClippedToBounds(a, fixed, b, color, blend);
        // The ends are inclusive but the reported rectangle is half-open, hence the added ones:
        // row 5 from 10 to 20 is reported as 10, 5, 21, 6.
        AreaChanged({a, fixed, b + 1, fixed + 1}, AreaInfoRect);
    }
}

void TBitmap32::HorzLineClipped(std::int32_t x1, std::int32_t y, std::int32_t x2, TColor32 color) {
    runClipped(false, y, x1, x2, color, false);
}

void TBitmap32::HorzBlendLineClipped(std::int32_t x1, std::int32_t y, std::int32_t x2,
                                     TColor32 color) {
    runClipped(false, y, x1, x2, color, true);
}

void TBitmap32::VertLineClipped(std::int32_t x, std::int32_t y1, std::int32_t y2, TColor32 color) {
    runClipped(true, x, y1, y2, color, false);
}

void TBitmap32::VertBlendLineClipped(std::int32_t x, std::int32_t y1, std::int32_t y2,
                                     TColor32 color) {
    runClipped(true, x, y1, y2, color, true);
}

// The right and bottom edges are exclusive. Painting is limited to the bitmap, while the report
// carries the edges as the caller gave them.
void TBitmap32::FillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                         TColor32 color) {
    if (!reportOnly_ && bits_ != nullptr) {
        const std::int32_t l = std::max(x1, 0), r = std::min(x2, width_);
        const std::int32_t t = std::max(y1, 0), b = std::min(y2, height_);
        // Keeps a zero or negative count away from FillWords32; an empty height needs no such test
        // because the loop does not run.
        if (l < r) {
            for (std::int32_t y = t; y < b; ++y)
                FillWords32(bits_ + static_cast<std::ptrdiff_t>(y) * width_ + l, r - l, color);
        }
    }
    AreaChanged({x1, y1, x2, y2}, AreaInfoRect);
}

// Edges are trimmed only when the rectangle overlaps the clip. The closing report therefore
// carries the trimmed edges after a fill, and the caller's own when nothing was painted, as in
// report-only mode.
void TBitmap32::FillRectClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                TColor32 color) {
    if (!reportOnly_ && x1 < x2 && y1 < y2 && x1 < clipRect_.Right && y1 < clipRect_.Bottom &&
        x2 > clipRect_.Left && y2 > clipRect_.Top) {
        x1 = std::max(x1, clipRect_.Left);
        y1 = std::max(y1, clipRect_.Top);
        x2 = std::min(x2, clipRect_.Right);
        y2 = std::min(y2, clipRect_.Bottom);
        FillRect(x1, y1, x2, y2, color);
    }
    AreaChanged({x1, y1, x2, y2}, AreaInfoRect);
}

void TBitmap32::FrameRectClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 TColor32 color) {
    if (x1 >= x2 || y1 >= y2) return;
    if (x2 <= clipRect_.Left || x1 >= clipRect_.Right || y2 <= clipRect_.Top ||
        y1 >= clipRect_.Bottom)
        return;
    const std::int32_t r = x2 - 1;
    // No pixel is drawn twice, since the sides leave out the corners: a frame 0, 0, 10, 5 draws
    // rows 0 and 4 in full, then columns 0 and 9 from 1 to 3. The tests keep a frame one pixel
    // high or wide from repeating its only line.
    HorzLineClipped(x1, y1, r, color);
    if (y1 < y2 - 1) HorzLineClipped(x1, y2 - 1, r, color);
    if (y1 + 1 < y2 - 1) {
        VertLineClipped(x1, y1 + 1, y2 - 2, color);
        if (x1 < r) VertLineClipped(r, y1 + 1, y2 - 2, color);
    }
}

void TBitmap32::Clear(TColor32 color) {
    if (IsEmpty()) return;
    if (!reportOnly_) {
        if (clipping_) {
            // The held update silences the report of FillRect, leaving the single Changed at the
            // end.
            BeginUpdate();
            FillRect(clipRect_.Left, clipRect_.Top, clipRect_.Right, clipRect_.Bottom, color);
            EndUpdate();
        } else {
            FillWords32(bits_, width_ * height_, color);
        }
    }
    Changed();
}

// --- text ------------------------------------------------------------------------------------

TSize TBitmap32::TextExtent(std::string_view text) {
    // Without a renderer the extent is zero, so DrawTextAt still reports an area of one pixel.
    TBitmapTextRenderer* renderer = BitmapTextRenderer();
    return renderer != nullptr ? renderer->TextExtent(Font, text) : TSize{};
}

void TBitmap32::DrawTextAt(std::int32_t x, std::int32_t y, std::string_view text) {
    UpdateFont();
    TBitmapTextRenderer* renderer = BitmapTextRenderer();
    if (!reportOnly_ && renderer != nullptr && !IsEmpty())
        renderer->DrawTextAt(*this, x, y, text, clipping_ ? &clipRect_ : nullptr);
    // The size is measured in report-only mode too, as the report needs it. Adding it to the
    // position in 64 bits keeps a far-away position from overflowing.
    const TSize extent = TextExtent(text);
    AreaChanged(saturatedRect(x, y, static_cast<std::int64_t>(x) + extent.cx + 1,
                              static_cast<std::int64_t>(y) + extent.cy + 1),
                AreaInfoRect);
}

void TBitmap32::DrawTextInRect(const TRect& rect, std::uint32_t flags, std::string_view text) {
    UpdateFont();
    // Drawing and reporting use a copy, so the caller's rectangle stays as it was.
    TRect r = rect;
    TBitmapTextRenderer* renderer = BitmapTextRenderer();
    if (!reportOnly_ && renderer != nullptr && !IsEmpty())
        renderer->DrawTextInRect(*this, r, flags, text);
    AreaChanged(r, AreaInfoRect);
}

// The canvas is created on first demand and owned by the bitmap. Without a renderer the result is
// null, and the next call tries again. Callers must not keep the pointer over a resize, because
// ApplySize frees the canvas.
TBitmapCanvas* TBitmap32::GetCanvas() {
    if (!canvas_) {
        if (TBitmapTextRenderer* renderer = BitmapTextRenderer())
            canvas_ = renderer->CreateCanvas(*this);
    }
    return canvas_.get();
}

void TBitmap32::FreeCanvas() {
    canvas_.reset();
}

// --- transfers -------------------------------------------------------------------------------

void TransferBlock(TBitmap32* destination, std::int32_t x, std::int32_t y,
                   const TRect& destinationClip, TBitmap32* source, const TRect& sourceRect,
                   TDrawMode drawMode, const TPixelCombineEvent& combine) {
    if (destination == nullptr) throw std::invalid_argument("Destination bitmap is nil");
    if (source == nullptr) throw std::invalid_argument("Source bitmap is nil");
    // These cases end before the report, so nothing is notified for them.
    if (destination->IsEmpty() || source->IsEmpty() ||
        (drawMode == dmBlend && source->MasterAlpha() == 0))
        return;
    if (!destination->ReportOnly()) {
        // A custom transfer without a callback falls back to a plain copy, so the loop below can
        // call combine untested.
        if (drawMode == dmCustom && !combine) drawMode = dmOpaque;
        TRect clip;
        IntersectRectangles(clip, destinationClip, destination->GetExtentRect());
        TRect src;
        IntersectRectangles(src, sourceRect, source->GetExtentRect());
        TRect area = src;
        // The shift is taken from the rectangle as requested, not as trimmed, so cut-off source
        // pixels move the start along. With a left edge of -5 drawn at x = 10 the shift is 15, and
        // source column 0 lands on 15. If the clip begins at 20, column 5 is the first one copied.
        const std::int64_t dx = static_cast<std::int64_t>(x) - sourceRect.Left;
        const std::int64_t dy = static_cast<std::int64_t>(y) - sourceRect.Top;
        // Shift in 64 bits: the caller's position may lie anywhere.
        const std::int64_t l = std::max<std::int64_t>(src.Left + dx, clip.Left);
        const std::int64_t t = std::max<std::int64_t>(src.Top + dy, clip.Top);
        const std::int64_t r = std::min<std::int64_t>(src.Right + dx, clip.Right);
        const std::int64_t b = std::min<std::int64_t>(src.Bottom + dy, clip.Bottom);
        if (l < r && t < b) {
            area = {static_cast<std::int32_t>(l), static_cast<std::int32_t>(t),
                    static_cast<std::int32_t>(r), static_cast<std::int32_t>(b)};
            // Shifting the limited area back gives the matching source position. The area lies
            // within both bitmaps by now, so the PixelAddress calls below do not return null.
            const std::int32_t sx = static_cast<std::int32_t>(l - dx);
            const std::int32_t sy = static_cast<std::int32_t>(t - dy);
            const std::int32_t w = area.Right - area.Left;
            // Combine mode, master alpha and outer colour come from the source; the destination
            // contributes only its pixels and clip.
            const TBlendLine run = CombineRunTable[source->CombineMode()];
            const TBlendLineEx runMaster = CombineRunMasterTable[source->CombineMode()];
            const std::uint32_t master = source->MasterAlpha();
            const TColor32 outer = source->OuterColor();
            for (std::int32_t row = 0; row < area.Bottom - area.Top; ++row) {
                const TColor32* s = source->PixelAddress(sx, sy + row);
                TColor32* d = destination->PixelAddress(area.Left, area.Top + row);
                switch (drawMode) {
                case dmOpaque:
                    MoveWords32(s, d, w);
                    break;
                case dmBlend:
                    if (master >= 255)
                        run(s, d, w);
                    else
                        runMaster(s, d, w, master);
                    break;
                // Pixels equal to the source's outer colour are left out, and the comparison
                // includes their alpha byte.
                case dmTransparent:
                    for (std::int32_t i = 0; i < w; ++i)
                        if (s[i] != outer) d[i] = s[i];
                    break;
                case dmCustom:
                    for (std::int32_t i = 0; i < w; ++i)
                        combine(s[i], d[i], master);
                    break;
                }
            }
            ClearPackedState();
        }
    }
    // Reports the full requested target, even where clipping kept pixels from being written: a
    // source 50 wide at x = 100 reports 100 to 150.
    destination->AreaChanged(
        saturatedRect(x, y, static_cast<std::int64_t>(x) + sourceRect.Right - sourceRect.Left,
                      static_cast<std::int64_t>(y) + sourceRect.Bottom - sourceRect.Top),
        AreaInfoRect);
}

// A null destination is ignored here, whereas TransferBlock throws for it.
void TBitmap32::DrawOnto(TBitmap32* destination, std::int32_t x, std::int32_t y) {
    if (destination != nullptr)
        TransferBlock(destination, x, y, destination->ClipRect(), this, GetExtentRect(), drawMode_,
                      OnPixelCombine);
}

// An equal size keeps the destination's block, so only the pixels are rewritten. The copy itself
// is not notified; Assign does that for its target.
void TBitmap32::CopyPixelsTo(TBitmap32& destination) const {
    destination.SetSize(width_, height_);
    if (bits_ != nullptr && destination.bits_ != nullptr)
        MoveWords32(bits_, destination.bits_, width_ * height_);
}

void TBitmap32::CopySettingsTo(TBitmap32& destination) const {
    destination.SetDrawMode(drawMode_);
    destination.SetCombineMode(combineMode_);
    destination.SetWrapMode(wrapMode_);
    destination.SetMasterAlpha(masterAlpha_);
    destination.SetOuterColor(outerColor_);
    // The class is set first so that AssignFrom hands its settings to a resampler of the same
    // class.
    if (resampler_) {
        destination.SetResamplerClassName(resampler_->ClassName());
        if (destination.resampler_) destination.resampler_->AssignFrom(*resampler_);
    }
    destination.Font = Font;
}

// The held update gathers the change notifications of all the setters into the one after
// EndUpdate. A failed resize must release the update as well, or the bitmap would stay silent.
// Null empties the bitmap, and assigning it to itself only notifies.
void TBitmap32::Assign(const TBitmap32* source) {
    BeginUpdate();
    try {
        if (source == nullptr) {
            SetSize(0, 0);
        } else if (source != this) {
            source->CopyPixelsTo(*this);
            source->CopySettingsTo(*this);
        }
    } catch (...) {
        EndUpdate();
        Changed();
        throw;
    }
    EndUpdate();
    Changed();
}

// Layout: width, height, then the pixels from the top row down, four bytes each, so a 2 × 1 bitmap
// takes 16 bytes. ReadData expects exactly this order.
void TBitmap32::WriteData(std::vector<std::uint8_t>& out) const {
    putLe32(out, static_cast<std::uint32_t>(width_));
    putLe32(out, static_cast<std::uint32_t>(height_));
    const std::size_t n = bits_ != nullptr ? static_cast<std::size_t>(width_) * height_ : 0;
    for (std::size_t i = 0; i < n; ++i)
        putLe32(out, bits_[i]);
}

bool TBitmap32::ReadData(std::span<const std::uint8_t> data) {
    bool ok = false;
    try {
        if (data.size() >= 8) {
            const auto w = static_cast<std::int32_t>(getLe32(data.data()));
            const auto h = static_cast<std::int32_t>(getLe32(data.data() + 4));
            // The size is checked against the stream before any memory is asked for.
            const std::uint64_t n = w > 0 && h > 0 ? static_cast<std::uint64_t>(w) * h : 0;
            // Dividing the remaining bytes avoids an overflow that multiplying n could bring. A
            // stream of 24 bytes holds 4 pixels, so 2 × 2 is accepted and 3 × 2 refused; surplus
            // bytes are ignored.
            if (w >= 0 && h >= 0 && (data.size() - 8) / 4 >= n) {
                SetSize(w, h);
                for (std::size_t i = 0; i < n && bits_ != nullptr; ++i)
                    bits_[i] = getLe32(data.data() + 8 + 4 * i);
                ok = true;
            }
        }
    } catch (const std::exception&) {
        ok = false;
    }
    // Any failure, a refused allocation included, leaves an empty bitmap instead of half-read
    // contents.
    if (!ok) SetSize(0, 0);
    Changed();
    return ok;
}

// Compares size and pixels, alpha included, but no settings. The empty cases are settled first
// because there is no block to hand to memcmp.
bool TBitmap32::DataEquals(const TBitmap32& other) const {
    if (IsEmpty() && other.IsEmpty()) return true;
    if (IsEmpty() || other.IsEmpty()) return false;
    return width_ == other.width_ && height_ == other.height_ &&
           std::memcmp(bits_, other.bits_, static_cast<std::size_t>(width_) * height_ * 4) == 0;
}

bool TBitmap32::SaveToFile(const std::string& fileName) const {
    std::vector<std::uint8_t> out;
    // Rows of 32-bit pixels already end on the four-byte boundary that BMP demands, so no padding
    // is counted.
    const std::uint32_t imageSize = static_cast<std::uint32_t>(width_) * height_ * 4;
    out.push_back('B');
    out.push_back('M');
    // The 54 bytes are the 14-byte file header and the 40-byte info header: a 2 × 2 bitmap gives a
    // file of 70 bytes.
    putLe32(out, 54 + imageSize);
    putLe32(out, 0);
    putLe32(out, 54);
    putLe32(out, 40);
    putLe32(out, static_cast<std::uint32_t>(width_));
    putLe32(out, static_cast<std::uint32_t>(height_)); // bottom-up rows
    // Two 16-bit fields follow, one plane and 32 bits per pixel, each with its low byte first.
    out.push_back(1);
    out.push_back(0);
    out.push_back(32);
    out.push_back(0);
    putLe32(out, 0);
    putLe32(out, imageSize);
    for (int i = 0; i < 4; ++i)
        putLe32(out, 0);
    // A positive height in the header means that the bottom row comes first, so the rows are
    // written in reverse.
    for (std::int32_t y = height_ - 1; y >= 0 && bits_ != nullptr; --y)
        for (std::int32_t x = 0; x < width_; ++x)
            putLe32(out, bits_[x + static_cast<std::ptrdiff_t>(y) * width_]);
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

// --- resampler -------------------------------------------------------------------------------

void TBitmap32::SetResampler(std::unique_ptr<TCustomResampler> resampler) {
    // Null is refused, so the bitmap keeps the resampler it has.
    if (!resampler || resampler.get() == resampler_.get()) return;
    resampler_ = std::move(resampler);
    Changed();
}

std::string TBitmap32::ResamplerClassName() const {
    return resampler_ ? resampler_->ClassName() : std::string();
}

void TBitmap32::SetResamplerClassName(std::string_view name) {
    // When the class already matches, the present resampler stays with its settings. A name for
    // which CreateResampler yields nothing also leaves it in place.
    if (resampler_ && resampler_->ClassName() == name) return;
    if (auto created = CreateResampler(name, *this)) SetResampler(std::move(created));
}

} // namespace quorvel
