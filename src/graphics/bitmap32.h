#pragma once

// The program's own 32-bit ARGB raster: TBitmap32 with its change-notification, lock and size
// bases, pixel access, runs, rectangles, lines, sub-pixel pixels, the stipple, text output through
// an installable text renderer, block transfers and persistence, plus the rectangle helpers.
//
// Pixels are 0xAARRGGBB words, rows top to bottom with no padding (stride = Width words), which is
// QImage::Format_ARGB32 on a little-endian machine. Routines whose names end in Clipped clip to
// the clip rectangle; the others are meant to be called with positions inside the bitmap, and
// still clip to the bitmap's bounds, so that no input can reach memory outside the pixel block.

#include "graphics/blend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The raster library's version, shown in the system information.
inline constexpr const char* kBitmap32Version = "1.0.0";

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

struct TFixedPoint {
    TFixed X = 0;
    TFixed Y = 0;
    friend bool operator==(const TFixedPoint&, const TFixedPoint&) = default;
};

struct TFixedRect {
    TFixed Left = 0;
    TFixed Top = 0;
    TFixed Right = 0;
    TFixed Bottom = 0;
    friend bool operator==(const TFixedRect&, const TFixedRect&) = default;
};

struct TFloatRect {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
};

using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;
using TArrayOfColor32 = std::vector<TColor32>;
using TArrayOfInteger = std::vector<std::int32_t>;
using TArrayOfArrayOfInteger = std::vector<TArrayOfInteger>;
using TArrayOfPoint = std::vector<TPoint>;
using TArrayOfArrayOfPoint = std::vector<TArrayOfPoint>;

enum TDrawMode : std::uint8_t { dmOpaque, dmBlend, dmCustom, dmTransparent };
enum TWrapMode : std::uint8_t { wmClamp, wmRepeat, wmMirror };

// Area information codes of every area notification.
constexpr std::uint32_t AreaInfoRect = 0x80000000u;
constexpr std::uint32_t AreaInfoLine = 0x40000000u; // plus the line width in the low 24 bits

// Rounding modes of MakeRectFromFixed and MakeRectFromFloat.
enum TRectRounding : std::uint8_t { rrClosest = 0, rrOutside = 1, rrInside = 2 };

// Colour and rectangle helpers.
// A platform colour 0x00BBGGRR to an opaque TColor32; a negative value is a system colour index.
TColor32 Color32(std::int32_t platformColor);
// The source of system colours (index → 0x00BBGGRR); the ui may install the desktop's palette.
void SetSystemColorSource(std::function<std::uint32_t(std::int32_t index)> source);
inline TColor32 Color32(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return ArgbOf(a, r, g, b);
}
TFixed FixedFromFloat(float value);
constexpr TFixed FixedFromInt(std::int32_t value) {
    return static_cast<TFixed>(static_cast<std::uint32_t>(value) << 16);
}
inline TFixedPoint FixedPoint(std::int32_t x, std::int32_t y) {
    return {FixedFromInt(x), FixedFromInt(y)};
}
inline TFixedPoint FixedPointF(float x, float y) {
    return {FixedFromFloat(x), FixedFromFloat(y)};
}
constexpr TRect RectFromInts(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
    return {l, t, r, b};
}
TRect MakeRectFromFixed(const TFixedRect& rect, TRectRounding rounding = rrClosest);
TRect MakeRectFromFloat(const TFloatRect& rect, TRectRounding rounding = rrClosest);
TFloatRect FloatRectFromRect(const TRect& rect);
// False, with the result (0, 0, 0, 0), when the intersection has right < left or bottom < top.
bool IntersectRectangles(TRect& result, const TRect& a, const TRect& b);
void InflateRectangle(TRect& rect, std::int32_t dx, std::int32_t dy);
void OffsetRectangle(TRect& rect, std::int32_t dx, std::int32_t dy);
bool IsRectangleEmpty(const TRect& rect);

// GammaTable[i] = round(255·(i/255)^gamma); built at start with gamma 0.7.
extern std::uint8_t GammaTable[256];
void BuildGammaTable(float gamma);

// Change notification.
class TNotifiablePersistent {
public:
    virtual ~TNotifiablePersistent() = default;
    virtual void Changed();
    virtual void BeginUpdate() { ++updateCount_; }
    virtual void EndUpdate() { --updateCount_; }
    std::int32_t UpdateCount() const { return updateCount_; }

    std::function<void()> OnChange;

protected:
    std::int32_t updateCount_ = 0;
};

// A lock that lets another thread share the object.
class TThreadPersistent : public TNotifiablePersistent {
public:
    void Lock() {
        lockCount_.fetch_add(1);
        lock_.lock();
    }
    void Unlock() {
        lock_.unlock();
        lockCount_.fetch_sub(1);
    }
    std::int32_t LockCount() const { return lockCount_.load(); }

private:
    std::recursive_mutex lock_;
    std::atomic<std::int32_t> lockCount_{0};
};

