/*
 * Puts fonts, images, brushes, pens, string formats and a drawing surface with GDI+-style calls on
 * top of Qt's own classes. Creation functions hand back an object even on failure and record the
 * reason in lastStatus_, while drawing calls return a GpStatus and refuse to run without a
 * painter. Text drawing and text measuring go through the same layout step, so their boxes agree.
 * A set of global fonts, brushes, pens and formats is built from a colour scheme, recoloured when
 * the scheme changes and freed together; they must be created before drawing code uses them. The
 * last part reduces a long sample series to a low and a high point per pixel column and draws it
 * as one line.
 */
#include "graphics/ui/gdip_objects.h"

#include "core/colour_scheme.h"
#include "platform/number_format.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvel {

// Keeps the low 24 bits of the converted colour and writes alpha into the top byte, so whatever
// alpha ColorRefToARGB supplies is dropped. Alpha 128 gives a top byte of 0x80. A value outside 0
// to 255 throws instead of returning a status, because it would spill past its byte.
ARGB ColorToARGB(std::int32_t alpha, std::uint32_t colour) {
    if (alpha < 0 || alpha > 255) throw std::out_of_range("alpha out of range");
    return (ColorRefToARGB(colour) & 0x00FFFFFFu) | (static_cast<ARGB>(alpha) << 24);
}

TGPPointF MakePointF(float x, float y) {
    return {x, y};
}

namespace {

// QColor takes red, green, blue, alpha, while the ARGB word has alpha in the top byte. 0x80FF0000
// becomes red 255, green 0, blue 0, alpha 128.
QColor qColour(ARGB c) {
    return QColor(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>(c & 0xFF), static_cast<int>(c >> 24));
}

// Inverse of qColour: it reads the 8-bit channels back, so a colour set through a brush or pen is
// returned by GetColor with its alpha intact.
ARGB argbOf(const QColor& c) {
    return MakeColor(static_cast<std::uint8_t>(c.alpha()), static_cast<std::uint8_t>(c.red()),
                     static_cast<std::uint8_t>(c.green()), static_cast<std::uint8_t>(c.blue()));
}

// The length is applied after decoding, so it counts UTF-16 units and not bytes of the UTF-8
// input: with length 1, "éa" keeps "é" although that letter takes two bytes. A negative length, or
// one beyond the end, keeps the whole text.
QString qText(std::string_view text, std::int32_t length) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (length >= 0 && length < s.size()) s.truncate(length);
    return s;
}

