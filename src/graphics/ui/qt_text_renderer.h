#pragma once

// The Qt side of the raster library's text output: draws into a bitmap's own pixels through a
// QImage that wraps them (no copy), and offers a QPainter canvas over the same pixels.

#include "graphics/bitmap32.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <memory>

namespace quorvel {

// A QImage over the bitmap's pixels; Rebind follows a change of the pixel block.
class QtBitmapCanvas : public TBitmapCanvas {
public:
    explicit QtBitmapCanvas(TBitmap32& bitmap);
    void Rebind() override;
    // Null when the bitmap is empty.
    QImage& Image() { return image_; }

private:
    TBitmap32& bitmap_;
    QImage image_;
};

class QtBitmapTextRenderer : public TBitmapTextRenderer {
public:
    TSize TextExtent(const TBitmapFont& font, std::string_view text) override;
    void DrawTextAt(TBitmap32& bitmap, std::int32_t x, std::int32_t y, std::string_view text,
                    const TRect* clip) override;
    void DrawTextInRect(TBitmap32& bitmap, TRect& rect, std::uint32_t flags,
                        std::string_view text) override;
    std::unique_ptr<TBitmapCanvas> CreateCanvas(TBitmap32& bitmap) override;
};

// A QImage that shares the bitmap's pixels (Format_ARGB32); null for an empty bitmap.
QImage WrapBitmap(TBitmap32& bitmap);
QFont ToQFont(const TBitmapFont& font);

// Installs the Qt text renderer for every bitmap; call once a QGuiApplication exists.
void InstallQtBitmapTextRenderer();

} // namespace quorvel
