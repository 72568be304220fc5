#pragma once

// Widgets that show a view: the window side every view needs (metrics, repaints, timers, child
// popups, coordinates), and TTBViewControl, a plain toolbar strip over a root item.

#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_paint.h"
#include "toolbars/ui/tb_services.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

class QHelpEvent;

namespace quorvel {

class TTBPopupWindow;

// A view window over a widget whose view client area starts at `clientOrigin`.
class TTBWidgetViewWindow : public TTBViewWindow {
public:
    TTBWidgetViewWindow(QWidget* widget, QPoint clientOrigin, const QFont& font);
    ~TTBWidgetViewWindow() override;

    QWidget* Widget() const { return widget_; }
    QPoint ClientOrigin() const { return origin_; }
    TTBQtMetrics& QtMetrics() { return metrics_; }

    const TTBMetrics& Metrics() const override { return metrics_; }
    void InvalidateRect(const TBRect& rect) override;
    void StartTimer(TTBViewTimer timer, int ms) override;
    void StopTimer(TTBViewTimer timer) override;
    TTBView* OpenChildPopup(TTBView& parent, TTBItemViewer& viewer, bool selectFirst) override;
    void FreeChildPopup(TTBView& parent, TTBView& child) override;
    TBPoint ClientToScreen(TBPoint p) const override;
    TBPoint ScreenToClient(TBPoint p) const override;
    bool IsWindowAt(TBPoint screen) const override;
    void RunEdit(TTBEditItemViewer& viewer) override;
    int MenuShowDelay() const override { return MenuShowDelayMs(); }

    // The view this window shows (set by the owner).
    virtual TTBView* ShownView() const = 0;
    // The child popup windows open from this window.
    TTBPopupWindow* ChildPopup(const TTBView& child) const;

    // Hints of a strip whose selection follows the mouse outside a menu loop. After each mouse
    // move the hot item's short hint is the strip's tooltip (a tooltip already shown changes at
    // once, a new one waits for the tooltip event) and its long hint, unless the item keeps it
    // for menus, the application's status hint, given to `form`.
    void UpdateHoverHint(QWidget* form);
    void ClearHoverHint(QWidget* form);
    // The strip widget's tooltip event: the hot item's short hint over the item.
    void ShowHoverToolTip(QHelpEvent& event);

private:
    TTBItemViewer* hotViewer() const;
    QRect viewerRect(const TTBItemViewer& viewer) const;

    const TTBItemViewer* hintViewer_ = nullptr;
    QWidget* widget_;
    QPoint origin_;
    TTBQtMetrics metrics_;
    std::unique_ptr<QTimer> timers_[4];
    std::map<const TTBView*, std::unique_ptr<TTBPopupWindow>> children_;
};

// A toolbar strip: shows the children of its root item as toolbar buttons. Pressing an item runs
// the menu loop; drop-down items open their popups.
class TTBViewControl : public QWidget, public TTBWidgetViewWindow {
    Q_OBJECT
public:
    explicit TTBViewControl(QWidget* parent = nullptr,
                            TTBViewOrientation orientation = voHorizontal);
    ~TTBViewControl() override;

    TTBRootItem& Items() { return *root_; }
    TTBView& View() { return *view_; }
    TTBView* ShownView() const override { return view_.get(); }
    void SetImages(TTBImageListBase* images) { root_->SetSubMenuImages(images); }

    // Starts the menu loop from the keyboard with the first item selected.
    void EnterKeyboardLoop();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    void ContentSizeChanged(TBSize size) override;
    bool RunToolbarLoop(TTBView& view, unsigned options) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::unique_ptr<TTBRootItem> root_;
    std::unique_ptr<TTBView> view_;
    QPoint pressPosition_;
    bool pressed_ = false;
};

// A widget placed on a toolbar by a control item. The item owns it: freeing the item frees the
// widget; a widget destroyed first leaves the item without a control.
class TTBWidgetControl : public TTBControl {
public:
    TTBWidgetControl(TTBControlItem& item, QWidget* widget);
    ~TTBWidgetControl() override;
    QWidget* Widget() const { return widget_; }
    TBSize ControlSize() const override;
    bool ControlVisible() const override;
    const void* ControlParentWindow() const override;
    void SetControlBounds(const TBRect& bounds) override;
    void ControlGone() override;

private:
    QPointer<QWidget> widget_;
    QMetaObject::Connection destroyed_;
    // Tells the item when the control changes its size on its own (a combo box that fits its
    // contents), so that the toolbar lays its items out again.
    std::unique_ptr<QObject> resizeWatch_;
    bool placing_ = false;
};

// Puts `widget` on the toolbar through a new control item at the end; returns the item.
TTBControlItem* AddControl(TTBCustomItem& parent, QWidget* widget);

// Makes sure the library's popup runner and posted-click delivery are installed.
void EnsureToolbarLibrary();

} // namespace quorvel