// Derives each entry from a MIME type that Qt can write: "image/png" gives the format name "PNG"
// and the extension "*.PNG". The list is rebuilt on each call, so both encoder queries below see
// the same source.
std::vector<ImageCodecInfo> encoderList() {
    std::vector<ImageCodecInfo> out;
    for (const QByteArray& mime : QImageWriter::supportedMimeTypes()) {
        ImageCodecInfo info;
        info.MimeType = mime.toStdString();
        const auto slash = info.MimeType.find('/');
        // A type without a slash is used whole as the format name.
        info.FormatName =
            slash == std::string::npos ? info.MimeType : info.MimeType.substr(slash + 1);
        // std::toupper is undefined for negative values other than EOF, hence the step through
        // unsigned char before the call.
        for (char& c : info.FormatName)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        info.FilenameExtension = "*." + info.FormatName;
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace

// The size is the entry count times the struct size. GetImageEncoders tests against the same
// product, so the two figures can be passed straight on to it.
void GetImageEncodersSize(std::uint32_t& count, std::uint32_t& size) {
    const auto list = encoderList();
    count = static_cast<std::uint32_t>(list.size());
    size = static_cast<std::uint32_t>(list.size() * sizeof(ImageCodecInfo));
}

// Both figures act as minimums: larger ones are accepted, and the vector ends up with the real
// number of entries. When either is too small, the caller's vector is left untouched.
GpStatus GetImageEncoders(std::uint32_t count, std::uint32_t size,
                          std::vector<ImageCodecInfo>& encoders) {
    auto list = encoderList();
    if (count < list.size() || size < list.size() * sizeof(ImageCodecInfo))
        return InsufficientBuffer;
    encoders = std::move(list);
    return Ok;
}

// ----- fonts

std::unique_ptr<TGPFontFamily> TGPFontFamily::CreateEmpty() {
    return std::unique_ptr<TGPFontFamily>(new TGPFontFamily());
}

// Looks the name up without substitution: an empty or unknown name gives an object marked
// FontFamilyNotFound. The choice of a replacement is left to TGPFont::CreateFromName. The
// collection argument is ignored.
std::unique_ptr<TGPFontFamily> TGPFontFamily::CreateFromName(std::string_view name, const void*) {
    auto family = CreateEmpty();
    const QString q = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (!q.isEmpty() && QFontDatabase::hasFamily(q)) {
        family->family_ = q;
        family->valid_ = true;
    } else {
        family->keep(FontFamilyNotFound);
    }
    return family;
}

// Built on the first call and kept in a function-level static, so callers borrow the pointer and
// must not delete it.
TGPFontFamily* GenericSansSerifFontFamily() {
    static std::unique_ptr<TGPFontFamily> cached;
    if (cached == nullptr) {
        cached = TGPFontFamily::CreateEmpty();
        // QFontInfo reports the family the platform really matched, not the one requested, so
        // family_ receives the name of an actual font instead of the generic "sans-serif".
        QFont probe;
        probe.setStyleHint(QFont::SansSerif);
        probe.setFamily(QStringLiteral("sans-serif"));
        cached->family_ = QFontInfo(probe).family();
        cached->valid_ = true;
    }
    return cached.get();
}

// Common step of both font factories. The test is written as !(size > 0) so that NaN is refused
// along with zero and negative sizes. Points keep their fraction, while every other unit is taken
// as whole pixels with a floor of one: 12.5 becomes 13 and 0.3 becomes 1. A refused call returns
// before it changes the font.
GpStatus TGPFont::make(const TGPFontFamily* family, float size, std::int32_t style, GpUnit unit) {
    if (family == nullptr || !family->IsValid() || !(size > 0)) return InvalidParameter;
    font_ = QFont(family->Family());
    if (unit == UnitPoint)
        font_.setPointSizeF(size);
    else
        font_.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font_.setBold((style & FontStyleBold) != 0);
    font_.setItalic((style & FontStyleItalic) != 0);
    // Holds the size as requested, before any pixel rounding. RecolourSharedGdipObjects compares
    // it exactly with the scheme's size to decide whether a new font is needed.
    size_ = size;
    valid_ = true;
    return Ok;
}

std::unique_ptr<TGPFont> TGPFont::CreateFromFamily(const TGPFontFamily* family, float size,
                                                   std::int32_t style, GpUnit unit) {
    auto font = std::unique_ptr<TGPFont>(new TGPFont());
    font->lastStatus_ = font->make(family, size, style, unit);
    return font;
}

// Tries the named family first and turns to the generic sans-serif one when the name is unknown,
// so a missing font still gives usable text with status Ok. A size of zero fails with either
// family and ends as InvalidParameter.
std::unique_ptr<TGPFont> TGPFont::CreateFromName(std::string_view name, float size,
                                                 std::int32_t style, GpUnit unit,
                                                 const void* collection) {
    auto font = std::unique_ptr<TGPFont>(new TGPFont());
    auto family = TGPFontFamily::CreateFromName(name, collection);
    font->lastStatus_ = family->GetLastStatus();
    const TGPFontFamily* use = family.get();
    if (font->lastStatus_ != Ok) {
        use = GenericSansSerifFontFamily();
        font->lastStatus_ = use->IsValid() ? Ok : FontFamilyNotFound;
        if (font->lastStatus_ != Ok) return font;
    }
    font->lastStatus_ = font->make(use, size, style, unit);
    // Second attempt with the generic family. It overwrites the status of the first, so the caller
    // sees the outcome of the last attempt.
    if (font->lastStatus_ != Ok && GenericSansSerifFontFamily()->IsValid())
        font->lastStatus_ = font->make(GenericSansSerifFontFamily(), size, style, unit);
    return font;
}

// An invalid font records InvalidParameter but still returns the stored size, so the status has to
// be checked to tell the two cases apart.
float TGPFont::GetSize() {
    if (!valid_) keep(InvalidParameter);
    return size_;
}

// ----- images

GpStatus TGPImage::Save(const std::string& fileName, const std::string& format, int quality) {
    // Any failure of the writer, such as an unknown format or a path that cannot be written, is
    // reported as Win32Error. A negative quality leaves the writer's default in place.
    if (image_.isNull()) return keep(InvalidParameter);
    QImageWriter writer(QString::fromStdString(fileName), QByteArray::fromStdString(format));
    if (quality >= 0) writer.setQuality(quality);
    return keep(writer.write(image_) ? Ok : Win32Error);
}

// A null QImage has width 0, so the caller gets 0 together with a recorded InvalidParameter.
std::uint32_t TGPImage::GetWidth() {
    if (image_.isNull()) keep(InvalidParameter);
    return static_cast<std::uint32_t>(image_.width());
}

std::uint32_t TGPImage::GetHeight() {
    if (image_.isNull()) keep(InvalidParameter);
    return static_cast<std::uint32_t>(image_.height());
}

// A missing file is told apart from other read failures, which are all reported as
// UnknownImageFormat. A loaded picture is converted to premultiplied ARGB, the same layout
// CreateSized uses, so later painting works on one pixel format whatever the file held.
std::unique_ptr<TGPBitmap> TGPBitmap::CreateFromFile(const std::string& fileName, bool) {
    auto bitmap = std::unique_ptr<TGPBitmap>(new TGPBitmap());
    QImageReader reader(QString::fromStdString(fileName));
    QImage image = reader.read();
    if (image.isNull())
        bitmap->lastStatus_ =
            reader.error() == QImageReader::FileNotFoundError ? FileNotFound : UnknownImageFormat;
    else
        bitmap->image_ = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return bitmap;
}

std::unique_ptr<TGPBitmap> TGPBitmap::CreateSized(std::int32_t width, std::int32_t height,
                                                  std::int32_t format) {
    auto bitmap = std::unique_ptr<TGPBitmap>(new TGPBitmap());
    if (width <= 0 || height <= 0 || format != PixelFormat32bppARGB) {
        bitmap->lastStatus_ = InvalidParameter;
        return bitmap;
    }
    // QImage signals a failed allocation by being null, and its fresh pixels are uninitialised.
    // Without the transparent fill below, a new bitmap would show random content wherever nothing
    // is drawn.
    bitmap->image_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (bitmap->image_.isNull())
        bitmap->lastStatus_ = OutOfMemory;
    else
        bitmap->image_.fill(Qt::transparent);
    return bitmap;
}

std::unique_ptr<TGPBitmap> TGPBitmap::CreateFromHBITMAP(const QImage& source, const void*) {
    auto bitmap = std::unique_ptr<TGPBitmap>(new TGPBitmap());
    if (source.isNull())
        bitmap->lastStatus_ = InvalidParameter;
    else
        bitmap->image_ = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return bitmap;
}

// Takes the image over as it is, with no null check and no format conversion, so the caller
// answers for both. CloneArea meets this by checking its rectangle first.
std::unique_ptr<TGPBitmap> TGPBitmap::CreateFromNative(QImage image) {
    auto bitmap = std::unique_ptr<TGPBitmap>(new TGPBitmap());
    bitmap->image_ = std::move(image);
    return bitmap;
}

// Unlike the factories it returns nullptr on bad input and records the error on the source bitmap.
// The rectangle must lie wholly inside, since QImage::copy would otherwise pad the outside with
// blank pixels. In an image 100 wide, x 90 with width 10 passes and width 11 is refused. The
// pixels are copied, so later drawing on one bitmap does not show in the other.
std::unique_ptr<TGPBitmap> TGPBitmap::CloneArea(std::int32_t x, std::int32_t y, std::int32_t width,
                                                std::int32_t height, std::int32_t format) {
    if (image_.isNull() || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x + width > image_.width() || y + height > image_.height() ||
        format != PixelFormat32bppARGB) {
        keep(InvalidParameter);
        return nullptr;
    }
    return CreateFromNative(image_.copy(x, y, width, height));
}

// ----- brushes and pens

std::unique_ptr<TGPBrush> TGPBrush::Clone() {
    // The status travels with the brush, so a copy of a failed brush is marked as failed too.
    return CreateFromNative(brush_, lastStatus_);
}

std::unique_ptr<TGPBrush> TGPBrush::CreateFromNative(const QBrush& brush, GpStatus status) {
    auto out = std::unique_ptr<TGPBrush>(new TGPBrush());
    out->brush_ = brush;
    out->lastStatus_ = status;
    return out;
}

std::unique_ptr<TGPSolidBrush> TGPSolidBrush::Create(ARGB colour) {
    auto brush = std::unique_ptr<TGPSolidBrush>(new TGPSolidBrush());
    brush->brush_ = QBrush(qColour(colour));
    return brush;
}

// Changes the existing brush in place, so code that holds a pointer to it paints in the new colour
// from then on. The shared brushes are recoloured this way.
GpStatus TGPSolidBrush::SetColor(ARGB colour) {
    brush_.setColor(qColour(colour));
    return Ok;
}

ARGB TGPSolidBrush::GetColor() const {
    return argbOf(brush_.color());
}

// Flat caps and mitred joins are set by hand because QPen starts with square caps and bevelled
// joins, which would lengthen lines and cut corners. A negative or NaN width still yields a pen
// object, marked InvalidParameter.
std::unique_ptr<TGPPen> TGPPen::Create(ARGB colour, float width) {
    auto pen = std::unique_ptr<TGPPen>(new TGPPen());
    pen->pen_ = QPen(qColour(colour));
    pen->pen_.setWidthF(width);
    pen->pen_.setCapStyle(Qt::FlatCap);
    pen->pen_.setJoinStyle(Qt::MiterJoin);
    if (!(width >= 0)) pen->lastStatus_ = InvalidParameter;
    return pen;
}

std::unique_ptr<TGPPen> TGPPen::CreateFromBrush(const TGPBrush* brush, float width) {
    auto pen = std::unique_ptr<TGPPen>(new TGPPen());
    if (brush == nullptr) {
        pen->lastStatus_ = InvalidParameter;
        return pen;
    }
    // Spells out the same flat caps and mitred joins as Create, so pens from both factories end
    // and join lines alike.
    pen->pen_ = QPen(brush->Brush(), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

// A negative or NaN width is refused and the pen keeps its old one. Zero is accepted, which Qt
// draws as a line one pixel wide whatever the scale.
GpStatus TGPPen::SetWidth(float width) {
    if (!(width >= 0)) return keep(InvalidParameter);
    pen_.setWidthF(width);
    return Ok;
}

float TGPPen::GetWidth() {
    return static_cast<float>(pen_.widthF());
}

GpStatus TGPPen::SetColor(ARGB colour) {
    pen_.setColor(qColour(colour));
    return Ok;
}

ARGB TGPPen::GetColor() const {
    return argbOf(pen_.color());
}

// The style number is the index into the table: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4
// dash-dot-dot. The range check has to follow the table's length if an entry is added.
GpStatus TGPPen::SetDashStyle(std::int32_t style) {
    static constexpr Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                               Qt::DashDotLine, Qt::DashDotDotLine};
    if (style < 0 || style > 4) return keep(InvalidParameter);
    pen_.setStyle(kStyles[style]);
    return Ok;
}

// Indexed as 0 mitre, 1 bevel, 2 round. An out-of-range number leaves the current join as it was.
GpStatus TGPPen::SetLineJoin(std::int32_t join) {
    static constexpr Qt::PenJoinStyle kJoins[] = {Qt::MiterJoin, Qt::BevelJoin, Qt::RoundJoin};
    if (join < 0 || join > 2) return keep(InvalidParameter);
    pen_.setJoinStyle(kJoins[join]);
    return Ok;
}

// Indexed as 0 flat, 1 square, 2 round. QPen holds a single cap style, so the choice applies to
// both ends of a line.
GpStatus TGPPen::SetEndCap(std::int32_t cap) {
    static constexpr Qt::PenCapStyle kCaps[] = {Qt::FlatCap, Qt::SquareCap, Qt::RoundCap};
    if (cap < 0 || cap > 2) return keep(InvalidParameter);
    pen_.setCapStyle(kCaps[cap]);
    return Ok;
}

// Both arguments are ignored. Alignment is set afterwards through the two setters, as makeFormat
// does.
std::unique_ptr<TGPStringFormat> TGPStringFormat::Create(std::int32_t, std::int32_t) {
    return std::unique_ptr<TGPStringFormat>(new TGPStringFormat());
}

// The value is stored and not interpreted here; layoutBox reads it when text is placed. A value
// outside 0 to 2 leaves the previous one in force.
GpStatus TGPStringFormat::SetAlignment(std::int32_t alignment) {
    if (alignment < 0 || alignment > 2) return keep(InvalidParameter);
    alignment_ = alignment;
    return Ok;
}

GpStatus TGPStringFormat::SetLineAlignment(std::int32_t alignment) {
    if (alignment < 0 || alignment > 2) return keep(InvalidParameter);
    lineAlignment_ = alignment;
    return Ok;
}

// ----- graphics

std::unique_ptr<TGPGraphics> TGPGraphics::CreateFromHDC(QPaintDevice* device) {
    auto g = std::unique_ptr<TGPGraphics>(new TGPGraphics());
    if (device == nullptr) {
        g->lastStatus_ = InvalidParameter;
        return g;
    }
    // The device is borrowed and must outlive this object, because the painter stays open on it
    // until the destructor ends it.
    g->device_ = device;
    g->ownPainter_ = std::make_unique<QPainter>(device);
    // QPainter's constructor cannot report failure, so isActive is the test; it is false, for
    // instance, when another painter is already open on the same device. The painter is dropped
    // before painter_ is set, so later drawing calls refuse to run.
    if (!g->ownPainter_->isActive()) {
        g->ownPainter_.reset();
        g->lastStatus_ = WrongState;
        return g;
    }
    g->painter_ = g->ownPainter_.get();
    g->painter_->setRenderHint(QPainter::Antialiasing, false);
    return g;
}

std::unique_ptr<TGPGraphics> TGPGraphics::CreateOnPainter(QPainter& painter) {
    auto g = std::unique_ptr<TGPGraphics>(new TGPGraphics());
    if (!painter.isActive() || painter.device() == nullptr) {
        g->lastStatus_ = WrongState;
        return g;
    }
    g->device_ = painter.device();
    g->painter_ = &painter;
    // The state is saved before the first change, and the destructor restores it. The caller's
    // painter must therefore stay active for as long as this object lives, and any save the caller
    // makes in between must be matched by a restore.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    return g;
}

std::unique_ptr<TGPGraphics> TGPGraphics::CreateFromImage(TGPBitmap* bitmap) {
    if (bitmap == nullptr || bitmap->Image().isNull()) {
        auto g = std::unique_ptr<TGPGraphics>(new TGPGraphics());
        g->lastStatus_ = InvalidParameter;
        return g;
    }
    // The painter works directly on the bitmap's own pixels, so the bitmap must outlive the
    // graphics object and keep its image in place.
    return CreateFromHDC(&bitmap->Image());
}

// Ends a painter created here, but hands a borrowed one back still open. After a failed creation
// neither pointer is set, so nothing is done.
TGPGraphics::~TGPGraphics() {
    if (ownPainter_ != nullptr)
        ownPainter_->end();
    else if (painter_ != nullptr)
        painter_->restore(); // the caller's painter as it was handed over
}

GpStatus TGPGraphics::SetTextRenderingHint(std::int32_t hint) {
    if (!painter_) return keep(InvalidParameter);
    if (hint < 0 || hint > 5) return keep(InvalidParameter);
    // Qt has one on/off switch for smooth text, so the two single-bit hints turn it off and the
    // remaining hints turn it on alike.
    const bool aliased = hint == TextRenderingHintSingleBitPerPixelGridFit ||
                         hint == TextRenderingHintSingleBitPerPixel;
    painter_->setRenderHint(QPainter::TextAntialiasing, !aliased);
    return Ok;
}

// Source mode makes the colour replace the pixels, alpha included. With the usual blending,
// clearing to a transparent colour would leave the old picture in place. The previous mode is put
// back for later calls. The fill still respects a clip set on the painter.
GpStatus TGPGraphics::Clear(ARGB colour) {
    if (!painter_) return keep(InvalidParameter);
    const auto mode = painter_->compositionMode();
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    painter_->fillRect(QRect(0, 0, device_->width(), device_->height()), qColour(colour));
    painter_->setCompositionMode(mode);
    return Ok;
}

// Each drawing method sets the pen it needs just before drawing and leaves it on the painter, so
// calls do not depend on what an earlier one selected.
GpStatus TGPGraphics::DrawLine(const TGPPen* pen, float x1, float y1, float x2, float y2) {
    if (!painter_ || pen == nullptr) return keep(InvalidParameter);
    painter_->setPen(pen->Pen());
    painter_->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    return Ok;
}

GpStatus TGPGraphics::DrawLineI(const TGPPen* pen, std::int32_t x1, std::int32_t y1,
                                std::int32_t x2, std::int32_t y2) {
    if (!painter_ || pen == nullptr) return keep(InvalidParameter);
    painter_->setPen(pen->Pen());
    painter_->drawLine(QPoint(x1, y1), QPoint(x2, y2));
    return Ok;
}

namespace {
QPolygon toPolygon(std::span<const TGPPoint> points) {
    QPolygon polygon(static_cast<int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
        polygon.setPoint(static_cast<int>(i), points[i].X, points[i].Y);
    return polygon;
}
} // namespace

// Draws an open line through the points. Fewer than two give no segment and are refused.
GpStatus TGPGraphics::DrawLinesI(const TGPPen* pen, std::span<const TGPPoint> points) {
    if (!painter_ || pen == nullptr || points.size() < 2) return keep(InvalidParameter);
    painter_->setPen(pen->Pen());
    painter_->drawPolyline(toPolygon(points));
    return Ok;
}

GpStatus TGPGraphics::DrawLines(const TGPPen* pen, std::span<const TGPPointF> points) {
    if (!painter_ || pen == nullptr || points.size() < 2) return keep(InvalidParameter);
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const TGPPointF& p : points)
        polygon.append(QPointF(p.X, p.Y));
    painter_->setPen(pen->Pen());
    painter_->drawPolyline(polygon);
    return Ok;
}

GpStatus TGPGraphics::DrawPolygonI(const TGPPen* pen, std::span<const TGPPoint> points) {
    if (!painter_ || pen == nullptr || points.size() < 2) return keep(InvalidParameter);
    painter_->setPen(pen->Pen());
    // drawPolygon fills with the painter's current brush, so it is cleared to leave just the
    // outline. Unlike drawPolyline, it also joins the last point back to the first.
    painter_->setBrush(Qt::NoBrush);
    painter_->drawPolygon(toPolygon(points));
    return Ok;
}

GpStatus TGPGraphics::DrawCurve(const TGPPen* pen, std::span<const TGPPointF> p, float tension) {
    if (!painter_ || pen == nullptr || p.size() < 2) return keep(InvalidParameter);
    // Cardinal spline: each segment a cubic whose tangents are tension/3 of the neighbour chord.
    const auto at = [&](std::ptrdiff_t i) {
        i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(p.size()) - 1);
        return QPointF(p[static_cast<std::size_t>(i)].X, p[static_cast<std::size_t>(i)].Y);
    };
    QPainterPath path(at(0));
    // With tension 0.5, t is 1/6. For (0,0), (30,30), (60,0) the first segment gets control points
    // (5,5) and (20,30). Tension 0 puts the control points on the segment's ends, which gives
    // straight lines.
    const double t = tension / 3.0;
    for (std::ptrdiff_t i = 0; i + 1 < static_cast<std::ptrdiff_t>(p.size()); ++i) {
        const QPointF c1 = at(i) + (at(i + 1) - at(i - 1)) * t;
        const QPointF c2 = at(i + 1) - (at(i + 2) - at(i)) * t;
        path.cubicTo(c1, c2, at(i + 1));
    }
    painter_->setPen(pen->Pen());
    painter_->setBrush(Qt::NoBrush);
    painter_->drawPath(path);
    return Ok;
}

GpStatus TGPGraphics::DrawRectangle(const TGPPen* pen, float x, float y, float w, float h) {
    if (!painter_ || pen == nullptr) return keep(InvalidParameter);
    painter_->setPen(pen->Pen());
    painter_->setBrush(Qt::NoBrush);
    painter_->drawRect(QRectF(x, y, w, h));
    return Ok;
}

GpStatus TGPGraphics::DrawRectangleI(const TGPPen* pen, std::int32_t x, std::int32_t y,
                                     std::int32_t w, std::int32_t h) {
    if (!painter_ || pen == nullptr) return keep(InvalidParameter);
    painter_->setPen(pen->Pen());
    painter_->setBrush(Qt::NoBrush);
    painter_->drawRect(QRect(x, y, w, h));
    return Ok;
}

// fillRect receives the brush directly, so the brush set on the painter is neither used nor
// changed.
GpStatus TGPGraphics::FillRectangle(const TGPBrush* brush, float x, float y, float w, float h) {
    if (!painter_ || brush == nullptr) return keep(InvalidParameter);
    painter_->fillRect(QRectF(x, y, w, h), brush->Brush());
    return Ok;
}

GpStatus TGPGraphics::FillRectangleI(const TGPBrush* brush, std::int32_t x, std::int32_t y,
                                     std::int32_t w, std::int32_t h) {
    if (!painter_ || brush == nullptr) return keep(InvalidParameter);
    painter_->fillRect(QRect(x, y, w, h), brush->Brush());
    return Ok;
}

// Decodes the text, picks the font, measures, then places the result; s and qfont are outputs the
// callers go on to use. The painter must exist, since its current font stands in for a null or
// invalid one. Metrics are taken for device_, so point sizes follow that device's resolution.
QRectF TGPGraphics::layoutBox(std::string_view text, std::int32_t length, const TGPFont* font,
                              const TGPRectF& layout, const TGPStringFormat* format, QString& s,
                              QFont& qfont) {
    s = qText(text, length);
    qfont = font != nullptr && font->IsValid() ? font->Font() : painter_->font();
    const QFontMetricsF metrics(qfont, device_);
    // Both sides must be positive for the layout to count as a box. Text in a box is measured with
    // word wrap, text at a point as a single line. The point variants pass zero width and height
    // to select the second case.
    const bool sized = layout.Width > 0 && layout.Height > 0;
    QSizeF size;
    if (sized)
        size = metrics.boundingRect(QRectF(0, 0, layout.Width, layout.Height), Qt::TextWordWrap, s)
                   .size();
    else
        size = QSizeF(metrics.horizontalAdvance(s), metrics.height());
    const std::int32_t align = format != nullptr ? format->Alignment() : StringAlignmentNear;
    const std::int32_t line = format != nullptr ? format->LineAlignment() : StringAlignmentNear;
    // Near, centre, far: at the origin, centred on it, ending at it (a layout box without size),
    // or inside the layout box.
    const auto place = [](double origin, double extent, double sizeOf, std::int32_t how) {
        const double room = extent > 0 ? extent : 0.0;
        switch (how) {
        case StringAlignmentCenter:
            return origin + (room - sizeOf) / 2.0;
        case StringAlignmentFar:
            return origin + room - sizeOf;
        default:
            return origin;
        }
    };
    return QRectF(place(layout.X, sized ? layout.Width : 0, size.width(), align),
                  place(layout.Y, sized ? layout.Height : 0, size.height(), line), size.width(),
                  size.height());
}

// layoutBox has already applied the alignment, so the text is drawn at the top left of the
// returned box; passing the format's alignment to Qt as well would apply it twice. The brush goes
// into a pen because QPainter colours text with its pen.
GpStatus TGPGraphics::DrawStringInRect(std::string_view text, std::int32_t length,
                                       const TGPFont* font, const TGPRectF& layout,
                                       const TGPStringFormat* format, const TGPBrush* brush) {
    if (!painter_ || brush == nullptr) return keep(InvalidParameter);
    QString s;
    QFont qfont;
    const QRectF box = layoutBox(text, length, font, layout, format, s, qfont);
    painter_->setFont(qfont);
    painter_->setPen(QPen(brush->Brush(), 1));
    // Text drawn at a point has no box to wrap in: the box measured for it may come out a
    // fraction narrower than the text lays out ("1.25k" broke after "1."), so it is not wrapped.
    const bool sized = layout.Width > 0 && layout.Height > 0;
    painter_->drawText(box, (sized ? Qt::TextWordWrap : 0) | Qt::AlignLeft | Qt::AlignTop, s);
    return Ok;
}

GpStatus TGPGraphics::DrawStringAtFormatted(std::string_view text, std::int32_t length,
                                            const TGPFont* font, const TGPPointF& origin,
                                            const TGPStringFormat* format, const TGPBrush* brush) {
    return DrawStringInRect(text, length, font, {origin.X, origin.Y, 0, 0}, format, brush);
}

// A null format means near alignment in both directions, so the origin is the top left corner of
// the text.
GpStatus TGPGraphics::DrawStringAt(std::string_view text, std::int32_t length, const TGPFont* font,
                                   const TGPPointF& origin, const TGPBrush* brush) {
    return DrawStringInRect(text, length, font, {origin.X, origin.Y, 0, 0}, nullptr, brush);
}

// Uses the same layoutBox as drawing, so the result is the place where DrawStringInRect would put
// the text. The two pointer outputs are optional.
GpStatus TGPGraphics::MeasureStringInRect(std::string_view text, std::int32_t length,
                                          const TGPFont* font, const TGPRectF& layout,
                                          const TGPStringFormat* format, TGPRectF& boundingBox,
                                          std::int32_t* codepointsFitted,
                                          std::int32_t* linesFilled) {
    if (!painter_) return keep(InvalidParameter);
    QString s;
    QFont qfont;
    const QRectF box = layoutBox(text, length, font, layout, format, s, qfont);
    boundingBox = {static_cast<float>(box.x()), static_cast<float>(box.y()),
                   static_cast<float>(box.width()), static_cast<float>(box.height())};
    // This is the length of the decoded text in UTF-16 units after the cut by length, whatever the
    // size of the layout box.
    if (codepointsFitted != nullptr) *codepointsFitted = static_cast<std::int32_t>(s.size());
    if (linesFilled != nullptr) {
        // The line count is the measured height divided by the font's line height; rounding
        // absorbs small differences from spacing between lines. A box 32 high with lines of 16
        // gives 2.
        const QFontMetricsF metrics(qfont, device_);
        *linesFilled = static_cast<std::int32_t>(std::lround(box.height() / metrics.height()));
    }
    return Ok;
}

GpStatus TGPGraphics::MeasureStringAt(std::string_view text, std::int32_t length,
                                      const TGPFont* font, const TGPPointF& origin,
                                      const TGPStringFormat* format, TGPRectF& boundingBox) {
    return MeasureStringInRect(text, length, font, {origin.X, origin.Y, 0, 0}, format, boundingBox);
}

GpStatus TGPGraphics::DrawImage(TGPImage* image, float x, float y) {
    if (!painter_ || image == nullptr || image->Image().isNull()) return keep(InvalidParameter);
    painter_->drawImage(QPointF(x, y), image->Image());
    return Ok;
}

GpStatus TGPGraphics::DrawImageI(TGPImage* image, std::int32_t x, std::int32_t y) {
    if (!painter_ || image == nullptr || image->Image().isNull()) return keep(InvalidParameter);
    painter_->drawImage(QPoint(x, y), image->Image());
    return Ok;
}

// Mode 0 is the one supported and replaces the current clip. The new clip stays on the painter for
// later calls, and it also defines the area DrawSignalMinMax scales to.
GpStatus TGPGraphics::SetClipRectF(const TGPRectF& rect, std::int32_t combineMode) {
    if (!painter_ || combineMode != 0) return keep(InvalidParameter);
    painter_->setClipRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height));
    return Ok;
}

