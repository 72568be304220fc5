/*
 * Connects toolbar views to Qt widgets. The window side turns a view's requests for repaints,
 * timers, popups and coordinates into calls on one widget, shifting by the client origin, and owns
 * the popups it opens. The strip feeds mouse events to its view: moves update the selection and
 * the hints, while a press or the keyboard enters a modal menu loop, during which the strip leaves
 * moves alone. Embedded widgets are tied to their items both ways: a resize or destruction of the
 * widget reaches the item, and freeing the control deletes the widget.
 */
#include "toolbars/ui/tb_view_control.h"

#include "toolbars/ui/tb_popup.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <functional>

namespace quorvel {

TTBWidgetViewWindow::TTBWidgetViewWindow(QWidget* widget, QPoint clientOrigin, const QFont& font)
    : widget_(widget), origin_(clientOrigin), metrics_(font) {
    EnsureToolbarLibrary();
}

TTBWidgetViewWindow::~TTBWidgetViewWindow() {
    // The derived part is already gone here and ShownView is pure virtual again, so no timer may
    // tick while the popups close.
    for (auto& t : timers_)
        if (t) t->stop();
    children_.clear();
}

void TTBWidgetViewWindow::InvalidateRect(const TBRect& rect) {
    widget_->update(ToQRect(rect).translated(origin_).intersected(widget_->rect()));
}

void TTBWidgetViewWindow::StartTimer(TTBViewTimer timer, int ms) {
    auto& t = timers_[timer];
    // Each timer is made at its first use and then kept; starting one that is running restarts its
    // countdown.
    if (!t) {
        t = std::make_unique<QTimer>();
        QObject::connect(t.get(), &QTimer::timeout, [this, timer] {
            if (TTBView* view = ShownView()) view->TimerFired(timer);
            TTBModalHandler::CheckCurrent();
        });
    }
    t->start(ms);
}

void TTBWidgetViewWindow::StopTimer(TTBViewTimer timer) {
    if (timers_[timer]) timers_[timer]->stop();
}

// The map owns the popup under its view's address; the returned view lives until FreeChildPopup or
// the end of this window. Null means that no popup opened.
TTBView* TTBWidgetViewWindow::OpenChildPopup(TTBView& parent, TTBItemViewer& viewer,
                                             bool selectFirst) {
    std::unique_ptr<TTBPopupWindow> popup = OpenPopupWindow(
        viewer.Item(), &parent, &viewer, tbpaLeft, {}, selectFirst, parent.IsPopup());
    if (!popup) return nullptr;
    TTBView* child = &popup->View();
    children_[child] = std::move(popup);
    return child;
}

void TTBWidgetViewWindow::FreeChildPopup(TTBView& parent, TTBView& child) {
    auto it = children_.find(&child);
    if (it == children_.end()) return;
    // Taken out of the map before it is freed, so ChildPopup no longer finds a popup that is
    // closing. A view not in the map is ignored.
    std::unique_ptr<TTBPopupWindow> popup = std::move(it->second);
    children_.erase(it);
    FreePopupWindow(std::move(popup));
}

TTBPopupWindow* TTBWidgetViewWindow::ChildPopup(const TTBView& child) const {
    auto it = children_.find(&child);
    return it == children_.end() ? nullptr : it->second.get();
}

// Null inside a menu loop or when the selection did not come from the mouse, so hover hints appear
// in neither case.
TTBItemViewer* TTBWidgetViewWindow::hotViewer() const {
    TTBView* view = ShownView();
    if (!view || view->InMenuLoop() || !view->MouseOverSelected()) return nullptr;
    return view->Selected();
}

// In widget coordinates, as QToolTip expects: it hides the tip once the cursor leaves this
// rectangle.
QRect TTBWidgetViewWindow::viewerRect(const TTBItemViewer& viewer) const {
    return ToQRect(viewer.BoundsRect).translated(origin_);
}

void TTBWidgetViewWindow::UpdateHoverHint(QWidget* form) {
    TTBItemViewer* hot = hotViewer();
    const bool longHint = hot && !(hot->Item().EffectiveOptions() & tboLongHintInMenuOnly);
    SetApplicationStatusHint(longHint ? ToQString(hot->LongHint()) : QString(), form);
    // The status hint is set on every call, but the tooltip is touched only when the hot item
    // changes. hintViewer_ is only compared, never dereferenced.
    if (hot == hintViewer_) return;
    hintViewer_ = hot;
    // The tooltip of the item left behind goes; one already on the screen moves to the new item.
    if (!QToolTip::isVisible()) return;
    const QString text = hot ? HintToolTipText(hot->HintText()) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(QCursor::pos(), text, widget_, viewerRect(*hot));
}

void TTBWidgetViewWindow::ClearHoverHint(QWidget* form) {
    hintViewer_ = nullptr;
    SetApplicationStatusHint(QString(), form);
}

void TTBWidgetViewWindow::ShowHoverToolTip(QHelpEvent& event) {
    TTBItemViewer* hot = hotViewer();
    const QString text = hot ? HintToolTipText(hot->HintText()) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        // Qt offers an ignored tooltip event to the parent widget, even though the strip's event()
        // returns true.
        event.ignore();
        return;
    }
    hintViewer_ = hot;
    QToolTip::showText(event.globalPos(), text, widget_, viewerRect(*hot));
}