// A two-dimensional size.
class TCustomMap : public TThreadPersistent {
public:
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    // Negative values become 0; false when the size is unchanged, else the new size is applied
    // and Changed and SizeChanged follow.
    virtual bool SetSize(std::int32_t newWidth, std::int32_t newHeight);
    void SetWidth(std::int32_t value) { SetSize(value, height_); }
    void SetHeight(std::int32_t value) { SetSize(width_, value); }
    virtual void Delete() { SetSize(0, 0); }
    virtual bool IsEmpty() const { return width_ == 0 || height_ == 0; }

    std::function<void()> OnResize;

protected:
    virtual void ApplySize(std::int32_t& width, std::int32_t& height, std::int32_t newWidth,
                           std::int32_t newHeight);
    virtual void SizeChanged() {
        if (OnResize) OnResize();
    }

    std::int32_t height_ = 0;
    std::int32_t width_ = 0;
};

class TBitmap32;
class TCustomResampler;

// The bitmap's font. Colour is a platform colour 0x00BBGGRR; size in points.
struct TBitmapFont {
    enum Style : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    std::string Name = "Arial";
    std::int32_t Size = 8;
    std::int32_t Color = 0;
    std::uint8_t Style = 0;
    friend bool operator==(const TBitmapFont&, const TBitmapFont&) = default;
};

// Flags of DrawTextInRect.
enum TTextFormat : std::uint32_t {
    dtLeft = 0x0,
    dtCenter = 0x1,
    dtRight = 0x2,
    dtVCenter = 0x4,
    dtBottom = 0x8,
    dtWordBreak = 0x10,
    dtSingleLine = 0x20,
    dtNoClip = 0x100,
    dtCalcRect = 0x400,
};

// A drawing surface bound to a bitmap's pixels (the platform canvas).
class TBitmapCanvas {
public:
    virtual ~TBitmapCanvas() = default;
    // The bitmap's pixel block changed (or went away); bind to the new one.
    virtual void Rebind() = 0;
};

// Draws the bitmap's text into its own pixels. The ui installs one at start; without one text
// measures (0, 0) and draws nothing.
class TBitmapTextRenderer {
public:
    virtual ~TBitmapTextRenderer() = default;
    virtual TSize TextExtent(const TBitmapFont& font, std::string_view text) = 0;
    // Draws at (x, y) (top-left of the text), limited to clip when given.
    virtual void DrawTextAt(TBitmap32& bitmap, std::int32_t x, std::int32_t y,
                            std::string_view text, const TRect* clip) = 0;
    // Draws into the rectangle by the TTextFormat flags; with dtCalcRect it only measures and
    // adjusts rect. May leave rect changed, as the caller's notification reports it.
    virtual void DrawTextInRect(TBitmap32& bitmap, TRect& rect, std::uint32_t flags,
                                std::string_view text) = 0;
    virtual std::unique_ptr<TBitmapCanvas> CreateCanvas(TBitmap32& bitmap) = 0;
};

void SetBitmapTextRenderer(std::unique_ptr<TBitmapTextRenderer> renderer);
TBitmapTextRenderer* BitmapTextRenderer();

using TPixelCombineEvent = std::function<void(TColor32 f, TColor32& b, std::uint32_t m)>;
using TAreaChangedEvent =
    std::function<void(TBitmap32& sender, const TRect& area, std::uint32_t info)>;

class TBitmap32 : public TCustomMap {
public:
    TBitmap32();
    ~TBitmap32() override;
    TBitmap32(const TBitmap32&) = delete;
    TBitmap32& operator=(const TBitmap32&) = delete;

    // Size and state.
    bool IsEmpty() const override { return width_ == 0 || height_ == 0 || bits_ == nullptr; }
    void Delete() override { SetSize(0, 0); }
    void Changed() override;
    virtual void AreaChanged(const TRect& area, std::uint32_t info);
    TRect GetExtentRect() const { return {0, 0, width_, height_}; }
    TRect BoundsRect() const { return GetExtentRect(); }

    TColor32* Bits() { return bits_; }
    const TColor32* Bits() const { return bits_; }

    TDrawMode DrawMode() const { return drawMode_; }
    void SetDrawMode(TDrawMode value);
    TCombineMode CombineMode() const { return combineMode_; }
    void SetCombineMode(TCombineMode value);
    TWrapMode WrapMode() const { return wrapMode_; }
    void SetWrapMode(TWrapMode value);
    std::uint32_t MasterAlpha() const { return masterAlpha_; }
    void SetMasterAlpha(std::uint32_t value);
    TColor32 OuterColor() const { return outerColor_; }
    void SetOuterColor(TColor32 value) { outerColor_ = value; }
    TColor32 PenColor = 0xFFFFFFFFu;
    float StippleIncrement = 1.0f;
    float StipplePosition = 0.0f;

