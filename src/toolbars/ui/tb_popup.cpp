#include "toolbars/ui/tb_popup.h"

#include "toolbars/tb_access.h"
#include "toolbars/ui/tb_accessible.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_paint.h"
#include "toolbars/ui/tb_services.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace quorvel {

namespace {

thread_local TTBModalHandler* currentHandler = nullptr;

TTBWidgetViewWindow* windowOf(const TTBView* view) {
    return view ? dynamic_cast<TTBWidgetViewWindow*>(view->Window()) : nullptr;
}

QWidget* widgetOf(const TTBView* view) {
    TTBWidgetViewWindow* w = windowOf(view);
    return w ? w->Widget() : nullptr;
}

bool contains(QWidget* w, QPoint global) {
    return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(global));
}

// Whether `w` lies in `ancestor` (itself, or a widget or window below it).
bool within(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

// Whether a modal window keeps input from `window` now, as Qt decides it for the input of the
// window system: the newest modal window first; a window inside a modal one is not blocked by
// it, an application-modal one blocks every other window, a window-modal one the windows it
// lies in.
bool blockedByModal(const QWidget* window) {
    std::vector<const QWidget*> modals;
    if (const QWidget* newest = QApplication::activeModalWidget()) modals.push_back(newest);
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isModal() && w->isVisible() && (modals.empty() || w != modals.front()))
            modals.push_back(w);
    for (const QWidget* modal : modals) {
        if (within(window, modal)) return false;
        if (modal->windowModality() == Qt::ApplicationModal) return true;
        if (within(modal, window)) return true;
    }
    return false;
}

// Whether `w` takes input now: its window is shown and enabled and no modal window blocks it.
// Qt drops the window system's input to a blocked window before any widget sees it; input the
// loop passes on itself goes straight to a widget, past that check, so it is checked here.
bool takesInputNow(const QWidget* w) {
    if (!w) return false;
    const QWidget* window = w->window();
    return window->isVisible() && window->isEnabled() && !blockedByModal(window);
}

// The widget of a window of ours, or none.
QWidget* widgetOfWindow(const QWindow* window) {
    if (!window) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

// The form of the popup menu being shown (its owner's), for the hints of its entries.
thread_local QPointer<QWidget> popupForm;

TTBCustomItem* runItemPopup(TTBCustomItem& item, int x, int y, bool trackRightButton,
                            TTBPopupAlignment alignment, bool returnClickedItemOnly) {
    TTBModalHandler handler(nullptr);
    handler.SetHintForm(popupForm.data());
    popupForm = nullptr;
    std::unique_ptr<TTBPopupWindow> popup;
    try {
        popup = OpenPopupWindow(item, nullptr, nullptr, alignment, QPoint(x, y), false, false);
    } catch (const std::exception& e) {
        HandleItemException(e);
        return nullptr;
    }
    handler.RunLoop(&popup->View(), false, trackRightButton, false, false);
    const TTBDoneActionData done = popup->View().DoneAction();
    popup.reset();
    return ExecuteDoneAction(done, returnClickedItemOnly);
}

// The X server's button of a Qt button (0 for others).
int xButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

// The mouse buttons held down now. The X server is asked: Qt's own record misses a release that
// was addressed to a window gone before the event was read. Without one to ask (the offscreen
// platform), `seen`: the presses the caller has had and not yet their releases.
Qt::MouseButtons buttonsDown(Qt::MouseButtons seen) {
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (xcb_connection_t* c = x11->connection()) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
            xcb_query_pointer_reply_t* reply =
                screen ? xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr)
                       : nullptr;
            if (reply) {
                Qt::MouseButtons held;
                if (reply->mask & XCB_BUTTON_MASK_1) held |= Qt::LeftButton;
                if (reply->mask & XCB_BUTTON_MASK_2) held |= Qt::MiddleButton;
                if (reply->mask & XCB_BUTTON_MASK_3) held |= Qt::RightButton;
                std::free(reply);
                return held;
            }
        }
    }
    return seen;
}

} // namespace