GpStatus TGPGraphics::GetVisibleClipBounds(TGPRectF& rect) {
    if (!painter_) return keep(InvalidParameter);
    // Starts from the full device and intersects, because a clip rectangle may reach past the
    // device's edges. Without a clip the whole device is the answer.
    QRectF bounds(0, 0, device_->width(), device_->height());
    if (painter_->hasClipping()) bounds &= painter_->clipBoundingRect();
    rect = {static_cast<float>(bounds.x()), static_cast<float>(bounds.y()),
            static_cast<float>(bounds.width()), static_cast<float>(bounds.height())};
    return Ok;
}

GpStatus TGPGraphics::GetVisibleClipBoundsI(TGPRect& rect) {
    TGPRectF f;
    const GpStatus s = GetVisibleClipBounds(f);
    if (s != Ok) return s;
    // Rounds outward so that partly covered pixels count: X 0.5 with width 10 spans 0.5 to 10.5
    // and becomes x 0, width 11. The width comes from the rounded right edge minus the rounded
    // left edge; rounding the width by itself would give 10 and lose a column.
    const auto x0 = static_cast<std::int32_t>(std::floor(f.X));
    const auto y0 = static_cast<std::int32_t>(std::floor(f.Y));
    rect = {x0, y0, static_cast<std::int32_t>(std::ceil(f.X + f.Width)) - x0,
            static_cast<std::int32_t>(std::ceil(f.Y + f.Height)) - y0};
    return Ok;
}

