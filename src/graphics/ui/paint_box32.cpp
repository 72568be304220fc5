/*
 * Keeps a back buffer drawn to match a widget and copies it to the screen. Invalidate marks the
 * buffer stale and schedules the work: a posted partial event when the optimizer can name dirty
 * tiles, an ordinary Qt update otherwise. Whichever handler runs first calls RenderBuffer, which
 * also settles dirtyList_; Paint then copies the listed rectangles, or the whole client area when
 * the list is empty, and clears the list. So an empty list means "everything", not "nothing".
 * fullCopyPending_ rules out the partial route until a full copy has been prepared.
 */
#include "graphics/ui/paint_box32.h"

#include "core/error_log.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <exception>

namespace quorvel {

namespace {
// Posted to the own window in place of an invalidation while a partial repaint is possible.
const QEvent::Type kPartialPaintEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Pairs Lock with Unlock on every way out of the scope, so an exception during a resize or a copy
// cannot leave the buffer locked.
struct BufferLock {
    explicit BufferLock(TBitmap32& b) : bitmap(b) { bitmap.Lock(); }
    ~BufferLock() { bitmap.Unlock(); }
    TBitmap32& bitmap;
};
} // namespace

TCustomPaintBox32::TCustomPaintBox32(QWidget* parent)
    : QWidget(parent), buffer_(std::make_unique<TBitmap32>()) {
    // The optimizer is handed the buffer and dirtyList_ themselves, so both must outlive it.
    optimizer_ = std::make_unique<TMicroTilesRepaintOptimizer>(*buffer_, dirtyList_);
    // The buffer covers every pixel: no background fill, so no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(192, 192);
}

// The buffer's callback may call into the optimizer, so it is detached first; the optimizer then
// goes while the buffer and the list are still there.
TCustomPaintBox32::~TCustomPaintBox32() {
    buffer_->OnAreaChanged = nullptr;
    optimizer_.reset();
}

// Decides who hears of changed buffer areas: the optimizer collects them, direct mode repaints
// them through directAreaChanged, and full mode ignores them. The closing Invalidate has the
// buffer drawn again under the new mode.
void TCustomPaintBox32::SetRepaintMode(TRepaintMode mode) {
    if (optimizer_) {
        if (mode == rmOptimizer) {
            buffer_->OnAreaChanged = [this](TBitmap32& sender, const TRect& area,
                                            std::uint32_t info) {
                optimizer_->AreaChangedHandler(sender, area, info);
            };
        } else if (mode == rmDirect) {
            buffer_->OnAreaChanged = [this](TBitmap32&, const TRect& area, std::uint32_t) {
                directAreaChanged(area);
            };
        } else {
            buffer_->OnAreaChanged = nullptr;
        }
        optimizer_->SetEnabled(mode == rmOptimizer);
    }
    repaintMode_ = mode;
    Invalidate();
}

// Outside a paint, repaint runs paintEvent at once, and that finds the area already in the list.
// During a paint the area is only listed, because the copy that follows picks it up and a repaint
// from there would recurse.
void TCustomPaintBox32::directAreaChanged(const TRect& area) {
    dirtyList_.Add(area);
    if (!insidePaint_)
        repaint(QRect(area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top)
                    .normalized());
}

void TCustomPaintBox32::SetBufferMargin(std::int32_t value) {
    value = std::max(value, 0);
    if (value == bufferOversize_) return;
    bufferOversize_ = value;
    FitBuffer();
    bufferCurrent_ = false;
}

// Several calls before the event loop runs end in one partial event: partialPosted_ holds back
// further posts until event() resets it. Qt owns and deletes the posted event.
void TCustomPaintBox32::Invalidate() {
    bufferCurrent_ = false;
    if (CanPaintPartially()) {
        if (!partialPosted_) {
            partialPosted_ = true;
            QCoreApplication::postEvent(this, new QEvent(kPartialPaintEvent));
        }
    } else {
        update();
    }
}

void TCustomPaintBox32::InvalidateAll() {
    if (optimizer_->GetEnabled()) optimizer_->MarkAllDirty();
    // Must be set before Invalidate, since it makes CanPaintPartially false and so forces the
    // update() route.
    fullCopyPending_ = true;
    Invalidate();
}

bool TCustomPaintBox32::CanPaintPartially() const {
    return optimizer_->GetEnabled() && !fullCopyPending_ && optimizer_->HasDirtyTiles();
}

void TCustomPaintBox32::PrepareDirtyList() {
    if (optimizer_->GetEnabled() && !fullCopyPending_) optimizer_->BuildDirtyList();
}

void TCustomPaintBox32::RenderBuffer() {
    if (fullCopyPending_) {
        // Everything is copied this time; drain the optimizer's tiles as well, so that the next
        // partial paint lists only what was drawn after this one.
        if (optimizer_->GetEnabled()) optimizer_->BuildDirtyList();
        fullCopyPending_ = false;
        // The empty list is what tells Paint to copy the whole client area.
        dirtyList_.Clear();
    } else {
        PrepareDirtyList();
    }
    bufferCurrent_ = true;
}

void TCustomPaintBox32::NotifyBufferSize(std::int32_t, std::int32_t) {
    if (optimizer_->GetEnabled())
        optimizer_->BufferSizeHandler(buffer_->Width(), buffer_->Height());
}

// Sizes the buffer with slack, so that dragging a window edge does not reallocate at each step.
// With a margin of 40 and a buffer 192 wide, a control of 200 gives 240; widths from 200 to 240
// then keep it, and 199 shrinks it to exactly 199.
void TCustomPaintBox32::FitBuffer() {
    const std::int32_t w = std::max(width(), 0), h = std::max(height(), 0);
    auto fit = [this](std::int32_t b, std::int32_t v) {
        std::int32_t size = b;
        if (b < v)
            size = v + bufferOversize_;
        else if (v < b - bufferOversize_)
            size = v;
        // A control of zero size still gets a buffer of one pixel.
        return size <= 0 ? 1 : size;
    };
    const std::int32_t oldWidth = buffer_->Width(), oldHeight = buffer_->Height();
    const std::int32_t newWidth = fit(oldWidth, w), newHeight = fit(oldHeight, h);
    if (newWidth == oldWidth && newHeight == oldHeight) return;
    {
        BufferLock lock(*buffer_);
        try {
            buffer_->SetSize(newWidth, newHeight);
        } catch (const std::exception& e) {
            // The buffer stays empty; the control shows nothing rather than failing.
            ReportError(std::string("Paint box buffer: ") + e.what());
        }
    }
    // The optimizer has to learn the new size before InvalidateAll marks its tiles dirty.
    NotifyBufferSize(oldWidth, oldHeight);
    InvalidateAll();
}

// Clips to the buffer, records the clipped rectangle in lastCopied_ and copies through scratch_. A
// rectangle wholly outside the buffer is neither copied nor recorded. Paint holds the buffer lock
// around the call.
void TCustomPaintBox32::copyRect(QPainter& painter, const TRect& rect) {
    TRect r;
    if (!IntersectRectangles(r, rect, buffer_->GetExtentRect()) || IsRectangleEmpty(r)) return;
    lastCopied_.push_back(r);
    // The screen copy ignores alpha, as the platform's plain copy did.
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    // The scratch image only grows, each side on its own: 100 by 20 followed by 30 by 50 gives 100
    // by 50. The draw below therefore names the part in use.
    if (scratch_.width() < w || scratch_.height() < h)
        scratch_ = QImage(std::max(w, scratch_.width()), std::max(h, scratch_.height()),
                          QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const TColor32* src = buffer_->PixelAddress(r.Left, r.Top + y);
        auto* dst = reinterpret_cast<TColor32*>(scratch_.scanLine(y));
        for (int x = 0; x < w; ++x)
            dst[x] = src[x] | 0xFF000000u;
    }
    painter.drawImage(QPoint(r.Left, r.Top), scratch_, QRect(0, 0, w, h));
}

void TCustomPaintBox32::Paint(QPainter& painter) {
    const bool optimizerOn = optimizer_->GetEnabled();
    if (optimizerOn) optimizer_->PaintStarted();
    // While this is set, direct mode lists changed areas without repainting, so the owner can draw
    // from RenderBuffer.
    insidePaint_ = true;
    if (!bufferCurrent_) RenderBuffer();
    lastCopied_.clear();
    {
        BufferLock lock(*buffer_);
        if (dirtyList_.Count() == 0) {
            copyRect(painter, ClientArea());
        } else {
            for (const TRect& r : dirtyList_.Items())
                copyRect(painter, r);
        }
    }
    insidePaint_ = false;
    // The overlay goes straight to the painter after the copy. It never enters the buffer, so it
    // has to be drawn again at each paint.
    if (OnGDIOverlay) OnGDIOverlay(painter);
    if (optimizerOn) optimizer_->PaintFinished();
    // Rectangles left here would limit the next paint to old areas.
    dirtyList_.Clear();
    fullCopyPending_ = false;
}

bool TCustomPaintBox32::event(QEvent* event) {
    if (event->type() == kPartialPaintEvent) {
        // Reset before drawing, so that an invalidation made while drawing can post a new event.
        partialPosted_ = false;
        // Draw now and ask Qt to repaint only the touched rectangles; the paint that follows
        // copies just those.
        if (!bufferCurrent_) {
            insidePaint_ = true;
            RenderBuffer();
            insidePaint_ = false;
        }
        // No rectangles listed means the whole control is asked for. Otherwise the list is kept,
        // because the paint that follows copies from it.
        if (dirtyList_.Count() == 0) {
            update();
        } else {
            for (const TRect& r : dirtyList_.Items())
                update(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top).normalized());
        }
        return true;
    }
    return QWidget::event(event);
}