// The release of an outside press that ended a menu loop. That press goes to what lies under
// the mouse once the loop is through (`Arm`), and its release belongs there too, whenever it
// comes: while the loop still runs (the loop notes it), or after. The window system addresses it
// where the loop's grab was when the button went up: often a popup window that is gone by the
// time the event is read, and Qt drops the events of windows it no longer knows unseen, keeping
// the button down; the click was lost. So such a release is addressed to the target's window
// before Qt looks for its window.
class ReleaseFollower : public QObject, public QAbstractNativeEventFilter {
public:
    ReleaseFollower(Qt::MouseButton button, QWidget* target)
        : button_(button), xButton_(xButtonOf(button)), target_(target) {
        qApp->installEventFilter(this);
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t* c = x11->connection()) {
                const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
                xiOpcode_ = xi && xi->present ? xi->major_opcode : -1;
            }
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
    ~ReleaseFollower() override {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    // Whether the release came before the press went on, and where.
    bool Released() const { return released_; }
    QPoint ReleasePosition() const { return releaseGlobal_; }
    // The press went to the target: the release, when it comes, goes there too.
    void Arm() { armed_ = true; }

protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (done_ || type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const std::uint8_t kind = event->response_type & 0x7F;
        if (kind == XCB_BUTTON_RELEASE) {
            auto* b = reinterpret_cast<xcb_button_release_event_t*>(event);
            if (b->detail != xButton_) return false;
            const QPoint root(b->root_x, b->root_y);
            if (const QWindow* to = readdress(b->event, root)) {
                const QPoint at = root - to->geometry().topLeft();
                b->event = static_cast<xcb_window_t>(to->winId());
                b->child = XCB_NONE;
                b->event_x = static_cast<std::int16_t>(at.x());
                b->event_y = static_cast<std::int16_t>(at.y());
            }
        } else if (kind == XCB_GE_GENERIC && xiOpcode_ >= 0) {
            auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (g->extension != xiOpcode_ || g->event_type != XCB_INPUT_BUTTON_RELEASE)
                return false;
            auto* b = reinterpret_cast<xcb_input_button_release_event_t*>(event);
            if (b->detail != static_cast<std::uint32_t>(xButton_)) return false;
            const QPoint root(b->root_x >> 16, b->root_y >> 16);
            if (const QWindow* to = readdress(b->event, root)) {
                const QPoint at = root - to->geometry().topLeft();
                b->event = static_cast<xcb_window_t>(to->winId());
                b->child = XCB_NONE;
                b->event_x = static_cast<xcb_input_fp1616_t>(at.x() * 65536);
                b->event_y = static_cast<xcb_input_fp1616_t>(at.y() * 65536);
            }
        }
        return false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (done_) return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        if (!event->spontaneous()) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        if (type != QEvent::MouseButtonRelease) {
            // Another press: the release was missed (or the target went); nothing to follow.
            if (armed_) finish();
            return false;
        }
        if (me->button() != button_) return false;
        if (!watched->isWidgetType()) {
            // At the window: noted while the loop runs; afterwards the target gets it now, and
            // the window goes on with it, for its own bookkeeping of buttons and hover.
            if (!released_) {
                released_ = true;
                releaseGlobal_ = me->globalPosition().toPoint();
            }
            if (armed_ && !sent_) {
                sent_ = true;
                if (QWidget* target = target_; takesInputNow(target)) {
                    const QPointF global = me->globalPosition();
                    QMouseEvent release(QEvent::MouseButtonRelease, target->mapFromGlobal(global),
                                        global, button_, me->buttons(), me->modifiers());
                    QApplication::sendEvent(target, &release);
                }
                // Once the window has passed it on (or dropped it).
                deleteLater();
            }
            return false;
        }
        // The window passing it on to the target: it has had it.
        return sent_ && watched == target_.data();
    }

private:
    // The window to give a release addressed to `window`: none while Qt knows that window.
    const QWindow* readdress(xcb_window_t window, QPoint root) const {
        for (QWindow* w : QGuiApplication::allWindows())
            if (w->handle() && static_cast<xcb_window_t>(w->winId()) == window) return nullptr;
        if (target_ && target_->window()->windowHandle()) return target_->window()->windowHandle();
        QWindow* at = QGuiApplication::topLevelAt(root);
        return at && at->handle() ? at : nullptr;
    }
    void finish() {
        if (done_) return;
        done_ = true;
        deleteLater();
    }

    Qt::MouseButton button_;
    int xButton_;
    int xiOpcode_ = -1;
    QPointer<QWidget> target_;
    bool armed_ = false;
    bool released_ = false;
    QPoint releaseGlobal_;
    bool sent_ = false;
    bool done_ = false;
};

// The X server ends a grab that its window loses (unmapped, by another program as well): it
// tells the windows with focus and crossing events of the "ungrab" kind, and Qt passes on no
// more than a focus change between two of the program's own windows. The loop moves its grabs
// between its windows with events of the "grab" kind; ungrab events from before its grabs (a
// loop that just ended) carry an earlier sequence number than the request made after them.
class GrabWatch : public QAbstractNativeEventFilter {
public:
    explicit GrabWatch(std::function<void()> lost) : lost_(std::move(lost)) {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        connection_ = x11 ? x11->connection() : nullptr;
        if (!connection_) return;
        const xcb_query_extension_reply_t* xi = xcb_get_extension_data(connection_, &xcb_input_id);
        xiOpcode_ = xi && xi->present ? xi->major_opcode : -1;
        const xcb_get_input_focus_cookie_t marker = xcb_get_input_focus(connection_);
        since_ = static_cast<std::uint16_t>(marker.sequence);
        xcb_discard_reply(connection_, marker.sequence);
        xcb_flush(connection_);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~GrabWatch() override {
        if (connection_ && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (told_ || type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const std::uint8_t kind = event->response_type & 0x7F;
        bool ungrab = false;
        if (kind == XCB_FOCUS_OUT)
            ungrab =
                reinterpret_cast<xcb_focus_out_event_t*>(event)->mode == XCB_NOTIFY_MODE_UNGRAB;
        else if (kind == XCB_LEAVE_NOTIFY)
            ungrab =
                reinterpret_cast<xcb_leave_notify_event_t*>(event)->mode == XCB_NOTIFY_MODE_UNGRAB;
        else if (kind == XCB_GE_GENERIC && xiOpcode_ >= 0) {
            auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (g->extension == xiOpcode_ &&
                (g->event_type == XCB_INPUT_LEAVE || g->event_type == XCB_INPUT_FOCUS_OUT))
                ungrab = reinterpret_cast<xcb_input_leave_event_t*>(event)->mode ==
                         XCB_INPUT_NOTIFY_MODE_UNGRAB;
        }
        if (!ungrab || static_cast<std::int16_t>(event->sequence - since_) < 0) return false;
        told_ = true;
        lost_();
        return false;
    }

private:
    std::function<void()> lost_;
    xcb_connection_t* connection_ = nullptr;
    int xiOpcode_ = -1;
    std::uint16_t since_ = 0;
    bool told_ = false;
};

// The press the loop passed on reached its target past the platform, so the platform does not
// count it as the first half of a double click. The next press of the same button on the target,
// soon and close enough, is taken as the double click it is.
class DoubleClickFollower : public QObject {
public:
    DoubleClickFollower(Qt::MouseButton button, QWidget* target, QPoint global)
        : button_(button), target_(target), global_(global) {
        since_.start();
        qApp->installEventFilter(this);
        QTimer::singleShot(QApplication::doubleClickInterval(), this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress &&
            event->type() != QEvent::MouseButtonDblClick)
            return false;
        if (!event->spontaneous() || !watched->isWidgetType()) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint global = me->globalPosition().toPoint();
        const bool twice =
            event->type() == QEvent::MouseButtonPress && watched == target_.data() &&
            me->button() == button_ && since_.elapsed() < QApplication::doubleClickInterval() &&
            (global - global_).manhattanLength() <= QApplication::startDragDistance();
        deleteLater();
        if (!twice || !takesInputNow(target_)) return false;
        QMouseEvent dbl(QEvent::MouseButtonDblClick, me->position(), me->scenePosition(),
                        me->globalPosition(), button_, me->buttons(), me->modifiers());
        QApplication::sendEvent(target_, &dbl);
        return true;
    }

private:
    Qt::MouseButton button_;
    QPointer<QWidget> target_;
    QPoint global_;
    QElapsedTimer since_;
};

void EnsureToolbarLibrary() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    InstallToolbarAccessibility();
    SetPopupRunner(runItemPopup);
    // Clicks chosen in menus run from the event loop after the menu loop has returned.
    SetPostedClickPoster([](int slot) {
        QMetaObject::invokeMethod(
            qApp, [slot] { DeliverPostedClick(slot); }, Qt::QueuedConnection);
    });
}

// =============================================================================================
// Popup windows

TTBPopupWindow::TTBPopupWindow(TTBView* parentView, TTBCustomItem& item, const QFont& font,
                               TTBView* chevronParent)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      TTBWidgetViewWindow(this, QPoint(kBorder, kBorder), font) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(font);
    setMouseTracking(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(chevronParent ? QPalette::Button : QPalette::Base));
    setPalette(pal);
    setAutoFillBackground(true);
    TTBCustomItem* shown =
        chevronParent && chevronParent->ParentItem() ? chevronParent->ParentItem() : &item;
    view_ = std::make_unique<TTBPopupView>(parentView, shown, this, tvkPopup);
    if (chevronParent) {
        view_->SetChevronParentView(chevronParent);
        view_->SetShowHints(chevronParent->ShowHints());
    }
}

TTBPopupWindow::~TTBPopupWindow() {
    if (isVisible()) RaiseAccEvent(this, QAccessible::PopupMenuEnd);
    closeView();
}

void TTBPopupWindow::closeView() {
    EndAnimationOf(this);
    if (view_) view_->StopTimers();
    view_.reset(); // closes its own child popups first
}

void TTBPopupWindow::Retire() {
    if (!view_) return;
    closeView();
    hide();
}

void FreePopupWindow(std::unique_ptr<TTBPopupWindow> popup) {
    if (!popup) return;
    TTBModalHandler* handler = TTBModalHandler::Current();
    if (handler && handler->Running()) handler->KeepUntilEnd(std::move(popup));
}

void TTBPopupWindow::hideEvent(QHideEvent*) {
    EndAnimationOf(this);
    RaiseAccEvent(this, QAccessible::PopupMenuEnd);
}

void TTBPopupWindow::ContentSizeChanged(TBSize size) {
    resize(size.cx + 2 * kBorder, size.cy + 2 * kBorder);
}

void TTBPopupWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QPalette& pal = palette();
    // Flat menu frame: 1 px in the shadow colour, two in the window colour.
    p.setPen(pal.color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!view_) return;
    p.translate(kBorder, kBorder);
    TTBPaintContext ctx{pal, font(), false, pal.color(QPalette::Window)};
    PaintViewers(p, *view_, event->rect().translated(-kBorder, -kBorder), ctx);
    // Scroll arrows: a 7 px wide, 3 px high triangle centred in each 19 px band.
    const int w = view_->ContentSize().cx;
    const int h = view_->ContentSize().cy;
    p.setPen(pal.color(QPalette::WindowText));
    p.setBrush(pal.color(QPalette::WindowText));
    if (view_->ShowUpArrow()) {
        const int cy = kScrollArrowBand / 2;
        p.drawPolygon(QPolygon(
            {QPoint(w / 2 - 3, cy + 1), QPoint(w / 2 + 3, cy + 1), QPoint(w / 2, cy - 2)}));
    }
    if (view_->ShowDownArrow()) {
        const int cy = h - kScrollArrowBand / 2 - 1;
        p.drawPolygon(QPolygon(
            {QPoint(w / 2 - 3, cy - 1), QPoint(w / 2 + 3, cy - 1), QPoint(w / 2, cy + 2)}));
    }
}

std::unique_ptr<TTBPopupWindow> OpenPopupWindow(TTBCustomItem& item, TTBView* parentView,
                                                TTBItemViewer* parentViewer,
                                                TTBPopupAlignment alignment, QPoint point,
                                                bool selectFirst, bool asSubmenu) {
    // 1. The handlers prepare the popup (check marks...) before it is built.
    std::weak_ptr<const char> life = item.LifeToken();
    if (TTBCustomItem* link = item.LinkSubitems()) link->BeforePopup(*link, true);
    if (life.expired()) return nullptr;
    item.BeforePopup(item, false);
    if (life.expired()) return nullptr;

    // 2.
    TTBWidgetViewWindow* parentWindow = windowOf(parentView);
    const QFont font = parentWindow ? parentWindow->Widget()->font() : MenuFont();
    TTBView* chevronParent = item.ChevronParentView();
    auto popup = std::make_unique<TTBPopupWindow>(parentView, item, font, chevronParent);
    TTBView& view = popup->View();

    // 3. Reference and monitor rectangles.
    QRect reference;
    QRect monitor;
    if (parentView && parentViewer) {
        const TBPoint tl = parentView->Window()->ClientToScreen(
            {parentViewer->BoundsRect.left, parentViewer->BoundsRect.top});
        reference =
            QRect(tl.x, tl.y, parentViewer->BoundsRect.Width(), parentViewer->BoundsRect.Height());
        monitor = parentView->MonitorRect().IsEmpty() ? MonitorRectOfRect(reference, false)
                                                      : ToQRect(parentView->MonitorRect());
        view.SetOpensToTheLeft(parentView->OpensToTheLeft());
    } else {
        reference = QRect(point, QSize(0, 0));
        monitor = MonitorRectOfPoint(point, false);
    }
    view.SetMonitorRect(ToTBRect(monitor));
    // A chevron's popup wraps its buttons at the monitor's width; menus scroll past its height.
    if (chevronParent)
        view.SetWrapOffset(monitor.width() - 6 - 2 * TTBPopupWindow::kBorder);
    else
        view.SetMaxHeight(monitor.height() - 6 - 2 * TTBPopupWindow::kBorder);

    // 4.
    if (selectFirst) view.Select(view.FirstSelectable(), false);
    view.UpdatePositions();
    const QSize size = popup->size();

    // 5.-9.
    TTBPopupPlacementInput in;
    in.size = {size.width(), size.height()};
    in.item = {reference.left(), reference.top(), reference.left() + reference.width(),
               reference.top() + reference.height()};
    in.monitor = ToTBRect(monitor);
    in.hasParentView = parentView != nullptr;
    in.asSubmenu = asSubmenu;
    in.chevron = chevronParent != nullptr;
    if (parentView) {
        for (int i = 0; i < parentView->ViewerCount(); ++i) {
            const TTBItemViewer* v = parentView->Viewers(i);
            if (!v->Show) continue;
            const TBPoint tl =
                parentView->Window()->ClientToScreen({v->BoundsRect.left, v->BoundsRect.top});
            in.parentItems.push_back(
                {tl.x, tl.y, tl.x + v->BoundsRect.Width(), tl.y + v->BoundsRect.Height()});
        }
    }
    in.parentVertical = parentView && parentView->Orientation() == voVertical;
    in.parentOpensLeft = parentView && parentView->OpensToTheLeft();
    in.alignment = alignment;
    in.dropDownRightAligned = QApplication::layoutDirection() == Qt::RightToLeft;
    const TTBPopupPlacement placed = PlacePopup(in);
    view.SetOpensToTheLeft(placed.opensLeft ||
                           (asSubmenu && in.parentOpensLeft && placed.opensLeft));
    popup->SetAnimationDirection(placed.animationDirection);

    // 10., 11. Opened by the mouse (nothing selected) it animates as the desktop asks, unless
    // the toolbar it drops from is switching between its menus.
    popup->move(placed.pos.x, placed.pos.y);
    const bool animate = !view.Selected() && !(parentView && parentView->NoAnimation()) &&
                         MenuAnimationOn() && placed.animationDirection != 0;
    if (animate) StartAnimation(popup.get(), MenuFadeOn(), placed.animationDirection);
    popup->show();
    RaiseAccEvent(popup.get(), QAccessible::PopupMenuStart);
    if (TTBAccEvents* e = AccEvents(); e && view.Selected()) e->ViewerFocused(*view.Selected());
    return popup;
}

// =============================================================================================
// Opening animation

namespace {

struct Animation {
    QPointer<QWidget> window;
    bool fade = false;
    unsigned direction = 0;
    int duration = 0;
    int lastPosition = -1;
    QElapsedTimer clock;
    QPoint cursorAtStart;
    std::unique_ptr<QTimer> timer;
};

Animation& animation() {
    thread_local Animation a;
    return a;
}

void applyAnimation(Animation& a, int position) {
    QWidget* w = a.window;
    if (a.fade) {
        w->setWindowOpacity(position / 255.0);
        return;
    }
    const int width = w->width();
    const int height = w->height();
    int dx = 0;
    int dy = 0;
    if (a.direction & adLeft) dx = width - width * position / 255;
    if (a.direction & adRight) dx = width * position / 255 - width;
    if (a.direction & adUp) dy = height - height * position / 255;
    if (a.direction & adDown) dy = height * position / 255 - height;
    // The window-sized rectangle itself, reaching past the window: an empty mask would be no
    // mask at all, the whole window shown before it starts to slide in.
    w->setMask(QRegion(w->rect().translated(dx, dy)));
}

void stepAnimation() {
    Animation& a = animation();
    if (!a.window) {
        EndAnimation();
        return;
    }
    // The mouse moved into the window: it is wanted now.
    const QPoint cursor = QCursor::pos();
    if (cursor != a.cursorAtStart && a.window->rect().contains(a.window->mapFromGlobal(cursor))) {
        EndAnimation();
        return;
    }
    const int position = static_cast<int>(a.clock.elapsed() * 255 / a.duration) + (a.fade ? 40 : 0);
    if (position >= 255) {
        EndAnimation();
        return;
    }
    if (position <= a.lastPosition) return; // positions only grow
    a.lastPosition = position;
    applyAnimation(a, position);
}

} // namespace

void StartAnimation(QWidget* window, bool fade, unsigned direction) {
    EndAnimation();
    if (!window || (!fade && direction == 0)) return;
    Animation& a = animation();
    a.window = window;
    a.fade = fade;
    a.direction = direction;
    a.duration = fade ? 175 : 150;
    a.lastPosition = -1;
    a.cursorAtStart = QCursor::pos();
    a.clock.start();
    applyAnimation(a, fade ? 40 : 0);
    a.timer = std::make_unique<QTimer>();
    QObject::connect(a.timer.get(), &QTimer::timeout, [] { stepAnimation(); });
    a.timer->start(10);
}

void EndAnimation() {
    Animation& a = animation();
    if (a.timer) a.timer->stop();
    a.timer.reset();
    if (QWidget* w = a.window) {
        a.window = nullptr;
        if (a.fade)
            w->setWindowOpacity(1.0);
        else
            w->clearMask();
        w->update();
    }
}

bool AnimationRunning() {
    return animation().window != nullptr;
}

void EndAnimationOf(QWidget* window) {
    if (animation().window == window) EndAnimation();
}

QWidget* TopPopupAt(QPoint global) {
    TTBModalHandler* h = TTBModalHandler::Current();
    if (!h) return nullptr;
    const std::vector<QWidget*> windows = h->ChainWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->isWindow() && (*it)->windowType() == Qt::Popup && contains(*it, global))
            return *it;
    return nullptr;
}