// ----- shared objects

std::unique_ptr<TGPFont> GPLabelFont;
// Like the other shared pointers here, it is empty until CreateSharedGdipObjects runs and again
// after FreeSharedGdipObjects. The globals own the objects, so code that uses them borrows.
std::unique_ptr<TGPFont> GPMarkerFont;
std::unique_ptr<TGPSolidBrush> GPBrushColor2;
std::unique_ptr<TGPSolidBrush> GPBrushPanelText;
std::unique_ptr<TGPSolidBrush> GPBrushPanel;
std::unique_ptr<TGPSolidBrush> GPBrushColor4;
std::unique_ptr<TGPSolidBrush> GPBrushColor1;
std::unique_ptr<TGPSolidBrush> GPBrushColor11;
std::unique_ptr<TGPStringFormat> GPFormatCenterCenter;
std::unique_ptr<TGPStringFormat> GPFormatFarNear;
std::unique_ptr<TGPStringFormat> GPFormatNearCenter;
std::unique_ptr<TGPStringFormat> GPFormatFarCenter;
std::unique_ptr<TGPStringFormat> GPFormatCenterNear;
std::unique_ptr<TGPStringFormat> GPFormatNearNear;
std::unique_ptr<TGPStringFormat> GPFormatNearFar;
std::unique_ptr<TGPPen> GPPenColor3;
std::unique_ptr<TGPPen> GPPenColor2Round;
std::unique_ptr<TGPPen> GPPenColor7;
std::unique_ptr<TGPPen> GPPenColor11;
std::unique_ptr<TGPPen> GPPenColor11Dash;
std::unique_ptr<TGPPen> GPPenColor20Dot;

