/*
 * Draws lines, shapes and text on a borrowed QPainter from public pen, brush and font settings.
 * Callers change those fields between calls; none of them reaches Qt until a drawing method runs,
 * which converts the colours and sets the painter's pen, brush or font itself. The line methods
 * share a current position: a move sets it, and a line or polyline leaves it at its own end. Fills
 * and straight solid lines bypass the Qt pen and go out as plain rectangles, so their pixel extent
 * is computed here.
 */
#include "graphics/ui/canvas.h"

#include "core/colour_scheme.h"

#include <QFontMetrics>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <cstdlib>

namespace quorvel {

// A negative value keeps only its low byte, the index handed to ResolveSystemColour. Otherwise red
// sits in the lowest byte, so 0x0000FF gives (255, 0, 0) and 0xFF0000 gives (0, 0, 255).
QColor PlatformColour(std::int32_t colour) {
    std::uint32_t c = static_cast<std::uint32_t>(colour);
    if (colour < 0) c = ResolveSystemColour(static_cast<int>(c & 0xFFu));
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

TCanvas::TCanvas(QPainter& painter) : painter_(painter) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
}

void TCanvas::applyPen() {
    QPen pen(PlatformColour(Pen.Color));
    pen.setWidth(std::max(1, Pen.Width));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (Pen.Style) {
    case CanvasPenStyle::Dot:
        pen.setStyle(Qt::DotLine);
        break;
    case CanvasPenStyle::Dash:
        pen.setStyle(Qt::DashLine);
        break;
    case CanvasPenStyle::Solid:
        break;
    }
    painter_.setPen(pen);
}

void TCanvas::MoveTo(std::int32_t x, std::int32_t y) {
    position_ = QPoint(x, y);
}

void TCanvas::LineTo(std::int32_t x, std::int32_t y) {
    const QPoint from = position_;
    // The position moves before anything is drawn, so the early returns below leave it at the new
    // end too.
    position_ = QPoint(x, y);
    const std::int32_t w = std::max(1, Pen.Width);
    if (Pen.Style == CanvasPenStyle::Solid && (from.x() == x || from.y() == y)) {
        // Straight runs as rectangles, so that the pixels are exactly those of the classic
        // canvas: the last pixel left out, a wide pen spread from -w/2.
        const QColor colour = PlatformColour(Pen.Color);
        if (from.x() == x) {
            if (from.y() == y) return;
            // The end pixel is dropped in either direction: from 10 to 20 covers rows 10 to 19,
            // from 20 up to 10 covers rows 11 to 20.
            const std::int32_t y1 = std::min(from.y(), y + (y > from.y() ? 0 : 1));
            const std::int32_t y2 = std::max(from.y() + 1, y + (y > from.y() ? 0 : 1));
            painter_.fillRect(QRect(x - w / 2, y1, w, y2 - y1), colour);
        } else {
            const std::int32_t x1 = std::min(from.x(), x + (x > from.x() ? 0 : 1));
            const std::int32_t x2 = std::max(from.x() + 1, x + (x > from.x() ? 0 : 1));
            painter_.fillRect(QRect(x1, y - w / 2, x2 - x1, w), colour);
        }
        return;
    }
    applyPen();
    painter_.drawLine(from, position_);
}

void TCanvas::Polyline(std::span<const QPoint> points) {
    if (points.size() < 2) return;
    applyPen();
    painter_.drawPolyline(points.data(), static_cast<int>(points.size()));
    position_ = points.back();
}

void TCanvas::Polygon(std::span<const QPoint> points) {
    if (points.empty()) return;
    applyPen();
    painter_.setBrush(Brush.Clear ? QBrush(Qt::NoBrush) : QBrush(PlatformColour(Brush.Color)));
    painter_.drawPolygon(points.data(), static_cast<int>(points.size()));
}

void TCanvas::FillRect(std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom) {
    if (right <= left || bottom <= top) return;
    painter_.fillRect(QRect(left, top, right - left, bottom - top), PlatformColour(Brush.Color));
}

void TCanvas::Ellipse(std::int32_t left, std::int32_t top, std::int32_t right,
                      std::int32_t bottom) {
    applyPen();
    painter_.setBrush(Brush.Clear ? QBrush(Qt::NoBrush) : QBrush(PlatformColour(Brush.Color)));
    // Qt's one-pixel outline adds a pixel to the rectangle's size, so one is taken off: left 10
    // and right 20 give a width of 9 and paint columns 10 to 19.
    painter_.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TCanvas::SetPixel(std::int32_t x, std::int32_t y, std::int32_t colour) {
    painter_.fillRect(QRect(x, y, 1, 1), PlatformColour(colour));
}

QFont TCanvas::qtFont() const {
    QFont font(QString::fromStdString(Font.Name));
    font.setPointSize(std::max(1, Font.Size));
    font.setBold(Font.Bold);
    return font;
}

void TCanvas::TextOut(std::int32_t x, std::int32_t y, std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QFont font = qtFont();
    // Measured against the painter's device, like TextWidth and TextHeight, so a caller's layout
    // matches the box filled here.
    const QFontMetrics metrics(font, painter_.device());
    const QRect box(x, y, metrics.horizontalAdvance(s), metrics.height());
    if (!Brush.Clear) painter_.fillRect(box, PlatformColour(Brush.Color));
    painter_.setFont(font);
    painter_.setPen(PlatformColour(Font.Color));
    // drawText wants the baseline, hence the ascent added to the top edge.
    painter_.drawText(QPoint(x, y + metrics.ascent()), s);
}

std::int32_t TCanvas::TextWidth(std::string_view text) {
    const QFontMetrics metrics(qtFont(), painter_.device());
    return metrics.horizontalAdvance(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::int32_t TCanvas::TextHeight(std::string_view) {
    const QFontMetrics metrics(qtFont(), painter_.device());
    return metrics.height();
}

void TCanvas::SetClipRect(std::int32_t left, std::int32_t top, std::int32_t right,
                          std::int32_t bottom) {
    painter_.setClipRect(QRect(left, top, std::max(0, right - left), std::max(0, bottom - top)));
}

void TCanvas::ClearClip() {
    painter_.setClipping(false);
}

} // namespace quorvel
