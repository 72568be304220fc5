/*
 * Presents toolbar views and their item viewers to assistive clients through Qt's accessibility
 * interfaces. InstallToolbarAccessibility registers a factory that makes the interface of a view's
 * widget; that interface hands out its viewers as children, made on demand by ViewerAccessible and
 * remembered by id. Names, roles and states are worked out by the Acc functions at the time of the
 * call. When a viewer or a view goes, the installed event object detaches its interface. Actions
 * that may need a menu loop are queued and checked again when they run.
 */
#include "toolbars/ui/tb_accessible.h"

#include "toolbars/tb_access.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_view_control.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeySequence>
#include <QMetaObject>
#include <QWidget>

#include <unordered_map>

namespace quorvel {

namespace {

// Null when the view has no window or one of another kind. widgetOf and its callers pass that null
// on or test for it.
TTBWidgetViewWindow* widgetWindowOf(const TTBView& view) {
    return dynamic_cast<TTBWidgetViewWindow*>(view.Window());
}

QWidget* widgetOf(const TTBView& view) {
    TTBWidgetViewWindow* w = widgetWindowOf(view);
    return w ? w->Widget() : nullptr;
}

bool isMenuBar(const TTBView& view) {
    auto* client = dynamic_cast<TTBToolbarClient*>(view.Window());
    return client && view.IsToolbar() && client->Toolbar().MenuBar();
}

QString altKeyName() {
    const QString name = QKeySequence(Qt::Key_Alt).toString(QKeySequence::NativeText);
    return name.isEmpty() ? QStringLiteral("Alt") : name;
}

// The view's window is visible and enabled with all its parents, and either the view runs its
// menu loop or the active window is that window or holds it.
bool windowFocusable(const TTBView& view) {
    QWidget* w = widgetOf(view);
    if (!w || !w->isVisible() || !w->isEnabled()) return false;
    if (view.InMenuLoop()) return true;
    QWidget* active = QApplication::activeWindow();
    for (QWidget* p = w; active && p; p = p->parentWidget())
        if (p == active) return true;
    return false;
}

// Null unless the viewer's item is a control item that holds a widget control. For such a viewer,
// child() hands out the widget's own interface instead of a TTBViewerAccessible.
QWidget* controlWidgetOf(const TTBItemViewer& viewer) {
    auto* item = dynamic_cast<TTBControlItem*>(&viewer.Item());
    auto* control = item ? dynamic_cast<TTBWidgetControl*>(item->Control()) : nullptr;
    return control ? control->Widget() : nullptr;
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

class TTBViewAccessible;
class TTBViewerAccessible;

// Ids, not pointers: Qt owns registered interfaces and may delete them, and looking up the id then
// gives null.
std::unordered_map<const TTBItemViewer*, QAccessible::Id> viewerInterfaces;
// Entries are added and removed by the interfaces themselves, and ViewGone uses them to reach the
// interface of a window.
std::unordered_map<const TTBViewWindow*, TTBViewAccessible*> viewInterfaces;

// The interface of a widget that shows a view.
class TTBViewAccessible : public QAccessibleWidget {
public:
    TTBViewAccessible(QWidget* widget, TTBWidgetViewWindow* window)
        : QAccessibleWidget(widget, QAccessible::ToolBar), window_(window) {
        viewInterfaces[window_] = this;
    }
    ~TTBViewAccessible() override {
        auto it = viewInterfaces.find(window_);
        // A newer interface for the same window may have taken over the entry, and that one must
        // stay.
        if (it != viewInterfaces.end() && it->second == this) viewInterfaces.erase(it);
    }

    // The widget may outlive its view. From here on the interface reports itself as invalid.
    void ViewGone() { gone_ = true; }
    TTBView* View() const {
        // The base check comes before window_ is used, because the window is the same object as
        // the widget and dies with it.
        return gone_ || !QAccessibleWidget::isValid() ? nullptr : window_->ShownView();
    }

    bool isValid() const override { return View() != nullptr; }

    // A popup hangs below the viewer that opened it. OpenSubmenu records the open view only after
    // OpenChildPopup returns, so a query during the opening has to find the viewer through
    // ParentItem instead.
    QAccessibleInterface* parent() const override {
        TTBView* view = View();
        if (view && view->IsPopup() && view->ParentView()) {
            TTBView* parentView = view->ParentView();
            TTBItemViewer* opener =
                parentView->OpenView() == view ? parentView->OpenViewer() : nullptr;
            if (!opener && view->ParentItem()) opener = parentView->Find(view->ParentItem());
            if (opener)
                if (QAccessibleInterface* i = ViewerAccessible(*opener)) return i;
        }
        return QAccessibleWidget::parent();
    }

    int childCount() const override {
        TTBView* view = View();
        return view ? static_cast<int>(AccessibleViewers(*view).size()) : 0;
    }

    // The index counts the viewers AccessibleViewers lists at this moment. childCount and
    // indexOfChild use the same list, so the three agree as long as the view does not change
    // between calls.
    QAccessibleInterface* child(int index) const override {
        TTBView* view = View();
        if (!view || index < 0) return nullptr;
        const std::vector<TTBItemViewer*> list = AccessibleViewers(*view);
        if (index >= static_cast<int>(list.size())) return nullptr;
        if (QWidget* control = controlWidgetOf(*list[index]))
            return QAccessible::queryAccessibleInterface(control);
        return ViewerAccessible(*list[index]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        TTBView* view = View();
        if (!view || !child) return -1;
        const std::vector<TTBItemViewer*> list = AccessibleViewers(*view);
        for (size_t i = 0; i < list.size(); ++i) {
            QWidget* control = controlWidgetOf(*list[i]);
            // A control is compared by its widget, a viewer by its registered interface.
            if (control ? child->object() == control : child == ViewerAccessible(*list[i]))
                return static_cast<int>(i);
        }
        return -1;
    }

    // Takes screen coordinates. Visible child widgets are tried first, so a control on the toolbar
    // answers with its own interface.
    QAccessibleInterface* childAt(int x, int y) const override {
        TTBView* view = View();
        if (!view || !rect().contains(x, y)) return nullptr;
        QWidget* w = widget();
        if (QWidget* c = w->childAt(w->mapFromGlobal(QPoint(x, y))); c && c->isVisible())
            return QAccessible::queryAccessibleInterface(c);
        const TBPoint client = window_->ScreenToClient({x, y});
        if (TTBItemViewer* v = view->ViewerFromPoint(client); v && IsAccessible(*v))
            return ViewerAccessible(*v);
        return nullptr;
    }

    // A selection counts as focus only while a menu loop runs.
    QAccessibleInterface* focusChild() const override {
        TTBView* view = View();
        if (view && view->InMenuLoop() && view->Selected())
            return ViewerAccessible(*view->Selected());
        return nullptr;
    }

    QString text(QAccessible::Text t) const override {
        TTBView* view = View();
        if (!view) return {};
        switch (t) {
        case QAccessible::Name: {
            QString windowText = widget()->windowTitle();
            if (auto* client = dynamic_cast<TTBToolbarClient*>(window_))
                windowText = client->Toolbar().windowTitle();
            // Qualified because the member named text hides the free function of the same name.
            return quorvel::text(AccViewName(*view, windowText.toStdString()));
        }
        case QAccessible::Accelerator:
            return isMenuBar(*view) ? altKeyName() : QString();
        default:
            return {};
        }
    }

    QAccessible::Role role() const override {
        TTBView* view = View();
        if (!view) return QAccessible::ToolBar;
        // The cast relies on AccViewRole returning numbers of QAccessible::Role.
        return static_cast<QAccessible::Role>(AccViewRole(*view, isMenuBar(*view)));
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!widget() || !widget()->isVisible()) s.invisible = true;
        return s;
    }

private:
    TTBWidgetViewWindow* window_;
    bool gone_ = false;
};

// The interface of one viewer. It refers to its viewer until the viewer goes.
class TTBViewerAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit TTBViewerAccessible(TTBItemViewer& viewer) : viewer_(&viewer) {}

    void ViewerGone() { viewer_ = nullptr; }
    TTBItemViewer* Viewer() const { return viewer_; }

    bool isValid() const override { return viewer_ && widgetOf(viewer_->View()); }
    // No QObject stands behind a viewer whose end Qt could notice, so the event object deletes
    // this interface in its ViewerGone.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QWidget* w = viewer_ ? widgetOf(viewer_->View()) : nullptr;
        return w && w->window() ? w->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        QWidget* w = viewer_ ? widgetOf(viewer_->View()) : nullptr;
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
    // The one possible child is the popup this viewer has open.
    int childCount() const override { return openSubmenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QWidget* sub = index == 0 ? openSubmenu() : nullptr;
        return sub ? QAccessible::queryAccessibleInterface(sub) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* sub = openSubmenu();
        return sub && child && child->object() == sub ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (!viewer_) return {};
        switch (t) {
        case QAccessible::Name:
            return quorvel::text(AccViewerName(*viewer_));
        case QAccessible::Value:
            return quorvel::text(AccViewerValue(*viewer_).value_or(""));
        case QAccessible::Accelerator:
            return quorvel::text(AccViewerShortcut(*viewer_, altKeyName().toStdString()));
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!viewer_) return {};
        TTBWidgetViewWindow* w = widgetWindowOf(viewer_->View());
        if (!w) return {};
        const TBRect& b = viewer_->BoundsRect;
        const TBPoint tl = w->ClientToScreen({b.left, b.top});
        return QRect(tl.x, tl.y, b.Width(), b.Height());
    }

    QAccessible::Role role() const override {
        if (!viewer_) return QAccessible::NoRole;
        return static_cast<QAccessible::Role>(AccViewerRole(*viewer_, isMenuBar(viewer_->View())));
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!viewer_) return s;
        const TTBAccState a = AccViewerState(*viewer_, windowFocusable(viewer_->View()));
        s.disabled = a.unavailable;
        s.focused = a.focused;
        s.pressed = a.pressed;
        s.checked = a.checked;
        s.hotTracked = a.hotTracked;
        s.invisible = a.invisible;
        s.focusable = a.focusable;
        s.hasPopup = a.hasPopup;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    // The default action and, for a viewer that can take the focus, the focus action.
    QStringList actionNames() const override {
        QStringList names;
        if (!viewer_) return names;
        const TTBView& view = viewer_->View();
        const std::string action =
            AccViewerDefaultAction(*viewer_, windowFocusable(view), isMenuBar(view));
        if (!action.empty()) names << quorvel::text(action);
        if (canTakeFocus()) names << setFocusAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (!viewer_) return;
        if (name == setFocusAction()) {
            takeFocus();
            return;
        }
        // The default action depends on the present state, so its name is worked out again. A name
        // the client read earlier that no longer applies does nothing.
        const TTBView& view = viewer_->View();
        if (name ==
            quorvel::text(AccViewerDefaultAction(*viewer_, windowFocusable(view), isMenuBar(view))))
            defaultAction();
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        const QString shortcut = text(QAccessible::Accelerator);
        // The shortcut belongs to the default action, not to taking the focus.
        if (shortcut.isEmpty() || name == setFocusAction()) return {};
        return {shortcut};
    }

    // Runs the action posted by defaultAction or takeFocus, when it arrives.
    void RunPostedAction(bool execute) {
        // Time has passed since the action was queued, so the viewer, its window and its
        // availability are tested anew. Executing needs an available viewer, while taking the
        // focus needs only a focusable window.
        if (!viewer_) return;
        TTBView& view = viewer_->View();
        const bool focusable = windowFocusable(view);
        if (execute ? !AccViewerAvailable(*viewer_, focusable) : !focusable) return;
        view.Select(viewer_, false);
        view.ScrollSelectedIntoView();
        // A running loop just executes the selection. Otherwise a loop is started, but only on a
        // view without a parent and not while a widget has grabbed the mouse.
        if (view.InMenuLoop()) {
            if (execute) view.ExecuteSelected(true);
        } else if (!view.ParentView() && !QWidget::mouseGrabber()) {
            view.EnterToolbarLoop(etNoPriority | (execute ? unsigned(etExecuteSelected) : 0u));
        }
    }

private:
    QWidget* openSubmenu() const {
        if (!viewer_) return nullptr;
        const TTBView& view = viewer_->View();
        return view.OpenViewer() == viewer_ && view.OpenView() ? widgetOf(*view.OpenView())
                                                               : nullptr;
    }
    bool canTakeFocus() const {
        // Clipped viewers count even when Show is false.
        return viewer_ && (viewer_->Show || viewer_->Clipped) && windowFocusable(viewer_->View());
    }

    void defaultAction() {
        TTBView& view = viewer_->View();
        if (!AccViewerAvailable(*viewer_, windowFocusable(view))) return;
        // With the submenu open, the default action closes it at once, and on a toolbar in its
        // loop it also records a cancel. In the other case the viewer is selected now and executed
        // by the queued call.
        if (openSubmenu()) {
            view.CancelChildPopups();
            if (view.InMenuLoop() && !view.IsPopup()) view.EndModal();
            return;
        }
        view.Select(viewer_, false);
        view.ScrollSelectedIntoView();
        post(true);
    }
    void takeFocus() {
        if (!canTakeFocus()) return;
        TTBView& view = viewer_->View();
        view.Select(viewer_, false);
        view.ScrollSelectedIntoView();
        // With a loop running, selecting is enough. Only a view without a parent, outside a loop,
        // needs the queued call to start one.
        if (!view.InMenuLoop() && !view.ParentView()) post(false);
    }
    // The action runs from the event loop, so a client's call returns before a menu loop starts;
    // a viewer freed in between drops it.
    void post(bool execute) {
        // The lambda holds the id rather than this, since the interface may be deleted before it
        // runs.
        const QAccessible::Id id = QAccessible::uniqueId(this);
        QMetaObject::invokeMethod(
            qApp,
            [id, execute] {
                auto* i = dynamic_cast<TTBViewerAccessible*>(QAccessible::accessibleInterface(id));
                if (i && i->isValid()) i->RunPostedAction(execute);
            },
            Qt::QueuedConnection);
    }

    TTBItemViewer* viewer_;
};

// Events are raised only while a client listens: the platform's bridge is active, or someone
// switched accessibility on (which is announced to activation observers).
class TTBActivation : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override { active_ = active; }
    // The observer only hears of changes, so the current state is asked as well.
    bool Active() const { return active_ || QAccessible::isActive(); }

private:
    bool active_ = false;
};
TTBActivation activation;

TTBAccEventSink eventSink = QAccessible::updateAccessibility;

class TTBQtAccEvents : public TTBAccEvents {
public:
    void ViewerFocused(TTBItemViewer& viewer) override {
        // Tested before ViewerAccessible is called, so that without a listener no interface is
        // made just because the selection moves.
        if (!activation.Active()) return;
        if (QAccessibleInterface* i = ViewerAccessible(viewer)) {
            QAccessibleEvent event(i, QAccessible::Focus);
            eventSink(&event);
        }
    }
    void ViewerGone(TTBItemViewer& viewer) override {
        auto it = viewerInterfaces.find(&viewer);
        if (it == viewerInterfaces.end()) return;
        const QAccessible::Id id = it->second;
        // The entry goes first: a later viewer may be allocated at the same address and must not
        // find the old id.
        viewerInterfaces.erase(it);
        if (auto* i = dynamic_cast<TTBViewerAccessible*>(QAccessible::accessibleInterface(id))) {
            i->ViewerGone();
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    void ViewGone(TTBView& view) override {
        // Only marked, not deleted: this interface belongs to the widget and is freed by Qt.
        auto it = viewInterfaces.find(view.Window());
        if (it != viewInterfaces.end()) it->second->ViewGone();
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    auto* window = dynamic_cast<TTBWidgetViewWindow*>(widget);
    // Accepts only a widget that is itself the widget of a view window. Null lets Qt go on to its
    // other factories.
    if (!window || window->Widget() != widget) return nullptr;
    return new TTBViewAccessible(widget, window);
}

} // namespace

// Later calls do nothing. The event object is static because SetAccEvents is given its address,
// and it has to outlive the viewers that report to it.
void InstallToolbarAccessibility() {
    static TTBQtAccEvents events;
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
    QAccessible::installActivationObserver(&activation);
    SetAccEvents(&events);
}

// Returns the same interface for a viewer as long as Qt keeps it. If Qt has deleted it, the lookup
// fails and a new one takes over the map entry. Null for a viewer whose view has no widget.
QAccessibleInterface* ViewerAccessible(TTBItemViewer& viewer) {
    if (!widgetOf(viewer.View())) return nullptr;
    auto it = viewerInterfaces.find(&viewer);
    if (it != viewerInterfaces.end())
        if (QAccessibleInterface* i = QAccessible::accessibleInterface(it->second)) return i;
    auto* i = new TTBViewerAccessible(viewer);
    // Registering hands the ownership to Qt and yields the id by which the interface is found
    // again.
    viewerInterfaces[&viewer] = QAccessible::registerAccessibleInterface(i);
    return i;
}

void RaiseAccEvent(QWidget* widget, QAccessible::Event type) {
    if (!widget || !activation.Active()) return;
    QAccessibleEvent event(widget, type);
    eventSink(&event);
}

// Null restores Qt's own delivery. The previous sink is returned so that a caller can put it back.
TTBAccEventSink SetAccEventSink(TTBAccEventSink sink) {
    const TTBAccEventSink previous = eventSink;
    eventSink = sink ? sink : QAccessible::updateAccessibility;
    return previous;
}

} // namespace quorvel