namespace {

ARGB schemeArgb(const TZORGUI& scheme, int n) {
    return ColorRefToARGB(scheme.Color(n));
}

// With a skin the colour comes from the scheme, otherwise from the system palette. Both kinds go
// through the same conversion to ARGB.
ARGB panelColour(const TZORGUI& scheme, int schemeColour, int systemColour) {
    return ColorRefToARGB(scheme.UseSkin() ? scheme.Color(schemeColour)
                                           : ResolveSystemColour(systemColour));
}

// The setters' statuses are dropped, so callers have to pass valid alignment constants.
std::unique_ptr<TGPStringFormat> makeFormat(std::int32_t alignment, std::int32_t line) {
    auto format = TGPStringFormat::Create(0, 0);
    format->SetAlignment(alignment);
    format->SetLineAlignment(line);
    return format;
}

// Stores the address of the global pointer, not of the brush, so the table stays correct when the
// object behind it is replaced or freed.
struct SharedBrush {
    std::unique_ptr<TGPSolidBrush>* brush;
    int colour;
};
struct SharedPen {
    std::unique_ptr<TGPPen>* pen;
    int colour;
};
// Used for recolouring. The panel brushes are left out because their colour depends on whether a
// skin is in use, which a plain scheme index cannot express.
const SharedBrush kSchemeBrushes[] = {
    {&GPBrushColor2, 2}, {&GPBrushColor4, 4}, {&GPBrushColor1, 1}, {&GPBrushColor11, 11}};
// Creation, recolouring and freeing all walk this table, so a pen added here takes part in all
// three. Several pens may share one colour and differ in style.
const SharedPen kSchemePens[] = {{&GPPenColor3, 3},       {&GPPenColor2Round, 2},
                                 {&GPPenColor7, 7},       {&GPPenColor11, 11},
                                 {&GPPenColor11Dash, 11}, {&GPPenColor20Dot, 20}};

std::unique_ptr<TGPFont> makeLabelFont(const TZORGUI& scheme, const std::string& fontName) {
    return TGPFont::CreateFromName(fontName, static_cast<float>(scheme.LabelFontSize()),
                                   FontStyleRegular, UnitPoint);
}

} // namespace