// With an origin of (4, 4), view point (10, 2) is widget point (14, 6) before mapping;
// ScreenToClient subtracts the origin after mapping and gives (10, 2) back.
TBPoint TTBWidgetViewWindow::ClientToScreen(TBPoint p) const {
    const QPoint g = widget_->mapToGlobal(QPoint(p.x, p.y) + origin_);
    return {g.x(), g.y()};
}

TBPoint TTBWidgetViewWindow::ScreenToClient(TBPoint p) const {
    const QPoint c = widget_->mapFromGlobal(QPoint(p.x, p.y)) - origin_;
    return {c.x(), c.y()};
}

bool TTBWidgetViewWindow::IsWindowAt(TBPoint screen) const {
    if (!widget_->isVisible()) return false;
    const QPoint local = widget_->mapFromGlobal(QPoint(screen.x, screen.y));
    if (!widget_->rect().contains(local)) return false;
    // Another of our popups above this window hides it.
    return TopPopupAt(QPoint(screen.x, screen.y)) == nullptr ||
           TopPopupAt(QPoint(screen.x, screen.y)) == widget_;
}

void TTBWidgetViewWindow::RunEdit(TTBEditItemViewer& viewer) {
    RunEditLoop(viewer, *this);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Calls back on each resize of one widget. The filter returns false so that the widget still gets
// the event, and the guarded pointer lets the watch outlive the widget.
class ResizeWatch : public QObject {
public:
    ResizeWatch(QWidget* widget, std::function<void()> resized)
        : widget_(widget), resized_(std::move(resized)) {
        widget->installEventFilter(this);
    }
    ~ResizeWatch() override {
        if (widget_) widget_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Resize) resized_();
        return false;
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> resized_;
};

} // namespace

TTBWidgetControl::TTBWidgetControl(TTBControlItem& item, QWidget* widget) : widget_(widget) {
    if (!widget) return;
    destroyed_ =
        QObject::connect(widget, &QObject::destroyed, [&item] { item.ControlDestroyed(); });
    resizeWatch_ = std::make_unique<ResizeWatch>(widget, [this, &item] {
        // Sizes the view itself gives are no news to it.
        if (!placing_) item.Changed(true);
    });
}

TTBWidgetControl::~TTBWidgetControl() {
    // The watch and the connection go before the widget is deleted; otherwise its destroyed signal
    // would call into an item that is itself being freed.
    resizeWatch_.reset();
    QObject::disconnect(destroyed_);
    delete widget_.data(); // the item frees its control with itself
}

// Lets go of the widget without deleting it; the destructor then deletes a null pointer, which
// does nothing.
void TTBWidgetControl::ControlGone() {
    resizeWatch_.reset();
    QObject::disconnect(destroyed_);
    widget_ = nullptr;
}

TBSize TTBWidgetControl::ControlSize() const {
    if (!widget_) return {};
    // A widget of 80x20 with a minimum hint of 60x24 counts as 80x24. An invalid hint of -1 leaves
    // the size as it is.
    const QSize s = widget_->size().expandedTo(widget_->minimumSizeHint());
    return {s.width(), s.height()};
}

bool TTBWidgetControl::ControlVisible() const {
    // isHidden, unlike isVisible, does not depend on the parents being shown, so a layout made
    // before the window appears still counts the control.
    return widget_ && !widget_->isHidden();
}

