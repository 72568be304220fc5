#pragma once

// The drawing surface of the grid, curve and cursor painters: a QPainter with the pen, brush and
// font of a classic canvas. Colours are platform colour values (0x00BBGGRR, or a negative
// system colour). Lines are drawn without antialiasing and, as on the classic canvas, a line
// leaves out its last pixel.

#include <QPainter>
#include <QPoint>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

// A platform colour value as a QColor (system colours resolved).
QColor PlatformColour(std::int32_t colour);

enum class CanvasPenStyle { Solid, Dot, Dash };

struct CanvasPen {
    std::int32_t Color = 0;
    std::int32_t Width = 1;
    CanvasPenStyle Style = CanvasPenStyle::Solid;
};

struct CanvasBrush {
    std::int32_t Color = 0xFFFFFF;
    bool Clear = false; // text without background, shapes without fill
};

struct CanvasFont {
    std::string Name = "Arial";
    std::int32_t Size = 8; // points
    std::int32_t Color = 0;
    bool Bold = false;
};

class TCanvas {
public:
    explicit TCanvas(QPainter& painter);

    CanvasPen Pen;
    CanvasBrush Brush;
    CanvasFont Font;

    QPainter& Painter() { return painter_; }

    void MoveTo(std::int32_t x, std::int32_t y);
    void LineTo(std::int32_t x, std::int32_t y);
    void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
        MoveTo(x1, y1);
        LineTo(x2, y2);
    }
    void Polyline(std::span<const QPoint> points);
    // Filled with the brush (unless clear), outlined with the pen.
    void Polygon(std::span<const QPoint> points);
    // Right and bottom exclusive, in the brush colour.
    void FillRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    // The ellipse in the rectangle (right and bottom exclusive), outlined with the pen, filled
    // with the brush unless it is clear.
    void Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void SetPixel(std::int32_t x, std::int32_t y, std::int32_t colour);
    // Top-left at (x, y); on the brush colour unless the brush is clear.
    void TextOut(std::int32_t x, std::int32_t y, std::string_view text);
    std::int32_t TextWidth(std::string_view text);
    std::int32_t TextHeight(std::string_view text);

    // Clip region: right and bottom exclusive.
    void SetClipRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void ClearClip();

private:
    void applyPen();
    QFont qtFont() const;

    QPainter& painter_;
    QPoint position_;
};

} // namespace quorvel