// =============================================================================================
// The menu loop

TTBModalHandler::TTBModalHandler(QWidget* window) : window_(window) {
    const QPoint cursor = QCursor::pos();
    lastPos_ = cursor;
    if (!window_) {
        // Any window can hold the grabs; a hidden one of our own.
        ownWindow_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        window_ = ownWindow_.get();
    }
    previousFocus_ = QApplication::focusWidget();
    startActiveWindow_ = QApplication::activeWindow();
    const QCursor* cursorBefore = QGuiApplication::overrideCursor();
    window_->grabMouse(Qt::ArrowCursor);
    if (QGuiApplication::overrideCursor() != cursorBefore)
        grabCursor_ = QGuiApplication::overrideCursor();
    window_->grabKeyboard();
    // Told from the event loop: the loop ends there, not inside the platform's event handling.
    grabWatch_ = std::make_unique<GrabWatch>([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (running_) cancelLoop();
            },
            Qt::QueuedConnection);
    });
    outer_ = currentHandler;
    currentHandler = this;
    RaiseAccEvent(window_, QAccessible::MenuStart);
}

void TTBModalHandler::KeepUntilEnd(std::unique_ptr<TTBPopupWindow> popup) {
    popup->Retire();
    closedPopups_.push_back(std::move(popup));
}

