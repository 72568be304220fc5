#pragma once

// Painting of views and viewers: toolbar buttons, menu lines, separators and edit boxes.

#include "toolbars/tb_view.h"

#include <QFont>
#include <QPalette>
#include <QRect>

class QPainter;

namespace quorvel {

struct TTBPaintContext {
    QPalette palette;
    QFont font;
    bool floating = false; // a floating toolbar (line separators inset 1 instead of 4)
};

// Paints every viewer that meets the clip rectangle, the selected one last.
void PaintViewers(QPainter& painter, TTBView& view, const QRect& clip, const TTBPaintContext& ctx);
// Paints one viewer with the origin at its top-left corner.
void PaintViewer(QPainter& painter, TTBItemViewer& viewer, const TTBPaintContext& ctx);

} // namespace quorvel