// Assigning to the globals destroys earlier objects, so pointers borrowed before a repeated call
// become invalid. An empty font name leaves both fonts as they were.
void CreateSharedGdipObjects(const TZORGUI& scheme, const std::string& mainWindowFontName) {
    if (!mainWindowFontName.empty()) {
        GPLabelFont = makeLabelFont(scheme, mainWindowFontName);
        GPMarkerFont = makeLabelFont(scheme, mainWindowFontName);
    }
    GPBrushColor2 = TGPSolidBrush::Create(schemeArgb(scheme, 2));
    GPBrushPanelText = TGPSolidBrush::Create(panelColour(scheme, 24, kSysColourBtnText));
    GPBrushPanel = TGPSolidBrush::Create(panelColour(scheme, 23, kSysColourBtnFace));
    GPBrushColor4 = TGPSolidBrush::Create(schemeArgb(scheme, 4));
    GPBrushColor1 = TGPSolidBrush::Create(schemeArgb(scheme, 1));
    GPBrushColor11 = TGPSolidBrush::Create(schemeArgb(scheme, 11));
    GPFormatCenterCenter = makeFormat(StringAlignmentCenter, StringAlignmentCenter);
    GPFormatFarNear = makeFormat(StringAlignmentFar, StringAlignmentNear);
    GPFormatNearCenter = makeFormat(StringAlignmentNear, StringAlignmentCenter);
    GPFormatFarCenter = makeFormat(StringAlignmentFar, StringAlignmentCenter);
    GPFormatCenterNear = makeFormat(StringAlignmentCenter, StringAlignmentNear);
    GPFormatNearNear = makeFormat(StringAlignmentNear, StringAlignmentNear);
    GPFormatNearFar = makeFormat(StringAlignmentNear, StringAlignmentFar);
    for (const SharedPen& p : kSchemePens)
        *p.pen = TGPPen::Create(schemeArgb(scheme, p.colour), 1.0f);
    // Styles go on after the loop, because the loop puts a new plain pen of width 1 in each
    // global.
    GPPenColor2Round->SetLineJoin(LineJoinRound);
    GPPenColor11Dash->SetDashStyle(DashStyleDash);
    GPPenColor20Dot->SetDashStyle(DashStyleDot);
}