TTBModalHandler::~TTBModalHandler() {
    grabWatch_.reset();
    closedPopups_.clear();
    currentHandler = outer_;
    if (window_) {
        if (QWidget::mouseGrabber() == window_) window_->releaseMouse();
        if (QWidget::keyboardGrabber() == window_) window_->releaseKeyboard();
    } else if (grabCursor_ && QGuiApplication::overrideCursor() == grabCursor_) {
        // The grab's window went during the loop, its grab with it, but not the arrow it put
        // over the whole application.
        QGuiApplication::restoreOverrideCursor();
    }
    RaiseAccEvent(window_, QAccessible::MenuEnd);
    if (previousFocus_ && !QApplication::focusWidget()) previousFocus_->setFocus();
    ownWindow_.reset();
    // An outside press that ended the loop reaches the window it was meant for, and so does its
    // release: the whole click. A release that came on the loop's way out is queued first, so
    // that a loop the press starts there (a toolbar button) gets it.
    std::unique_ptr<ReleaseFollower> follower(follower_.data());
    follower_ = nullptr;
    QPointer<QWidget> alive;
    bool pressed = false;
    // Only where that window takes input now: a window a modal dialog blocks gets no click
    // (its handlers could pull the dialog's owner away under the dialog's own loop).
    if (replayTarget_ && replayButton_ != Qt::NoButton && takesInputNow(replayTarget_)) {
        QWidget* target = replayTarget_;
        const QPoint local = target->mapFromGlobal(replayGlobal_);
        const bool released = replayReleased_ || (follower && follower->Released());
        const QPoint releaseGlobal = replayReleased_ ? replayReleaseGlobal_
                                     : follower      ? follower->ReleasePosition()
                                                     : QPoint();
        if (released) {
            const Qt::MouseButton button = replayButton_;
            QMetaObject::invokeMethod(
                target,
                [target, button, releaseGlobal] {
                    // The press may have opened a modal dialog meanwhile.
                    if (!takesInputNow(target)) return;
                    QMouseEvent release(
                        QEvent::MouseButtonRelease, QPointF(target->mapFromGlobal(releaseGlobal)),
                        QPointF(releaseGlobal), button, Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(target, &release);
                },
                Qt::QueuedConnection);
        }
        alive = target;
        pressed = true;
        QMouseEvent press(QEvent::MouseButtonPress, local, replayGlobal_, replayButton_,
                          replayButton_, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // Its second press, when it comes later, makes the double click; one that came while
        // the loop ended is among the input delivered below.
        if (alive && !pressAmongInputAfterEnd())
            new DoubleClickFollower(replayButton_, target, replayGlobal_);
        // The button still held and no loop of the target's took the release: it follows.
        if (alive && follower && !released && !follower->Released() &&
            (QGuiApplication::mouseButtons() & replayButton_)) {
            follower->Arm();
            follower.release(); // ends itself with the release or the next press
        }
    }
    deliverInputAfterEnd(alive, pressed);
}

TTBModalHandler* TTBModalHandler::Current() {
    return currentHandler;
}

void TTBModalHandler::CheckCurrent() {
    if (currentHandler) currentHandler->check();
}

bool TTBModalHandler::HoldsGrabs() const {
    return window_ && (QWidget::mouseGrabber() == window_ || QWidget::keyboardGrabber() == window_);
}

bool TTBModalHandler::rootAlive() const {
    if (!rootView_ || rootWidget_.isNull()) return false;
    if (hadRootItem_ && rootItemLife_.expired()) return false;
    return true;
}

std::vector<TTBView*> TTBModalHandler::chain() const {
    std::vector<TTBView*> views;
    if (!rootAlive()) return views;
    for (TTBView* v = rootView_; v; v = v->OpenView())
        views.push_back(v);
    return views;
}

std::vector<QWidget*> TTBModalHandler::ChainWindows() const {
    std::vector<QWidget*> windows;
    for (TTBView* v : chain())
        if (QWidget* w = widgetOf(v)) windows.push_back(w);
    return windows;
}

TTBView* TTBModalHandler::innermost() const {
    const std::vector<TTBView*> views = chain();
    return views.empty() ? nullptr : views.back();
}

TTBView* TTBModalHandler::viewAt(QPoint global) const {
    const std::vector<TTBView*> views = chain();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (contains(widgetOf(*it), global)) return *it;
    return nullptr;
}

bool TTBModalHandler::Ending() {
    if (ending_ || failure_) return true;
    if (!rootAlive()) return true;
    if (rootView_->HasDoneAction()) return true;
    return false;
}

void TTBModalHandler::check() {
    if (!running_) return;
    // The grab taken by another window, another window activated: the loop ends as a cancel.
    bool stop = Ending();
    QWidget* grabber = QWidget::mouseGrabber();
    const std::vector<QWidget*> windows = ChainWindows();
    const auto ours = [&](QWidget* w) {
        return w == window_ || std::find(windows.begin(), windows.end(), w) != windows.end() ||
               (edit_ && w == edit_);
    };
    // Taken by another window or released to none.
    if (!ours(grabber)) stop = true;
    if (!window_) stop = true;
    // Activation reaches a new window asynchronously on some desktops: when nothing was active at
    // the start, the first window activated counts as the start window.
    QWidget* active = QApplication::activeWindow();
    if (active && !startActiveWindow_ && !ours(active)) startActiveWindow_ = active;
    if (active && active != startActiveWindow_ && !ours(active) && !ownersOf(active)) stop = true;
    if (stop) {
        ending_ = true;
        if (editLoop_) editLoop_->exit();
        loop_.exit();
    }
}

bool TTBModalHandler::ownersOf(const QWidget* active) const {
    // A click on a floating toolbar hands the activation between the toolbar's window and its
    // form (the window manager activates what is clicked, the toolbar gives it back): that is no
    // other window taking over.
    QWidget* start = startActiveWindow_.data();
    QWidget* loopWindow = window_ ? window_->window() : nullptr;
    const auto formOf = [](QWidget* w) -> QWidget* {
        auto* fp = qobject_cast<TTBFloatingWindowParent*>(w);
        QWidget* form = fp && fp->DockableWindow() ? fp->DockableWindow()->ParentForm() : nullptr;
        return form ? form->window() : nullptr;
    };
    for (QWidget* w : {start, loopWindow})
        if (w && (active == w || active == formOf(w) || formOf(const_cast<QWidget*>(active)) == w))
            return true;
    return false;
}

void TTBModalHandler::ItemFreeing(TTBCustomItem& item) {
    if (&item == rootItem_) {
        rootItem_ = nullptr;
        stopNow();
    }
}

void TTBModalHandler::stopNow() {
    ending_ = true;
    if (editLoop_) editLoop_->exit();
    loop_.exit();
}

void TTBModalHandler::cancelLoop() {
    if (rootAlive() && !rootView_->HasDoneAction()) rootView_->EndModal();
    ending_ = true;
    check();
}

void TTBModalHandler::ExitEdit() {
    if (editLoop_) editLoop_->exit();
}

void TTBModalHandler::RunLoop(TTBView* view, bool startWithMousePress, bool trackRightButton,
                              bool noPriority, bool executeSelected) {
    if (!view) return;
    rootView_ = view;
    rootWidget_ = widgetOf(view);
    if (view->ParentItem()) {
        rootItem_ = view->ParentItem();
        rootItemLife_ = rootItem_->LifeToken();
        hadRootItem_ = true;
        rootItem_->AddListener(this);
    }
    // The owning window (or the grab window) destroyed during the loop ends it at once.
    for (QWidget* w : {rootWidget_.data(), window_.data()})
        if (w) connect(w, &QObject::destroyed, this, [this] { stopNow(); });
    trackRight_ = trackRightButton;
    view->DoneAction() = {};
    view->SetInMenuLoop(true);
    view->ValidatePositions();
    view->SetLoopWindow(window_.data());
    qApp->installEventFilter(this);
    running_ = true;
    try {
        if (startWithMousePress && view->Selected()) {
            TTBItemViewer* v = view->Selected();
            const TBPoint c = view->Window()->ScreenToClient({lastPos_.x(), lastPos_.y()});
            mouseDownOnMenu_ = false;
            view->SetCapture(false);
            v->MouseDown(0, c.x - v->BoundsRect.left, c.y - v->BoundsRect.top, false,
                         mouseDownOnMenu_);
        }
        if (executeSelected && view->Selected()) view->ExecuteSelected(!noPriority);
    } catch (...) {
        failure_ = std::current_exception();
    }
    check();
    if (!Ending()) loop_.exec();
    running_ = false;
    grabWatch_.reset();
    qApp->removeEventFilter(this);
    SetApplicationStatusHint(QString(), hintTarget());
    if (rootItem_ && !rootItemLife_.expired()) rootItem_->RemoveListener(this);
    rootItem_ = nullptr;

    // End (always): release the held button, clear the loop window, drop typed characters.
    setCursor(tbcArrow);
    if (rootAlive()) {
        for (TTBView* v : chain())
            v->SetCapture(false);
        rootView_->SetLoopWindow(nullptr);
        rootView_->SetInMenuLoop(false);
        if (!rootView_->HasDoneAction()) rootView_->EndModal();
        rootView_->CloseSubmenus();
    }
    if (window_) {
        if (QWidget::mouseGrabber() == window_) window_->releaseMouse();
        if (QWidget::keyboardGrabber() == window_) window_->releaseKeyboard();
    }
    if (failure_) {
        try {
            std::rethrow_exception(failure_);
        } catch (const std::exception& e) {
            HandleItemException(e);
        } catch (...) {
            HandleItemException(std::runtime_error("unknown failure in the menu loop"));
        }
        failure_ = nullptr;
    }
}

bool TTBModalHandler::eventFilter(QObject* watched, QEvent* event) {
    if (!running_) return false;
    // Input reaches a window before the widget it is for: the window's own bookkeeping (which
    // widget holds the pressed button, which one the pointer is over) must see every event, or
    // after the loop the pointer and the next click go to the widget the loop started from.
    // The loop takes input where it reaches a widget.
    if (event->isInputEvent() && !watched->isWidgetType()) return false;
    bool consumed = false;
    try {
        consumed = handle(watched, event);
    } catch (...) {
        // Whatever a handler throws ends the loop; RunLoop reports it after the grabs are gone.
        if (!failure_) failure_ = std::current_exception();
        consumed = true;
    }
    check();
    if (running_ && !ending_) updateStatusHint();
    return consumed;
}

QWidget* TTBModalHandler::hintTarget() const {
    return hintForm_ ? hintForm_.data() : startActiveWindow_.data();
}

void TTBModalHandler::updateStatusHint() {
    QString hint;
    const std::vector<TTBView*> views = chain();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (const TTBItemViewer* v = (*it)->Selected()) {
            hint = ToQString(v->LongHint());
            break;
        }
    SetApplicationStatusHint(hint, hintTarget());
}

bool TTBModalHandler::keptAfterEnd(QEvent* event) {
    if (!event->spontaneous()) return false;
    const auto kept = [this](QEvent::Type type) {
        for (const std::unique_ptr<QInputEvent>& e : inputAfterEnd_)
            if (e->type() == type ||
                (type == QEvent::MouseButtonPress && e->type() == QEvent::MouseButtonDblClick))
                return true;
        return false;
    };
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        break;
    case QEvent::KeyRelease:
        // The release of a key the loop had is the loop's.
        if (!kept(QEvent::KeyPress)) return true;
        break;
    case QEvent::MouseButtonRelease:
        // The release of the press that ended the loop is that press's (handleMouse); the
        // release of a press the loop had is the loop's.
        if (replayTarget_ && !replayReleased_ && !kept(QEvent::MouseButtonPress) &&
            static_cast<QMouseEvent*>(event)->button() == replayButton_)
            return false;
        if (!kept(QEvent::MouseButtonPress)) return true;
        break;
    case QEvent::MouseButtonDblClick:
        // The second press of a double click. Told again after its press, it is dropped: the
        // double click is made anew from the presses' times when they go on.
        if (!inputAfterEnd_.empty() && inputAfterEnd_.back()->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(inputAfterEnd_.back().get())->button() ==
                static_cast<QMouseEvent*>(event)->button())
            return true;
        break;
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // Where the mouse went meanwhile: the next move tells it again.
        return true;
    default:
        return false;
    }
    inputAfterEnd_.emplace_back(static_cast<QInputEvent*>(event->clone()));
    return true;
}

bool TTBModalHandler::pressAmongInputAfterEnd() const {
    for (const std::unique_ptr<QInputEvent>& e : inputAfterEnd_)
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            return true;
    return false;
}

namespace {

// Where input kept after a menu loop goes, one event at a time: the last press (for the
// release and the double click that follow it).
struct InputAfterEnd {
    QPointer<QWindow> pressWindow;
    Qt::MouseButton pressButton = Qt::NoButton;
    QPoint pressGlobal;
    std::uint64_t pressTime = 0;
    bool pressWasDouble = false;
    QPointer<QWidget> keyboardFallback;
};

// As the window system delivers it: a press to the window under the mouse (a second one soon
// and close by as a double click), a release to the window of its press, a key to the window
// that has the keyboard. The windows pass it on to their widgets, modal dialogs included.
void deliverAfterEnd(InputAfterEnd& state, QInputEvent& event) {
    if (event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease) {
        QWindow* to = QGuiApplication::focusWindow();
        if (!to && state.keyboardFallback) to = state.keyboardFallback->window()->windowHandle();
        if (to && takesInputNow(widgetOfWindow(to))) QApplication::sendEvent(to, &event);
        return;
    }
    auto& me = static_cast<QMouseEvent&>(event);
    const QPoint global = me.globalPosition().toPoint();
    const bool release = event.type() == QEvent::MouseButtonRelease;
    QWindow* to = release && state.pressWindow ? state.pressWindow.data()
                                               : QGuiApplication::topLevelAt(global);
    if (!to || !takesInputNow(widgetOfWindow(to))) return;
    const QPointF local = to->mapFromGlobal(me.globalPosition());
    const auto send = [&](QEvent::Type type) {
        QMouseEvent e(type, local, local, me.globalPosition(), me.button(), me.buttons(),
                      me.modifiers());
        e.setTimestamp(me.timestamp());
        QApplication::sendEvent(to, &e);
    };
    if (release) {
        send(QEvent::MouseButtonRelease);
        return;
    }
    // A press (or the second press of a double click, as the window system told it).
    const bool twice = !state.pressWasDouble && me.button() == state.pressButton &&
                       me.timestamp() - state.pressTime <
                           static_cast<std::uint64_t>(QApplication::doubleClickInterval()) &&
                       (global - state.pressGlobal).manhattanLength() <=
                           QGuiApplication::styleHints()->mouseDoubleClickDistance();
    state.pressWindow = to;
    state.pressButton = me.button();
    state.pressGlobal = global;
    state.pressTime = me.timestamp();
    state.pressWasDouble = twice;
    send(QEvent::MouseButtonPress);
    if (twice && to) send(QEvent::MouseButtonDblClick);
}

} // namespace

void TTBModalHandler::deliverInputAfterEnd(const QPointer<QWidget>& pressTarget, bool pressed) {
    if (inputAfterEnd_.empty()) return;
    auto state = std::make_shared<InputAfterEnd>();
    state->keyboardFallback = startActiveWindow_;
    if (pressed && pressTarget) {
        state->pressWindow = pressTarget->window()->windowHandle();
        state->pressButton = replayButton_;
        state->pressGlobal = replayGlobal_;
        state->pressTime = replayTimestamp_;
    }
    // Each in its turn from the event loop, after the posted release of the press that ended
    // the loop: what one of them opens (a dialog) is there for the next.
    for (std::unique_ptr<QInputEvent>& e : inputAfterEnd_)
        QMetaObject::invokeMethod(
            qApp,
            [state, event = std::shared_ptr<QInputEvent>(e.release())] {
                deliverAfterEnd(*state, *event);
            },
            Qt::QueuedConnection);
    inputAfterEnd_.clear();
}

bool TTBModalHandler::handle(QObject* watched, QEvent* event) {
    // The loop is over and on its way out, still reading the input that the window system
    // delivered together with the event that ended it. What the user did after that event is
    // not the menu's: it is kept and goes on after the loop, in its order, after the press that
    // ended the loop (see the destructor). Now it could reach nothing but the loop's grabs.
    if (ending_ && keptAfterEnd(event)) return true;
    if (edit_) {
        bool consumed = false;
        if (handleEdit(watched, event, consumed)) return consumed;
    }
    switch (event->type()) {
    case QEvent::ApplicationDeactivate:
        cancelLoop();
        return false;
    case QEvent::ApplicationStateChange:
        if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
            Qt::ApplicationActive)
            cancelLoop();
        return false;
    case QEvent::ContextMenu:
        return true;
    case QEvent::ShortcutOverride:
        event->accept();
        return true;
    case QEvent::KeyPress:
        QToolTip::hideText();
        handleKey(static_cast<QKeyEvent*>(event));
        return true;
    case QEvent::KeyRelease:
        QToolTip::hideText();
        return true;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        // Events our own windows send each other pass; everything the user does is the loop's.
        if (!static_cast<QInputEvent*>(event)->spontaneous() && watched == replayTarget_)
            return false;
        handleMouse(event);
        return true;
    default:
        return false;
    }
}

