#include "core/ui/screen_placement.h"

#include "core/window_fit.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quorvel {

namespace {

QMargins frameOf(const QWidget& window) {
    if (const QWindow* own = window.windowHandle(); own && !own->frameMargins().isNull())
        return own->frameMargins();
    // Before it is on the screen a window has no frame yet; the window manager gives it the one
    // the window it belongs to has.
    if (const QWidget* parent = window.parentWidget())
        if (const QWindow* owner = parent->window()->windowHandle()) return owner->frameMargins();
    return {};
}

} // namespace

void MoveInsideScreen(QWidget& window, QPoint at) {
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen) screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window.move(at);
        return;
    }
    // As Qt sizes a window at its first show.
    if (!window.isVisible() && !window.testAttribute(Qt::WA_Resized)) window.adjustSize();
    const QMargins m = frameOf(window);
    const QRect area = screen->availableGeometry();
    const ScreenRect frame{at.x(), at.y(), at.x() + window.width() + m.left() + m.right(),
                           at.y() + window.height() + m.top() + m.bottom()};
    const ScreenRect inside = FitIntoArea(
        frame, {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
    // The position of a top-level window is that of its frame.
    window.move(inside.left, inside.top);
}

} // namespace quorvel