const void* TTBWidgetControl::ControlParentWindow() const {
    if (!widget_) return nullptr;
    // Views compare this with their window: the TTBViewWindow side of the parent widget.
    return dynamic_cast<TTBViewWindow*>(widget_->parentWidget());
}

void TTBWidgetControl::SetControlBounds(const TBRect& bounds) {
    if (!widget_ || widget_->geometry() == ToQRect(bounds)) return;
    // setGeometry can deliver the resize event before it returns; the flag keeps the watch from
    // reporting it as a change and starting another layout.
    placing_ = true;
    widget_->setGeometry(ToQRect(bounds));
    placing_ = false;
}

// The widget keeps its present parent, so ControlParentWindow finds a view window only if the
// caller has placed it in one.
TTBControlItem* AddControl(TTBCustomItem& parent, QWidget* widget) {
    auto* item = parent.AddNew<TTBControlItem>();
    item->SetControl(std::make_unique<TTBWidgetControl>(*item, widget));
    return item;
}

TTBViewControl::TTBViewControl(QWidget* parent, TTBViewOrientation orientation)
    : QWidget(parent), TTBWidgetViewWindow(this, QPoint(0, 0), QApplication::font()),
      root_(std::make_unique<TTBRootItem>()) {
    root_->SetParentComponent(this);
    // Without tracking, Qt sends moves only while a button is down and hovering would select
    // nothing.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    view_ = std::make_unique<TTBView>(nullptr, root_.get(), this, tvkToolbar);
    view_->SetOrientation(orientation);
}

TTBViewControl::~TTBViewControl() {
    view_.reset(); // closes its popups while this window still stands
    // The view was built on the root item, so the root goes after it.
    root_.reset();
}

QSize TTBViewControl::sizeHint() const {
    // The content size comes from the layout, so stale positions are brought up to date first.
    view_->ValidatePositions();
    const TBSize s = view_->ContentSize();
    return QSize(s.cx, s.cy);
}

void TTBViewControl::ContentSizeChanged(TBSize) {
    updateGeometry();
}

void TTBViewControl::resizeEvent(QResizeEvent*) {}

void TTBViewControl::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    TTBPaintContext ctx{palette(), font(), false, palette().color(backgroundRole())};
    PaintViewers(p, *view_, event->rect(), ctx);
}

void TTBViewControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint g = event->globalPosition().toPoint();
    view_->UpdateSelection({g.x(), g.y()}, true);
    if (!view_->Selected()) return;
    // Noted before the loop starts, because RunToolbarLoop hands this position to the modal
    // handler.
    pressPosition_ = g;
    pressed_ = true;
    view_->EnterToolbarLoop(etMouseDown);
}

void TTBViewControl::mouseMoveEvent(QMouseEvent* event) {
    if (view_->InMenuLoop()) return;
    const QPoint g = event->globalPosition().toPoint();
    view_->UpdateSelection({g.x(), g.y()}, true);
    UpdateHoverHint(window());
}

void TTBViewControl::leaveEvent(QEvent*) {
    // During a menu loop the selection stays when the mouse leaves; only the hints are cleared.
    if (!view_->InMenuLoop()) view_->Select(nullptr, false);
    ClearHoverHint(window());
}

bool TTBViewControl::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    ShowHoverToolTip(*static_cast<QHelpEvent*>(event));
    return true;
}

void TTBViewControl::EnterKeyboardLoop() {
    view_->Select(view_->FirstSelectable(), false);
    view_->EnterToolbarLoop(0);
}

bool TTBViewControl::RunToolbarLoop(TTBView& view, unsigned options) {
    // What runs in the loop may destroy this strip. The guard detects that, so no member is
    // touched after RunLoop and the result is false when the strip is gone.
    QPointer<QWidget> self(this);
    TTBModalHandler handler(this);
    handler.SetHintForm(window());
    if (pressed_) handler.SetStartPosition(pressPosition_);
    // Cleared before the loop, so a press serves one loop only and a later keyboard start gets no
    // old position.
    pressed_ = false;
    handler.RunLoop(&view, (options & etMouseDown) != 0, false, (options & etNoPriority) != 0,
                    (options & etExecuteSelected) != 0);
    return !self.isNull();
}

} // namespace quorvel