void TTBModalHandler::updateHover(QPoint global, bool allowNew) {
    // From the innermost view to the root (only the one holding a button, when one does). A
    // selection may close popups: each view is looked up again in the chain before its turn.
    const std::vector<TTBView*> start = chain();
    TTBView* holding = nullptr;
    for (TTBView* v : start)
        if (v->Capture()) holding = v;
    for (size_t i = start.size(); i-- > 0;) {
        TTBView* view = start[i];
        if (holding && view != holding) continue;
        const std::vector<TTBView*> now = chain();
        if (std::find(now.begin(), now.end(), view) == now.end()) continue;
        view->UpdateSelection({global.x(), global.y()}, allowNew);
    }
}

void TTBModalHandler::setCursor(TTBCursorKind cursor) {
    if (cursor == cursor_) return;
    if (cursor_ != tbcArrow) QGuiApplication::restoreOverrideCursor();
    cursor_ = cursor;
    if (cursor == tbcIBeam) QGuiApplication::setOverrideCursor(Qt::IBeamCursor);
}

void TTBModalHandler::handleMouse(QEvent* event) {
    if (!rootAlive()) return;
    if (event->type() == QEvent::Wheel) return;
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPosition().toPoint();
    const Qt::MouseButton button = me->button();
    // The release of the outside press that ends the loop belongs to that press's target.
    if (ending_ && replayTarget_ && event->type() == QEvent::MouseButtonRelease &&
        button == replayButton_) {
        replayReleased_ = true;
        replayReleaseGlobal_ = global;
        return;
    }

    if (event->type() == QEvent::MouseMove) {
        if (global == lastPos_) return;
        lastPos_ = global;
        updateHover(global, true);
        QString hint;
        TTBCursorKind cursor = tbcArrow;
        if (TTBView* v = viewAt(global)) {
            const TBPoint c = v->Window()->ScreenToClient({global.x(), global.y()});
            if (const TTBItemViewer* under = v->ViewerFromPoint(c))
                under->GetCursor({c.x - under->BoundsRect.left, c.y - under->BoundsRect.top},
                                 cursor);
        }
        setCursor(cursor);
        if (TTBView* v = viewAt(global))
            if (TTBItemViewer* iv = v->Selected()) {
                const TBPoint c = v->Window()->ScreenToClient({global.x(), global.y()});
                iv->MouseMove(c.x - iv->BoundsRect.left, c.y - iv->BoundsRect.top);
                const bool held = me->buttons() != Qt::NoButton;
                if (!held && (v->ShowHints() || (iv->Item().EffectiveOptions() & tboShowHint)))
                    hint = ToQString(iv->HintText());
            }
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(global, hint);
        return;
    }

    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const bool tracked = button == Qt::LeftButton || (button == Qt::RightButton && trackRight_);
    lastPos_ = global;
    TTBView* target = viewAt(global);
    if (press) {
        QToolTip::hideText();
        rootView_->SetIgnoreNextRelease(false);
        const bool isRootToolbar = target == rootView_ && rootView_->IsToolbar();
        // The loop ends and the press goes on to what lies under the mouse, but for the windows
        // of the chain themselves.
        const auto endAndPassOn = [&] {
            replayGlobal_ = global;
            replayButton_ = button;
            replayTimestamp_ = me->timestamp();
            replayTarget_ = QApplication::widgetAt(global);
            const std::vector<QWidget*> windows = ChainWindows();
            if (std::find(windows.begin(), windows.end(), replayTarget_.data()) != windows.end())
                replayTarget_ = nullptr;
            // Its release is looked for from now on, wherever it is addressed.
            if (replayTarget_ && !follower_) follower_ = new ReleaseFollower(button, replayTarget_);
            cancelLoop();
        };
        if ((button == Qt::LeftButton || button == Qt::RightButton) && !target) {
            // Outside every popup of the chain.
            endAndPassOn();
            return;
        }
        if (!tracked) return;
        pressedInLoop_ |= button;
        updateHover(global, true);
        if (!rootAlive()) return;
        if (isRootToolbar && button == Qt::LeftButton) {
            TTBItemViewer* sel = rootView_->Selected();
            if (!sel || !rootView_->MouseOverSelected() ||
                (sel->Item().ItemStyle() & isClicksTransparent)) {
                // Elsewhere on the root toolbar: a control of the toolbar under the mouse (a
                // label, a panel, a box) gets the press, as it would without the menu.
                endAndPassOn();
                return;
            }
        }
        if (TTBItemViewer* v = target->ViewerFromPoint(
                target->Window()->ScreenToClient({global.x(), global.y()}))) {
            const TBPoint c = target->Window()->ScreenToClient({global.x(), global.y()});
            mouseDownOnMenu_ = false;
            v->MouseDown(ShiftStateOf(me->modifiers()), c.x - v->BoundsRect.left,
                         c.y - v->BoundsRect.top, event->type() == QEvent::MouseButtonDblClick,
                         mouseDownOnMenu_);
        }
        return;
    }

    // Release.
    pressedInLoop_ &= ~Qt::MouseButtons(button);
    if (!tracked) return;
    updateHover(global, false);
    if (!rootAlive()) return;
    TTBView* holding = nullptr;
    for (TTBView* v : chain())
        if (v->Capture()) holding = v;
    TTBView* over = holding ? holding : target;
    TTBItemViewer* viewer = nullptr;
    if (over) {
        const TBPoint c = over->Window()->ScreenToClient({global.x(), global.y()});
        viewer = holding ? holding->Selected() : over->ViewerFromPoint(c);
        if (viewer) {
            const bool wasDown = mouseDownOnMenu_;
            mouseDownOnMenu_ = false;
            viewer->MouseUp(c.x - viewer->BoundsRect.left, c.y - viewer->BoundsRect.top, wasDown);
            if (holding) holding->SetCapture(false);
            return;
        }
    }
    const bool endIt = !target || (target == rootView_ && rootView_->IsToolbar());
    if (endIt) {
        if (rootView_->IgnoreNextRelease())
            rootView_->SetIgnoreNextRelease(false);
        else
            cancelLoop();
    }
}

