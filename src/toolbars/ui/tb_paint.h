#pragma once

// Painting of views and viewers: toolbar buttons, menu lines, separators and edit boxes.

#include "toolbars/tb_view.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>

class QPainter;

namespace quorvel {

struct TTBPaintContext {
    QPalette palette;
    QFont font;
    bool floating = false; // a floating toolbar (line separators inset 1 instead of 4)
    // The colour the viewers lie on (the view's fill); disabled items are drawn from it.
    QColor face;
};

// How a disabled caption is drawn on `face` when an enabled one is drawn in `text`: in a colour
// between the two, with a one-pixel emboss on a light face only. Its contrast to the face stays
// below the enabled caption's on any face, so that it reads as disabled on a light, dark or
// coloured dock alike.
struct TTBDisabledInk {
    QColor ink;
    QColor emboss; // invalid: no emboss
};
TTBDisabledInk DisabledInk(const QColor& face, const QColor& text);

// Paints every viewer that meets the clip rectangle, the selected one last.
void PaintViewers(QPainter& painter, TTBView& view, const QRect& clip, const TTBPaintContext& ctx);
// Paints one viewer with the origin at its top-left corner.
void PaintViewer(QPainter& painter, TTBItemViewer& viewer, const TTBPaintContext& ctx);

} // namespace quorvel