// Can be called twice, as resetting an empty pointer does nothing. Pointers borrowed from the
// globals are invalid afterwards.
void FreeSharedGdipObjects() {
    GPLabelFont.reset();
    GPMarkerFont.reset();
    GPBrushColor2.reset();
    GPBrushPanelText.reset();
    GPBrushPanel.reset();
    GPBrushColor4.reset();
    GPBrushColor1.reset();
    GPBrushColor11.reset();
    // This list is kept by hand: a new shared format must be added here as well as in
    // CreateSharedGdipObjects to be released with the rest.
    for (auto* f : {&GPFormatCenterCenter, &GPFormatFarNear, &GPFormatNearCenter,
                    &GPFormatFarCenter, &GPFormatCenterNear, &GPFormatNearNear, &GPFormatNearFar})
        f->reset();
    for (const SharedPen& p : kSchemePens)
        p.pen->reset();
}

// Sets new colours on the existing brushes and pens, so borrowed pointers stay valid and pens keep
// their dash and join styles. Objects not yet created are skipped. Fonts are replaced instead of
// changed: the label font when it is missing or its size differs, the marker font on each call
// with a font name.
void RecolourSharedGdipObjects(const TZORGUI& scheme, const std::string& mainWindowFontName) {
    for (const SharedBrush& b : kSchemeBrushes)
        if (*b.brush) (*b.brush)->SetColor(schemeArgb(scheme, b.colour));
    if (GPBrushPanel) GPBrushPanel->SetColor(panelColour(scheme, 23, kSysColourBtnFace));
    for (const SharedPen& p : kSchemePens)
        if (*p.pen) (*p.pen)->SetColor(schemeArgb(scheme, p.colour));
    if (mainWindowFontName.empty()) return;
    if (!GPLabelFont || GPLabelFont->GetSize() != static_cast<float>(scheme.LabelFontSize()))
        GPLabelFont = makeLabelFont(scheme, mainWindowFontName);
    GPMarkerFont = makeLabelFont(scheme, mainWindowFontName);
}