// Draws the buffer here, ahead of Paint, because the list must be complete before it is compared
// with the region Qt asks for. Exceptions are reported and stopped here, since Qt does not support
// them passing through its event handlers.
void TCustomPaintBox32::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    try {
        if (!bufferCurrent_) {
            insidePaint_ = true;
            RenderBuffer();
            insidePaint_ = false;
        }
        // Qt may ask for more than the drawing touched (an uncovered part, a grab): the listed
        // rectangles alone would leave the rest of it stale, so everything is copied then.
        if (dirtyList_.Count() > 0) {
            QRegion listed;
            for (const TRect& r : dirtyList_.Items())
                listed += QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top).normalized();
            // If the list covers x 0 to 50 and Qt asks for 0 to 100, the remainder is not empty
            // and the cleared list turns this into a full copy.
            if (!(event->region() - listed).isEmpty()) dirtyList_.Clear();
        }
        Paint(painter);
    } catch (const std::exception& e) {
        ReportError(std::string("Paint box paint: ") + e.what());
    }
}

void TCustomPaintBox32::resizeEvent(QResizeEvent* event) {
    FitBuffer();
    // FitBuffer does nothing when the new size fits within the slack, yet the owner must still
    // redraw for it. OnResize comes last and finds the buffer already fitted.
    bufferCurrent_ = false;
    QWidget::resizeEvent(event);
    if (OnResize) OnResize();
}

