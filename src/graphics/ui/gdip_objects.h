#pragma once

// The drawing-object layer: fonts, brushes, pens, string formats, images and graphics surfaces
// in the classes the displays draw with, served by QPainter, QFont, QPen, QBrush and QImage.
// Each wrapper owns its Qt object, keeps the last failing status and adds no drawing logic. Lines
// and shapes are drawn without antialiasing (the displays never switch smoothing on); text is
// drawn with the text rendering hint in force.
//
// Also here: the colour helpers that build 32-bit ARGB colours from platform colour values, the
// program-wide shared fonts, brushes, string formats and pens made from the colour scheme, and
// DrawSignalMinMax. UI thread only.

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TZORGUI;

// Status codes (0 = Ok).
enum GpStatus : std::int32_t {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
};

using ARGB = std::uint32_t;

// Enumeration values of the layer.
enum StringAlignment : std::int32_t {
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2
};
enum LineJoin : std::int32_t { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2 };
enum DashStyle : std::int32_t {
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3
};
enum LineCap : std::int32_t { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2 };
enum FontStyle : std::int32_t { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2 };
enum GpUnit : std::int32_t { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
enum TextRenderingHint : std::int32_t {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};
// The pixel format of every off-screen bitmap: 32 bits per pixel ARGB.
inline constexpr std::int32_t PixelFormat32bppARGB = 0x0026200A;

struct TGPPointF {
    float X = 0, Y = 0;
};
struct TGPPoint {
    std::int32_t X = 0, Y = 0;
};
struct TGPRectF {
    float X = 0, Y = 0, Width = 0, Height = 0;
};
struct TGPRect {
    std::int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// alpha << 24 | red << 16 | green << 8 | blue.
constexpr ARGB MakeColor(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
}
// 0x00BBGGRR to 0xFFRRGGBB; the top byte of the platform value is ignored.
constexpr ARGB ColorRefToARGB(std::uint32_t colour) {
    return MakeColor(255, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}
// As ColorRefToARGB with the given alpha; alpha outside 0..255 throws std::out_of_range.
ARGB ColorToARGB(std::int32_t alpha, std::uint32_t colour);
TGPPointF MakePointF(float x, float y);

// The picture encoders (the program's picture-save list).
struct ImageCodecInfo {
    std::string FormatName; // "PNG"
    std::string MimeType;   // "image/png"
    std::string FilenameExtension;
};
void GetImageEncodersSize(std::uint32_t& count, std::uint32_t& size);
GpStatus GetImageEncoders(std::uint32_t count, std::uint32_t size,
                          std::vector<ImageCodecInfo>& encoders);

class TGdiplusBase {
public:
    virtual ~TGdiplusBase() = default;
    // The last failing status, reset to Ok.
    GpStatus GetLastStatus() {
        const GpStatus s = lastStatus_;
        lastStatus_ = Ok;
        return s;
    }

protected:
    GpStatus keep(GpStatus s) {
        if (s != Ok) lastStatus_ = s;
        return s;
    }
    GpStatus lastStatus_ = Ok;
};

class TGPFontFamily : public TGdiplusBase {
public:
    static std::unique_ptr<TGPFontFamily> CreateEmpty();
    // Families the system does not have give FontFamilyNotFound.
    static std::unique_ptr<TGPFontFamily> CreateFromName(std::string_view name,
                                                         const void* collection = nullptr);
    bool IsValid() const { return valid_; }
    const QString& Family() const { return family_; }

private:
    friend TGPFontFamily* GenericSansSerifFontFamily();
    QString family_;
    bool valid_ = false;
};
// The cached generic sans-serif family, made on first use; lives until program end.
TGPFontFamily* GenericSansSerifFontFamily();

class TGPFont : public TGdiplusBase {
public:
    static std::unique_ptr<TGPFont> CreateFromFamily(const TGPFontFamily* family, float size,
                                                     std::int32_t style, GpUnit unit);
    // Falls back to the generic sans-serif family when the name is not a system family.
    static std::unique_ptr<TGPFont> CreateFromName(std::string_view name, float size,
                                                   std::int32_t style = FontStyleRegular,
                                                   GpUnit unit = UnitPoint,
                                                   const void* collection = nullptr);
    float GetSize();
    bool IsValid() const { return valid_; }
    const QFont& Font() const { return font_; }

private:
    GpStatus make(const TGPFontFamily* family, float size, std::int32_t style, GpUnit unit);
    QFont font_;
    float size_ = 0;
    bool valid_ = false;
};

class TGPImage : public TGdiplusBase {
public:
    // `format` names the encoder ("PNG", "JPEG", "BMP"); quality from 0 to 100, -1 default.
    GpStatus Save(const std::string& fileName, const std::string& format, int quality = -1);
    std::uint32_t GetWidth();
    std::uint32_t GetHeight();
    QImage& Image() { return image_; }
    const QImage& Image() const { return image_; }

protected:
    QImage image_;
};

class TGPBitmap : public TGPImage {
public:
    static std::unique_ptr<TGPBitmap> CreateFromFile(const std::string& fileName,
                                                     bool useEmbeddedColourManagement);
    static std::unique_ptr<TGPBitmap> CreateSized(std::int32_t width, std::int32_t height,
                                                  std::int32_t format = PixelFormat32bppARGB);
    // From a platform bitmap (a QImage here); the palette argument has no use.
    static std::unique_ptr<TGPBitmap> CreateFromHBITMAP(const QImage& bitmap,
                                                        const void* palette = nullptr);
    static std::unique_ptr<TGPBitmap> CreateFromNative(QImage image);
    // A copy of the area, or null when it fails (the status is kept in this bitmap).
    std::unique_ptr<TGPBitmap> CloneArea(std::int32_t x, std::int32_t y, std::int32_t width,
                                         std::int32_t height, std::int32_t format);
    std::unique_ptr<TGPBitmap> CloneRect(const TGPRect& rect, std::int32_t format) {
        return CloneArea(rect.X, rect.Y, rect.Width, rect.Height, format);
    }
};

class TGPBrush : public TGdiplusBase {
public:
    virtual std::unique_ptr<TGPBrush> Clone();
    static std::unique_ptr<TGPBrush> CreateFromNative(const QBrush& brush, GpStatus status);
    const QBrush& Brush() const { return brush_; }

protected:
    QBrush brush_;
};

class TGPSolidBrush : public TGPBrush {
public:
    static std::unique_ptr<TGPSolidBrush> Create(ARGB colour);
    GpStatus SetColor(ARGB colour);
    ARGB GetColor() const;
};

class TGPPen : public TGdiplusBase {
public:
    static std::unique_ptr<TGPPen> Create(ARGB colour, float width = 1.0f);
    static std::unique_ptr<TGPPen> CreateFromBrush(const TGPBrush* brush, float width = 1.0f);
    GpStatus SetWidth(float width);
    float GetWidth();
    GpStatus SetColor(ARGB colour);
    ARGB GetColor() const;
    GpStatus SetDashStyle(std::int32_t style);
    GpStatus SetLineJoin(std::int32_t join);
    GpStatus SetEndCap(std::int32_t cap);
    const QPen& Pen() const { return pen_; }

private:
    QPen pen_;
};

class TGPStringFormat : public TGdiplusBase {
public:
    static std::unique_ptr<TGPStringFormat> Create(std::int32_t formatFlags = 0,
                                                   std::int32_t language = 0);
    GpStatus SetAlignment(std::int32_t alignment);
    GpStatus SetLineAlignment(std::int32_t alignment);
    std::int32_t Alignment() const { return alignment_; }
    std::int32_t LineAlignment() const { return lineAlignment_; }

private:
    std::int32_t alignment_ = StringAlignmentNear;
    std::int32_t lineAlignment_ = StringAlignmentNear;
};

class TGPGraphics : public TGdiplusBase {
public:
    // On a paint device (a widget in its paint event, an image, a printer).
    static std::unique_ptr<TGPGraphics> CreateFromHDC(QPaintDevice* device);
    // On a bitmap; without one every drawing call fails without effect.
    static std::unique_ptr<TGPGraphics> CreateFromImage(TGPBitmap* bitmap);
    // On a painter that is painting already (a frame being composed): the drawing joins what
    // the painter draws, and the painter's state is back as it was when the graphics goes.
    static std::unique_ptr<TGPGraphics> CreateOnPainter(QPainter& painter);
    ~TGPGraphics() override;

    bool IsValid() const { return painter_ != nullptr; }
    QPainter* Painter() { return painter_; }

    GpStatus SetTextRenderingHint(std::int32_t hint);
    GpStatus Clear(ARGB colour);
    GpStatus DrawLine(const TGPPen* pen, float x1, float y1, float x2, float y2);
    GpStatus DrawLineI(const TGPPen* pen, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                       std::int32_t y2);
    GpStatus DrawLines(const TGPPen* pen, std::span<const TGPPointF> points);
    GpStatus DrawLinesI(const TGPPen* pen, std::span<const TGPPoint> points);
    GpStatus DrawPolygonI(const TGPPen* pen, std::span<const TGPPoint> points);
    // A cardinal spline through the points.
    GpStatus DrawCurve(const TGPPen* pen, std::span<const TGPPointF> points, float tension);
    GpStatus DrawRectangle(const TGPPen* pen, float x, float y, float width, float height);
    GpStatus DrawRectangleI(const TGPPen* pen, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height);
    GpStatus DrawRectangleRectF(const TGPPen* pen, const TGPRectF& r) {
        return DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
    }
    GpStatus DrawRectangleRect(const TGPPen* pen, const TGPRect& r) {
        return DrawRectangleI(pen, r.X, r.Y, r.Width, r.Height);
    }
    GpStatus FillRectangle(const TGPBrush* brush, float x, float y, float width, float height);
    GpStatus FillRectangleI(const TGPBrush* brush, std::int32_t x, std::int32_t y,
                            std::int32_t width, std::int32_t height);
    GpStatus FillRectangleRectF(const TGPBrush* brush, const TGPRectF& r) {
        return FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
    }
    GpStatus FillRectangleRect(const TGPBrush* brush, const TGPRect& r) {
        return FillRectangleI(brush, r.X, r.Y, r.Width, r.Height);
    }
    // Text is UTF-8; length -1 takes all of it. Font, format and brush may be null.
    GpStatus DrawStringInRect(std::string_view text, std::int32_t length, const TGPFont* font,
                              const TGPRectF& layout, const TGPStringFormat* format,
                              const TGPBrush* brush);
    GpStatus DrawStringAtFormatted(std::string_view text, std::int32_t length, const TGPFont* font,
                                   const TGPPointF& origin, const TGPStringFormat* format,
                                   const TGPBrush* brush);
    GpStatus DrawStringAt(std::string_view text, std::int32_t length, const TGPFont* font,
                          const TGPPointF& origin, const TGPBrush* brush);
    GpStatus MeasureStringInRect(std::string_view text, std::int32_t length, const TGPFont* font,
                                 const TGPRectF& layout, const TGPStringFormat* format,
                                 TGPRectF& boundingBox, std::int32_t* codepointsFitted = nullptr,
                                 std::int32_t* linesFilled = nullptr);
    GpStatus MeasureStringAt(std::string_view text, std::int32_t length, const TGPFont* font,
                             const TGPPointF& origin, const TGPStringFormat* format,
                             TGPRectF& boundingBox);
    GpStatus DrawImage(TGPImage* image, float x, float y);
    GpStatus DrawImageI(TGPImage* image, std::int32_t x, std::int32_t y);
    GpStatus DrawImageAtPointF(TGPImage* image, const TGPPointF& p) {
        return DrawImage(image, p.X, p.Y);
    }
    // Combine mode 0 replaces the clip.
    GpStatus SetClipRectF(const TGPRectF& rect, std::int32_t combineMode = 0);
    GpStatus GetVisibleClipBounds(TGPRectF& rect);
    GpStatus GetVisibleClipBoundsI(TGPRect& rect);

private:
    QRectF layoutBox(std::string_view text, std::int32_t length, const TGPFont* font,
                     const TGPRectF& layout, const TGPStringFormat* format, QString& s,
                     QFont& qfont);
    std::unique_ptr<QPainter> ownPainter_;
    QPainter* painter_ = nullptr;
    QPaintDevice* device_ = nullptr;
};

// ----- shared objects

extern std::unique_ptr<TGPFont> GPLabelFont;
extern std::unique_ptr<TGPFont> GPMarkerFont;
extern std::unique_ptr<TGPSolidBrush> GPBrushColor2;
extern std::unique_ptr<TGPSolidBrush> GPBrushPanelText;
extern std::unique_ptr<TGPSolidBrush> GPBrushPanel;
extern std::unique_ptr<TGPSolidBrush> GPBrushColor4;
extern std::unique_ptr<TGPSolidBrush> GPBrushColor1;
extern std::unique_ptr<TGPSolidBrush> GPBrushColor11;
extern std::unique_ptr<TGPStringFormat> GPFormatCenterCenter;
extern std::unique_ptr<TGPStringFormat> GPFormatFarNear;
extern std::unique_ptr<TGPStringFormat> GPFormatNearCenter;
extern std::unique_ptr<TGPStringFormat> GPFormatFarCenter;
extern std::unique_ptr<TGPStringFormat> GPFormatCenterNear;
extern std::unique_ptr<TGPStringFormat> GPFormatNearNear;
extern std::unique_ptr<TGPStringFormat> GPFormatNearFar;
extern std::unique_ptr<TGPPen> GPPenColor3;
extern std::unique_ptr<TGPPen> GPPenColor2Round;
extern std::unique_ptr<TGPPen> GPPenColor7;
extern std::unique_ptr<TGPPen> GPPenColor11;
extern std::unique_ptr<TGPPen> GPPenColor11Dash;
extern std::unique_ptr<TGPPen> GPPenColor20Dot;

// Makes the 21 shared objects from the scheme. `mainWindowFontName` is the main window's font
// name, empty while there is no main window (then the two fonts are not made).
void CreateSharedGdipObjects(const TZORGUI& scheme, const std::string& mainWindowFontName);
// Frees every shared object that exists and clears its global, so nothing is freed twice.
void FreeSharedGdipObjects();
// After a scheme change: new colours into the existing brushes and pens (not the panel text
// brush), the label font made again when its size differs, the marker font always.
void RecolourSharedGdipObjects(const TZORGUI& scheme, const std::string& mainWindowFontName);

// The polyline of DrawSignalMinMax in `area`: sample i lies at x = round((i + o) * W / span),
// o = round((span - n) / 2) - viewShift + traceShift; each pixel column that a later sample
// leaves adds its smallest and its largest sample (one point when they are equal), the first
// column's extremes starting at 0; the column still open at the end and the last two samples
// add nothing. y = round(Y + H / 2 - v * H / 2 * yScale), held within one area height beyond
// the area's edges.
std::vector<TGPPoint> SignalMinMaxPolyline(std::span<const double> samples, std::int32_t traceShift,
                                           std::int32_t viewShift, std::int32_t span,
                                           const TGPRect& area, double yScale);
// Draws samples as one polyline reduced to the extremes of each pixel column, into the
// graphics' visible clip bounds.
void DrawSignalMinMax(TGPGraphics* graphics, const TGPPen* pen, std::span<const double> samples,
                      std::int32_t traceShift, std::int32_t viewShift, std::int32_t span,
                      double yScale);

} // namespace quorvel
