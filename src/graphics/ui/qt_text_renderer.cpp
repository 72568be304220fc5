/*
 * Measures and draws bitmap text with Qt, writing straight into the bitmap's own pixels. Each
 * drawing call wraps the pixel block in a fresh QImage, paints and lets the wrapper go, so it does
 * not depend on an earlier block. QtBitmapCanvas instead keeps its wrapper and relies on Rebind
 * when the block changes. Measuring and drawing both build their font through ToQFont, so that
 * sizes and output agree.
 */
#include "graphics/ui/qt_text_renderer.h"

#include <QFontMetrics>
#include <QString>

namespace quorvel {

namespace {

// The length is passed along because a string_view need not end in a zero byte. The text is read
// as UTF-8.
QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Only red, green and blue are taken over, so text is drawn fully opaque.
QColor penColor(const TBitmapFont& font) {
    const TColor32 c = Color32(font.Color);
    return QColor(static_cast<int>(RedOf(c)), static_cast<int>(GreenOf(c)),
                  static_cast<int>(BlueOf(c)));
}

// Centre wins over right and over bottom when both flags are set; left and top apply when neither
// is. For example, dtRight with dtVCenter gives AlignRight and AlignVCenter.
int alignmentOf(std::uint32_t flags) {
    int a = 0;
    if ((flags & dtCenter) != 0)
        a |= Qt::AlignHCenter;
    else if ((flags & dtRight) != 0)
        a |= Qt::AlignRight;
    else
        a |= Qt::AlignLeft;
    if ((flags & dtVCenter) != 0)
        a |= Qt::AlignVCenter;
    else if ((flags & dtBottom) != 0)
        a |= Qt::AlignBottom;
    else
        a |= Qt::AlignTop;
    if ((flags & dtWordBreak) != 0) a |= Qt::TextWordWrap;
    if ((flags & dtSingleLine) != 0) a |= Qt::TextSingleLine;
    return a;
}

} // namespace

// The image borrows the pixels without owning them, so it must not be used once the bitmap frees
// or replaces its block. Rows follow each other without padding: a width of 100 gives 400 bytes
// per line.
QImage WrapBitmap(TBitmap32& bitmap) {
    if (bitmap.IsEmpty()) return {};
    return QImage(reinterpret_cast<uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                  static_cast<qsizetype>(bitmap.Width()) * 4, QImage::Format_ARGB32);
}

QFont ToQFont(const TBitmapFont& font) {
    QFont f(QString::fromStdString(font.Name));
    // QFont accepts only point sizes above zero, so zero and negative sizes become 8.
    f.setPointSize(font.Size > 0 ? font.Size : 8);
    f.setBold((font.Style & TBitmapFont::fsBold) != 0);
    f.setItalic((font.Style & TBitmapFont::fsItalic) != 0);
    f.setUnderline((font.Style & TBitmapFont::fsUnderline) != 0);
    f.setStrikeOut((font.Style & TBitmapFont::fsStrikeOut) != 0);
    return f;
}

QtBitmapCanvas::QtBitmapCanvas(TBitmap32& bitmap) : bitmap_(bitmap) {
    Rebind();
}

// Needed after the bitmap gets a new pixel block, as the old image would still point at the
// previous one.
void QtBitmapCanvas::Rebind() {
    image_ = WrapBitmap(bitmap_);
}

// The width is the advance, where a following text would start, and not the inked extent. The
// height comes from the font alone, so it is the same for every text.
TSize QtBitmapTextRenderer::TextExtent(const TBitmapFont& font, std::string_view text) {
    const QFontMetrics metrics(ToQFont(font));
    return {metrics.horizontalAdvance(toQString(text)), metrics.height()};
}

void QtBitmapTextRenderer::DrawTextAt(TBitmap32& bitmap, std::int32_t x, std::int32_t y,
                                      std::string_view text, const TRect* clip) {
    QImage image = WrapBitmap(bitmap);
    if (image.isNull()) return;
    QPainter painter(&image);
    if (clip != nullptr)
        painter.setClipRect(
            QRect(clip->Left, clip->Top, clip->Right - clip->Left, clip->Bottom - clip->Top));
    const QFont font = ToQFont(bitmap.Font);
    painter.setFont(font);
    painter.setPen(penColor(bitmap.Font));
    // The caller gives the top of the text but Qt wants the baseline: y 10 with an ascent of 12
    // draws at 22.
    painter.drawText(QPoint(x, y + QFontMetrics(font).ascent()), toQString(text));
}

void QtBitmapTextRenderer::DrawTextInRect(TBitmap32& bitmap, TRect& rect, std::uint32_t flags,
                                          std::string_view text) {
    const QFont font = ToQFont(bitmap.Font);
    const QRect box(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
    // Measures without drawing, and so works for an empty bitmap too. Left and top stay and the
    // other two sides move: Left 5 with a needed width of 40 gives Right 45. With word wrap, the
    // incoming width sets where lines break.
    if ((flags & dtCalcRect) != 0) {
        const QRect needed =
            QFontMetrics(font).boundingRect(box, alignmentOf(flags), toQString(text));
        rect.Right = rect.Left + needed.width();
        rect.Bottom = rect.Top + needed.height();
        return;
    }
    QImage image = WrapBitmap(bitmap);
    if (image.isNull()) return;
    QPainter painter(&image);
    // Text that overflows the box is cut off unless the caller passes dtNoClip.
    if ((flags & dtNoClip) == 0) painter.setClipRect(box);
    painter.setFont(font);
    painter.setPen(penColor(bitmap.Font));
    painter.drawText(box, alignmentOf(flags), toQString(text));
}

std::unique_ptr<TBitmapCanvas> QtBitmapTextRenderer::CreateCanvas(TBitmap32& bitmap) {
    return std::make_unique<QtBitmapCanvas>(bitmap);
}

void InstallQtBitmapTextRenderer() {
    SetBitmapTextRenderer(std::make_unique<QtBitmapTextRenderer>());
}

} // namespace quorvel