    // Clipping.
    const TRect& ClipRect() const { return clipRect_; }
    const TFixedRect& FixedClipRect() const { return fixedClipRect_; }
    const TRect& SubpixelClipRect() const { return subpixelClipRect_; }
    bool Clipping() const { return clipping_; }
    void SetClipRect(const TRect& rect);
    void ClipToBounds() { SetClipRect(GetExtentRect()); }

    // Measuring: drawing operations draw nothing but still report their areas to the handler.
    void StartAreaReport(TAreaChangedEvent handler);
    void StopAreaReport();
    bool ReportOnly() const { return reportOnly_; }

    // Pixels.
    TColor32 ReadPixel(std::int32_t x, std::int32_t y) const;
    TColor32 ReadPixelClipped(std::int32_t x, std::int32_t y) const;
    TColor32* PixelAddress(std::int32_t x, std::int32_t y); // nullptr outside the bitmap
    TColor32* RowAddress(std::int32_t y);                   // nullptr outside the bitmap
    void PutPixel(std::int32_t x, std::int32_t y, TColor32 color);
    void PutPixelClipped(std::int32_t x, std::int32_t y, TColor32 color);
    void BlendPixel(std::int32_t x, std::int32_t y, TColor32 color);
    void BlendPixelClipped(std::int32_t x, std::int32_t y, TColor32 color);
    void SetAllAlpha(std::uint32_t alpha = 255);

    // Runs and rectangles.
    void HorzLine(std::int32_t x1, std::int32_t y, std::int32_t x2, TColor32 color);
    void HorzLineClipped(std::int32_t x1, std::int32_t y, std::int32_t x2, TColor32 color);
    void HorzBlendLine(std::int32_t x1, std::int32_t y, std::int32_t x2, TColor32 color);
    void HorzBlendLineClipped(std::int32_t x1, std::int32_t y, std::int32_t x2, TColor32 color);
    void VertLine(std::int32_t x, std::int32_t y1, std::int32_t y2, TColor32 color);
    void VertLineClipped(std::int32_t x, std::int32_t y1, std::int32_t y2, TColor32 color);
    void VertBlendLine(std::int32_t x, std::int32_t y1, std::int32_t y2, TColor32 color);
    void VertBlendLineClipped(std::int32_t x, std::int32_t y1, std::int32_t y2, TColor32 color);
    void FillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                  TColor32 color);
    void FillRectClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                         TColor32 color);
    void FillRectClippedRect(const TRect& rect, TColor32 color) {
        FillRectClipped(rect.Left, rect.Top, rect.Right, rect.Bottom, color);
    }
    void FrameRectClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                          TColor32 color);
    void FrameRectClippedRect(const TRect& rect, TColor32 color) {
        FrameRectClipped(rect.Left, rect.Top, rect.Right, rect.Bottom, color);
    }
    void Clear(TColor32 color = 0xFF000000u);

    // Lines, sub-pixel pixels and the stipple.
    void DrawLineClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                         TColor32 color, bool includeLast = false);
    void BlendLineClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                          TColor32 color, bool includeLast = false);
    void SmoothLineFixedClipped(TFixed x1, TFixed y1, TFixed x2, TFixed y2, TColor32 color,
                                bool includeLast = false);
    void PenMoveTo(std::int32_t x, std::int32_t y) { penPos_ = {x, y}; }
    void PenLineToClipped(std::int32_t x, std::int32_t y);
    void PenBlendLineToClipped(std::int32_t x, std::int32_t y);
    void PenMoveToFixed(TFixed x, TFixed y) { penPosF_ = {x, y}; }
    void PenSmoothLineToFixedClipped(TFixed x, TFixed y);
    TPoint PenPos() const { return penPos_; }
    TFixedPoint PenPosF() const { return penPosF_; }

    void SetPixelSubpixel(std::int32_t x, std::int32_t y, TColor32 color);
    void SetPixelSubpixelClipped(std::int32_t x, std::int32_t y, TColor32 color);
    void SetPixelFixedClipped(TFixed x, TFixed y, TColor32 color);
    TColor32 ReadPixelSubpixel(std::int32_t x, std::int32_t y) const;
    TColor32 ReadPixelSubpixelClipped(std::int32_t x, std::int32_t y) const;
    TColor32 ReadPixelFixed(TFixed x, TFixed y) const;
    TColor32 ReadPixelFixedClipped(TFixed x, TFixed y) const;
    TColor32 ReadPixelWrapped(std::int32_t x, std::int32_t y) const;
    TColor32 ReadPixelFixedWrapped(TFixed x, TFixed y) const;

    void SetStippleColors(const TArrayOfColor32& colors);
    const TArrayOfColor32& StippleColors() const { return stippleColors_; }
    void SkipStipple(float length);
    TColor32 NextStippleColor();
    void VertStippleLineClipped(std::int32_t x, std::int32_t y1, std::int32_t y2);

    // Text.
    TBitmapFont Font;
    void FontChanged() { fontSelected_ = false; }
    void UpdateFont() { fontSelected_ = true; }
    void DrawTextAt(std::int32_t x, std::int32_t y, std::string_view text);
    void DrawTextInRect(const TRect& rect, std::uint32_t flags, std::string_view text);
    TSize TextExtent(std::string_view text);
    std::int32_t TextWidth(std::string_view text) { return TextExtent(text).cx; }
    std::int32_t TextHeight(std::string_view text) { return TextExtent(text).cy; }
    // The platform canvas over the pixels, created on first use (nullptr without a renderer).
    TBitmapCanvas* GetCanvas();
    void FreeCanvas();

    // Transfers and persistence.
    void DrawOnto(TBitmap32* destination, std::int32_t x, std::int32_t y);
    virtual void CopyPixelsTo(TBitmap32& destination) const;
    virtual void CopySettingsTo(TBitmap32& destination) const;
    void Assign(const TBitmap32* source);
    // The streamed form: width, height (signed 32-bit little-endian), then the pixels.
    void WriteData(std::vector<std::uint8_t>& out) const;
    // Reads the streamed form; a stream that is short or malformed leaves an empty bitmap and
    // returns false. Changed is sent either way.
    bool ReadData(std::span<const std::uint8_t> data);
    // Equal as the streamed property compares them: both empty, or same size and pixels.
    bool DataEquals(const TBitmap32& other) const;
    // Writes a 32-bit Windows bitmap file; false when the file cannot be written.
    bool SaveToFile(const std::string& fileName) const;

    // The resampler that reads the bitmap at non-integer positions (owned).
    TCustomResampler* Resampler() const { return resampler_.get(); }
    void SetResampler(std::unique_ptr<TCustomResampler> resampler);
    std::string ResamplerClassName() const;
    void SetResamplerClassName(std::string_view name);

    std::function<void()> OnHandleChanged;
    TPixelCombineEvent OnPixelCombine;
    TAreaChangedEvent OnAreaChanged;

