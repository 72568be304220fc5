#pragma once

// The control behind every raster-library display: keeps a TBitmap32 back buffer of its client
// size (with slack), asks its owner to draw into it only when invalidated, and copies the buffer
// to the screen — everything, or with the repaint optimizer only the parts the drawing touched.

#include "graphics/bitmap32.h"
#include "graphics/repaint_optimizer.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace quorvel {

enum TRepaintMode : std::uint8_t { rmFull = 0, rmDirect = 1, rmOptimizer = 2 };

enum TPaintBoxOption : std::uint8_t { pboWantArrowKeys = 1, pboAutoFocus = 2 };

class TCustomPaintBox32 : public QWidget {
    Q_OBJECT

public:
    explicit TCustomPaintBox32(QWidget* parent = nullptr);
    ~TCustomPaintBox32() override;

    TBitmap32& Buffer() { return *buffer_; }
    TRepaintMode RepaintMode() const { return repaintMode_; }
    void SetRepaintMode(TRepaintMode mode);
    std::int32_t BufferOversize() const { return bufferOversize_; }
    void SetBufferMargin(std::int32_t value);
    std::uint8_t Options() const { return options_; }
    void SetOptions(std::uint8_t options) { options_ = options; }
    bool BufferCurrent() const { return bufferCurrent_; }
    bool FullCopyPending() const { return fullCopyPending_; }
    bool PointerInside() const { return pointerInside_; }
    const TRectList& DirtyList() const { return dirtyList_; }

    // Asks for a redraw: the buffer is drawn again before the next copy.
    void Invalidate();
    void InvalidateAll();
    void FitBuffer();
    bool CanPaintPartially() const;
    // One paint: draws the buffer when it is not current and copies it (whole viewport or the
    // listed rectangles) through the painter.
    void Paint(QPainter& painter);
    // The rectangles the last Paint copied.
    const std::vector<TRect>& LastCopiedRects() const { return lastCopied_; }
    TRect ClientArea() const { return {0, 0, width(), height()}; }

    std::function<void(QPainter&)> OnGDIOverlay;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    std::function<void()> OnResize;

protected:
    virtual void RenderBuffer();
    void PrepareDirtyList();
    void NotifyBufferSize(std::int32_t oldWidth, std::int32_t oldHeight);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void directAreaChanged(const TRect& area);
    void copyRect(QPainter& painter, const TRect& rect);

    std::unique_ptr<TBitmap32> buffer_;
    std::int32_t bufferOversize_ = 40;
    bool bufferCurrent_ = false;
    TRepaintMode repaintMode_ = rmFull;
    TRectList dirtyList_;
    bool fullCopyPending_ = true;
    std::unique_ptr<TMicroTilesRepaintOptimizer> optimizer_;
    std::uint8_t options_ = 0;
    bool pointerInside_ = false;
    bool insidePaint_ = false;
    bool partialPosted_ = false;
    std::vector<TRect> lastCopied_;
    QImage scratch_;
};

class TPaintBox32 : public TCustomPaintBox32 {
    Q_OBJECT

public:
    using TCustomPaintBox32::TCustomPaintBox32;
    std::function<void(TPaintBox32&)> OnPaintBuffer;

protected:
    void RenderBuffer() override;
};

} // namespace quorvel