void TTBModalHandler::handleKey(QKeyEvent* event) {
    TTBView* view = innermost();
    if (!view) return;
    // While the user holds a button the menu follows (dragging through it), keys and characters
    // wait for its release; help is the one key that still works.
    const Qt::MouseButtons tracked =
        Qt::LeftButton | (trackRight_ ? Qt::RightButton : Qt::NoButton);
    if ((buttonsDown(pressedInLoop_) & tracked) && event->key() != Qt::Key_F1) return;
    const int key = KeyCodeOf(*event);
    const unsigned shift = ShiftStateOf(event->modifiers()) |
                           (event->key() == Qt::Key_Backtab ? unsigned(ssShift) : 0u);
    if (key) {
        if (view->Selected() && view->Selected()->KeyDown(key, shift)) return;
        if (!rootAlive()) return;
        if (view->KeyDown(key, shift)) return;
    }
    if (!rootAlive()) return;
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint()) return;
    const char ch = text.at(0).toLatin1();
    if (ch && view->SelectByAccel(ch)) return;
    if ((ch == ' ' || ch == '-') && rootView_->IsToolbar() && !rootView_->OpenView() &&
        QApplication::activeWindow()) {
        rootView_->EndModalWithSystemMenu(QApplication::activeWindow(), ch);
        return;
    }
    QApplication::beep();
}