// Maps sample positions to pixel columns across the area and emits the extremes of each finished
// column, so narrow spikes survive when many samples share one pixel. A span of zero or less
// returns no points, which also avoids a division by zero.
std::vector<TGPPoint> SignalMinMaxPolyline(std::span<const double> samples, std::int32_t traceShift,
                                           std::int32_t viewShift, std::int32_t span,
                                           const TGPRect& area, double yScale) {
    std::vector<TGPPoint> points;
    if (span <= 0) return points;
    const double pxPerSample = static_cast<double>(area.Width) / span;
    // A value v with v * yScale equal to 1 lands on the top edge and -1 on the bottom edge. With Y
    // 0, Height 100 and yScale 1, 0.4 maps to row 30 and -0.5 to row 75.
    const double yFactor = area.Height / 2.0 * yScale;
    const double yMid = area.Y + area.Height / 2.0;
    const auto count = static_cast<std::int64_t>(samples.size());
    // Centres the samples in the span, then shifts them. With span 1000, 800 samples and no shifts
    // the offset is 100; in an area 500 wide, at half a pixel per sample, sample 0 falls in column
    // 50. A larger viewShift moves the trace left, a larger traceShift moves it right.
    const std::int64_t offset =
        platform::Round((static_cast<double>(span) - static_cast<double>(count)) / 2.0) -
        viewShift + traceShift;
    // A value far outside the area is drawn at a row well beyond its edge, where the clip cuts
    // the line as it would the true one, instead of at a row that no integer holds.
    const double lowest = static_cast<double>(area.Y) - area.Height;
    // std::clamp needs its lower bound not to exceed the upper one, which holds for any height of
    // zero or more. With Y 0 and Height 100 the rows are limited to -100 to 200.
    const double highest = static_cast<double>(area.Y) + 2.0 * area.Height;
    const auto y = [&](double v) {
        return static_cast<std::int32_t>(
            platform::Round(std::clamp(yMid - v * yFactor, lowest, highest)));
    };
    // Skips the samples left of the area: with offset -30 the loop begins at sample 30, whose
    // position is column 0.
    std::int64_t i = offset < 0 ? -offset : 0;
    double minimum = 0.0;
    double maximum = 0.0;
    std::int64_t lastColumn = platform::Round(static_cast<double>(offset + i) * pxPerSample);
    std::int64_t column = 0;
    // The count is signed, so for an empty series count - 2 is negative and the loop does not run;
    // an unsigned count would wrap to a huge bound.
    while (i < count - 2 && column < area.Width) {
        column = platform::Round(static_cast<double>(offset + i) * pxPerSample);
        const double v = samples[static_cast<std::size_t>(i)];
        // A sample in a later column closes the previous one. If column 7 held 0.2, -0.5 and 0.4,
        // it yields the low point and then the high point, both at x 7, which draws as a vertical
        // stroke. A column whose extremes are equal yields one point.
        if (column > lastColumn) {
            const auto x = static_cast<std::int32_t>(lastColumn + area.X);
            if (minimum < maximum) points.push_back({x, y(minimum)});
            points.push_back({x, y(maximum)});
            // The new column starts from its own first sample; otherwise the extremes of the
            // previous column would carry over.
            minimum = maximum = v;
            lastColumn = column;
        } else {
            if (v < minimum) minimum = v;
            if (v > maximum) maximum = v;
        }
        ++i;
    }
    return points;
}

// Takes the visible clip as the plot area, so the clip must be set to that area beforehand: its
// width sets the horizontal scale and its height the vertical one. Null graphics, a span of zero
// or less, a failed clip query or fewer than two points end the call without drawing and without
// an error.
void DrawSignalMinMax(TGPGraphics* graphics, const TGPPen* pen, std::span<const double> samples,
                      std::int32_t traceShift, std::int32_t viewShift, std::int32_t span,
                      double yScale) {
    if (graphics == nullptr || span <= 0) return;
    TGPRect area;
    if (graphics->GetVisibleClipBoundsI(area) != Ok) return;
    const std::vector<TGPPoint> points =
        SignalMinMaxPolyline(samples, traceShift, viewShift, span, area, yScale);
    if (points.size() < 2) return;
    // The points name pixels: the line runs through their centres, so that a line between two
    // neighbouring columns falls half into each (a spike under a cursor line still shows
    // beside it).
    std::vector<TGPPointF> centres;
    centres.reserve(points.size());
    for (const TGPPoint& p : points)
        centres.push_back({static_cast<float>(p.X) + 0.5f, static_cast<float>(p.Y) + 0.5f});
    graphics->DrawLines(pen, centres);
}

} // namespace quorvel