protected:
    void ApplySize(std::int32_t& width, std::int32_t& height, std::int32_t newWidth,
                   std::int32_t newHeight) override;
    virtual void HandleChanged();

private:
    void putRunClippedToBounds(std::int32_t x1, std::int32_t y, std::int32_t x2, TColor32 color,
                               bool blend);
    void runClipped(bool vertical, std::int32_t fixed, std::int32_t a, std::int32_t b,
                    TColor32 color, bool blend);
    void putColumnClippedToBounds(std::int32_t x, std::int32_t y1, std::int32_t y2, TColor32 color,
                                  bool blend);
    template <bool Clipped>
    void setPixelSubpixelImpl(std::int32_t x, std::int32_t y, TColor32 color);
    template <bool Blend>
    void lineClipped(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     TColor32 color, bool includeLast);
    TColor32 bilinear(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                      std::uint32_t fx, std::uint32_t fy) const;

    std::unique_ptr<TColor32[]> block_;
    TColor32* bits_ = nullptr;
    std::unique_ptr<TBitmapCanvas> canvas_;
    TRect clipRect_;
    TFixedRect fixedClipRect_;
    TRect subpixelClipRect_;
    bool clipping_ = false;
    TDrawMode drawMode_ = dmOpaque;
    TCombineMode combineMode_ = cmBlend;
    TWrapMode wrapMode_ = wmClamp;
    std::uint32_t masterAlpha_ = 255;
    TColor32 outerColor_ = 0;
    TArrayOfColor32 stippleColors_;
    TAreaChangedEvent savedAreaHandler_;
    bool reportOnly_ = false;
    std::unique_ptr<TCustomResampler> resampler_;
    bool fontSelected_ = false;
    TPoint penPos_;
    TFixedPoint penPosF_;
};

// Copies the source rectangle of source onto destination at (x, y) by the draw mode, limited to
// the destination clip. Throws std::invalid_argument for a missing bitmap.
void TransferBlock(TBitmap32* destination, std::int32_t x, std::int32_t y,
                   const TRect& destinationClip, TBitmap32* source, const TRect& sourceRect,
                   TDrawMode drawMode, const TPixelCombineEvent& combine = {});

// The largest pixel block a bitmap asks for; bigger sizes fail like an allocation failure.
constexpr std::int64_t kMaxBitmapPixels = std::int64_t{1} << 28;

} // namespace quorvel