// =============================================================================================
// The edit loop

// Keys aimed elsewhere (the grab window, the popup) go to the edit control; what it ignores
// propagates to its parents and comes back here, where it is dropped.
bool TTBModalHandler::forwardToEdit(bool atEdit, QEvent* event) {
    if (atEdit) return false;
    if (forwarding_) return true;
    forwarding_ = true;
    QApplication::sendEvent(edit_, event);
    forwarding_ = false;
    return true;
}

bool TTBModalHandler::handleEdit(QObject* watched, QEvent* event, bool& consumed) {
    QLineEdit* edit = edit_;
    const bool atEdit = watched == edit || (watched && watched->parent() == edit);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        const int key = ke->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            editShiftTab_ = key == Qt::Key_Backtab || (ke->modifiers() & Qt::ShiftModifier);
            editViewer_->SetEditStatus(esAcceptedByTab);
            editViewer_->AcceptText(edit->text().toStdString());
            ExitEdit();
        } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            editViewer_->SetEditStatus(esAcceptedAndClose);
            editViewer_->AcceptText(edit->text().toStdString());
            ExitEdit();
        } else if (key == Qt::Key_Escape) {
            editViewer_->SetEditStatus(esNone);
            ExitEdit();
        } else if ((ke->modifiers() & Qt::AltModifier) && key != Qt::Key_Alt &&
                   key != Qt::Key_Shift) {
            editViewer_->SetEditStatus(esClose);
            ExitEdit();
        } else {
            consumed = forwardToEdit(atEdit, event);
            return true;
        }
        consumed = true;
        return true;
    }
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        consumed = forwardToEdit(atEdit, event);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (contains(edit, global)) {
            consumed = false;
            return atEdit;
        }
        // A press anywhere else ends editing without accepting; the menu loop sees it next.
        editViewer_->SetEditStatus(esNone);
        ExitEdit();
        return false;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (atEdit) {
            consumed = false;
            return true;
        }
        return false;
    case QEvent::FocusOut:
        if (watched == edit && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            editViewer_->SetEditStatus(esClose);
            if (rootAlive()) rootView_->CancelMode();
            ExitEdit();
        }
        return false;
    default:
        return false;
    }
}

