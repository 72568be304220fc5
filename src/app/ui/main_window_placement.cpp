// Where the main window shows: the stored placement fitted into the screen's available area, the
// frame the window manager adds, and the requests of a second start to bring the window to the
// front.

#include "app/ui/main_window.h"

#include "app/program_start.h"
#include "core/window_fit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWindow>

#include <algorithm>

namespace quorvel {

namespace {

QRect toQRect(const ScreenRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

ScreenRect toScreenRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// The frame a window started maximised comes back to, until it first does.
constexpr const char* kKeptNormalFrame = "keptNormalFrame";

bool notNormal(Qt::WindowStates state) {
    return state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
}

} // namespace

void TZORMAT::ShowAsPlaced() {
    const TWindowPlacement& p = startup_->Settings().MainPlacement;
    // The stored rectangle includes the frame; it goes inside the available area of the screen
    // it lies on, so that neither frame nor bottom row is cut off.
    const QRect stored(p.left, p.top, p.right - p.left, p.bottom - p.top);
    const QScreen* screen = QGuiApplication::screenAt(stored.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // The content may not make the window larger than that area either.
    keepWithinScreen(screen);
    const QRect frame = screen ? toQRect(FitIntoArea({p.left, p.top, p.right, p.bottom},
                                                     toScreenRect(screen->availableGeometry())))
                               : stored;
    if (frame.isValid()) setGeometry(frame.marginsRemoved(frameMargins_));
    switch (p.showCmd) {
    case kShowMaximized:
        // A window manager keeps, as the place to come back to, the frame the window had when
        // it was maximised, and the frame's margins are known only once it has framed the
        // window: shown first where it was kept, a maximised start un-maximises to exactly
        // that rectangle instead of one grown by the frame.
        if (!windowFlags().testFlag(Qt::FramelessWindowHint)) {
            showNormal();
            placeFrame(frame);
            // A window manager that placed the window itself meanwhile would bring it back
            // there: the first un-maximising takes the kept frame then.
            if (frame.isValid()) setProperty(kKeptNormalFrame, frame);
        }
        showMaximized();
        break;
    case 2:
        showMinimized();
        break;
    default:
        showNormal();
        placeFrame(frame);
        break;
    }
}

void TZORMAT::placeFrame(const QRect& frame) {
    if (!frame.isValid() || !windowHandle()) return;
    // The window manager tells the frame's size once the window is on the screen; a place asked
    // for before it has placed the window may be overruled by its own.
    QElapsedTimer waited;
    waited.start();
    while ((windowHandle()->frameMargins().isNull() || !windowHandle()->isExposed()) &&
           waited.elapsed() < kFrameWaitMs && !windowFlags().testFlag(Qt::FramelessWindowHint) &&
           QGuiApplication::platformName() == QLatin1String("xcb"))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    frameMargins_ = windowHandle()->frameMargins();
    setGeometry(frame.marginsRemoved(frameMargins_));
}

QMargins TZORMAT::shownFrameMargins() const {
    const QMargins shown = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    return shown.isNull() ? frameMargins_ : shown;
}

void TZORMAT::keepWithinScreen(const QScreen* screen) {
    if (keepingWithinScreen_ || !screen || !layout()) return;
    keepingWithinScreen_ = true;
    const QRect area = screen->availableGeometry();
    const QMargins m = shownFrameMargins();
    const QSize room(std::max(1, area.width() - m.left() - m.right()),
                     std::max(1, area.height() - m.top() - m.bottom()));
    // An explicit least size: the layout keeps it instead of its own, so a side frame taller than
    // the screen is squeezed rather than growing the window beyond it.
    const QSize least = layout()->totalMinimumSize().boundedTo(room);
    if (minimumSize() != least) setMinimumSize(least);
    const Qt::WindowStates state = windowState();
    if (isVisible() &&
        !(state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        const QRect frame = geometry().marginsAdded(m);
        if (!area.contains(frame))
            setGeometry(
                toQRect(FitIntoArea(toScreenRect(frame), toScreenRect(area))).marginsRemoved(m));
    }
    keepingWithinScreen_ = false;
}

bool TZORMAT::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Show:
        everShown_ = true;
        keepWithinScreen(screen());
        break;
    case QEvent::WindowStateChange:
        if (!notNormal(windowState())) {
            const QRect kept = property(kKeptNormalFrame).toRect();
            setProperty(kKeptNormalFrame, QVariant());
            // After the window manager's own restoring, with the margins of the normal frame.
            if (kept.isValid())
                QTimer::singleShot(0, this, [this, kept] {
                    if (!notNormal(windowState())) setGeometry(kept.marginsRemoved(frameMargins_));
                });
        }
        break;
    case QEvent::LayoutRequest: // the content's least size may have changed
    case QEvent::Resize:
        keepWithinScreen(screen());
        break;
    default:
        break;
    }
    return handled;
}

void TZORMAT::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

TWindowPlacement TZORMAT::CurrentPlacement() const {
    TWindowPlacement p;
    // What was shown, frame included, so that the next start shows the same.
    // A maximised window's frame may lack the borders of a normal one: the normal place takes
    // the margins it had when it was shown normal.
    const bool normalNow = !(isMaximized() || isMinimized() || !isVisible());
    const QMargins margins =
        normalNow || frameMargins_.isNull() ? shownFrameMargins() : frameMargins_;
    const QRect kept = property(kKeptNormalFrame).toRect();
    const QRect normal =
        normalNow ? frameGeometry()
        : kept.isValid()
            ? kept
            : (normalGeometry().isValid() ? normalGeometry() : geometry()).marginsAdded(margins);
    p.left = normal.left();
    p.top = normal.top();
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    p.showCmd = isMaximized() ? kShowMaximized : isMinimized() ? 2u : kShowNormal;
    return p;
}

void TZORMAT::onFrontRequest() {
    if (TakeFrontRequests() > 0) BringToFront();
}

} // namespace quorvel