void TCustomPaintBox32::mousePressEvent(QMouseEvent* event) {
    // The option alone is not enough: a control whose focus policy is NoFocus is left without
    // focus.
    if ((options_ & pboAutoFocus) != 0 && focusPolicy() != Qt::NoFocus) setFocus();
    QWidget::mousePressEvent(event);
}

void TCustomPaintBox32::enterEvent(QEnterEvent* event) {
    // Set before the callback, so that a handler asking PointerInside gets the new state;
    // leaveEvent does the same.
    pointerInside_ = true;
    if (OnMouseEnter) OnMouseEnter();
    QWidget::enterEvent(event);
}

void TCustomPaintBox32::leaveEvent(QEvent* event) {
    pointerInside_ = false;
    if (OnMouseLeave) OnMouseLeave();
    QWidget::leaveEvent(event);
}

void TCustomPaintBox32::keyPressEvent(QKeyEvent* event) {
    // Arrow keys stay with the control only when it asks for them.
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right ||
                       event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    // An ignored key event travels on to the parent widget, which can then use the arrows itself.
    if (arrow && (options_ & pboWantArrowKeys) == 0) {
        event->ignore();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The owner draws first and the base class gathers the dirty tiles afterwards. In the other order
// the list would miss what was just drawn.
void TPaintBox32::RenderBuffer() {
    if (OnPaintBuffer) OnPaintBuffer(*this);
    TCustomPaintBox32::RenderBuffer();
}

} // namespace quorvel