void RunEditLoop(TTBEditItemViewer& viewer, TTBWidgetViewWindow& window) {
    TTBModalHandler* handler = TTBModalHandler::Current();
    TTBView& view = viewer.View();
    QRect box = ToQRect(viewer.GetEditControlRect())
                    .translated(viewer.BoundsRect.left, viewer.BoundsRect.top)
                    .translated(window.ClientOrigin());
    if (box.isEmpty() || !handler) {
        viewer.SetEditStatus(esNone);
        return;
    }
    box.adjust(3, 3, -3, -3);
    QWidget* host = window.Widget();
    QPointer<QWidget> hostGuard(host);
    std::weak_ptr<const char> life = viewer.Item().LifeToken();
    bool shiftTab = false;
    {
        QLineEdit edit(host);
        edit.hide();
        edit.setFrame(false);
        edit.setFont(host->font());
        TTBEditItem& item = viewer.EditItem();
        edit.setText(ToQString(item.Text()));
        if (item.MaxLength() > 0) edit.setMaxLength(item.MaxLength());
        edit.setGeometry(box);
        edit.selectAll();
        item.BeginEditNotify(viewer, &edit);
        handler->SetEditor(&edit, &viewer);
        edit.show();
        edit.setFocus(Qt::OtherFocusReason);
        QEventLoop loop;
        handler->SetEditLoop(&loop);
        try {
            if (viewer.EditStatus() == esEditing && !handler->Ending()) loop.exec();
        } catch (...) {
            handler->SetEditLoop(nullptr);
            handler->SetEditor(nullptr, nullptr);
            throw;
        }
        shiftTab = handler->EditEndedWithShiftTab();
        handler->SetEditLoop(nullptr);
        handler->SetEditor(nullptr, nullptr);
        if (!life.expired() && viewer.EditStatus() == esEditing) viewer.SetEditStatus(esNone);
        if (!hostGuard) edit.setParent(nullptr);
    }
    if (!hostGuard || life.expired()) return;
    host->update();
    viewer.FinishEdit(handler->HoldsGrabs(), shiftTab);
    (void)view;
}

// =============================================================================================
// Popup menus

namespace {

std::vector<TTBPopupMenu*>& shortCutMenus() {
    thread_local std::vector<TTBPopupMenu*> menus;
    return menus;
}

} // namespace

TTBPopupMenu::TTBPopupMenu(QObject* parent)
    : QObject(parent), root_(std::make_unique<TTBRootItem>()) {
    EnsureToolbarLibrary();
    root_->SetParentComponent(this);
    root_->OnPopup = [this](TTBCustomItem&, bool) {
        if (OnPopup) OnPopup(*this);
    };
    shortCutMenus().push_back(this);
    InstallHookProc(this, &TTBPopupMenu::ShortCutHookProc, HookEvent(hkGetMessage));
}

TTBPopupMenu::~TTBPopupMenu() {
    UninstallHookProc(this, &TTBPopupMenu::ShortCutHookProc);
    std::vector<TTBPopupMenu*>& menus = shortCutMenus();
    menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
}

QWidget* TTBPopupMenu::ownerWidget() const {
    QObject* owner = parent();
    while (owner && !owner->isWidgetType())
        owner = owner->parent();
    return static_cast<QWidget*>(owner);
}

void TTBPopupMenu::ShortCutHookProc(THookProcEvent event, QObject*, std::uintptr_t, void* lParam) {
    if (event != hkGetMessage) return;
    auto* message = static_cast<THookMessage*>(lParam);
    if (message->handled || message->event->type() != QEvent::KeyPress ||
        !message->receiver->isWidgetType())
        return;
    // A running menu loop has the keys.
    if (TTBModalHandler* h = TTBModalHandler::Current(); h && h->Running()) return;
    auto* key = static_cast<QKeyEvent*>(message->event);
    const std::vector<TTBPopupMenu*> menus = shortCutMenus(); // a click may free menus
    std::vector<QPointer<TTBPopupMenu>> alive(menus.begin(), menus.end());
    for (auto* w = static_cast<QWidget*>(message->receiver); w;
         w = w->isWindow() ? nullptr : w->parentWidget())
        for (const QPointer<TTBPopupMenu>& menu : alive)
            if (menu && menu->ownerWidget() == w &&
                menu->HandleShortCut(KeyCodeOf(*key), ShiftStateOf(key->modifiers()))) {
                message->handled = true;
                return;
            }
}

TTBCustomItem* TTBPopupMenu::Popup(int x, int y) {
    popupPoint_ = QPoint(x, y);
    QPointer<TTBPopupMenu> self(this);
    // The entries' hints go where the hints of the owner form's toolbar buttons go.
    QObject* owner = parent();
    while (owner && !owner->isWidgetType())
        owner = owner->parent();
    popupForm = static_cast<QWidget*>(owner);
    TTBCustomItem* clicked = root_->Popup(x, y, TrackRightButton, Alignment);
    popupForm = nullptr;
    if (!self) return nullptr; // the menu went with its form during the loop
    return clicked;
}

} // namespace quorvel
