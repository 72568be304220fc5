#pragma once

// Docks, dockable windows and their floating windows.
//
// A dock (TTBDock) is a strip along one edge of a form that holds dockable windows in rows; it
// arranges them (tb_dock_layout.h) and takes the thickness of its rows. A dockable window
// (TTBCustomDockableWindow) sits in a dock with a thin frame and a drag handle, or floats in a
// TTBFloatingWindowParent: a tool window of its own with a caption and a close button that stays
// above its form, follows it when it is hidden or minimised and hides while the application is
// inactive. Dragging the handle or the floating caption moves the window live between the docks
// of its form and into floating; Ctrl floats it wherever it is, Esc puts it back.

#include "toolbars/tb_dock_layout.h"
#include "toolbars/tb_size_steps.h"
#include "toolbars/ui/tb_hooks.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {

class TTBCustomDockableWindow;
class TTBDragFrame;
class TTBFloatingWindowParent;

// Dock errors, with fixed English texts.
class ETBDockError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

enum TTBDockMode { dmCanFloat, dmCannotFloat, dmCannotFloatOrChangeDocks };
enum TTBDragHandleStyle { dhDouble, dhNone, dhSingle };
enum TTBFloatingMode { fmOnTopOfParentForm, fmOnTopOfAllForms };
// Etched one-pixel lines on the edges of a dock (a bit per line).
enum TTBDockBoundLine { blTop, blBottom, blLeft, blRight };
using TTBDockBoundLines = unsigned;
constexpr TTBDockBoundLines BoundLine(TTBDockBoundLine line) {
    return 1u << line;
}

class TTBDock : public QWidget {
    Q_OBJECT
public:
    TTBDock(QWidget* parent, TTBDockPosition position);
    ~TTBDock() override;

    TTBDockPosition Position() const { return position_; }
    void SetPosition(TTBDockPosition position);
    bool Vertical() const { return IsVerticalDock(position_); }
    bool AllowDrag() const { return allowDrag_; }
    void SetAllowDrag(bool v);
    bool FixAlign() const { return fixAlign_; }
    void SetFixAlign(bool v);
    bool LimitToOneRow() const { return limitToOneRow_; }
    void SetLimitToOneRow(bool v);
    TTBDockBoundLines BoundLines() const { return boundLines_; }
    void SetBoundLines(TTBDockBoundLines v);

    // A window became visible in (true) or left (false) this dock.
    std::function<void(TTBDock&, bool inserting, TTBCustomDockableWindow&)> OnInsertRemoveBar;
    // Asked during a drag before the dock is offered as a target.
    std::function<void(TTBDock&, TTBCustomDockableWindow&, bool& accept)> OnRequestDock;

    void BeginUpdate();
    void EndUpdate();
    void ArrangeToolbars();
    // Requested rows and positions become those of the last arrangement.
    void FreezePositions();
    int GetHighestRow(bool effective) const;
    std::vector<TTBRowSize> RowSizes() const;
    bool HasVisibleToolbars() const;
    const std::vector<TTBCustomDockableWindow*>& DockList() const { return dockList_; }
    // The dock's client area (inside its bound lines) and its length along the rows.
    QRect ClientRect() const;
    int RowLength() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    friend class TTBCustomDockableWindow;
    void changeDockList(bool insert, TTBCustomDockableWindow* bar);
    void visibilityChanged(TTBCustomDockableWindow* bar, bool forceRemove);
    void applyThickness(int thickness);

    TTBDockPosition position_;
    bool allowDrag_ = true;
    bool fixAlign_ = false;
    bool limitToOneRow_ = false;
    TTBDockBoundLines boundLines_ = 0;
    int updateCount_ = 0;
    bool arrangePending_ = false;
    bool commitPositions_ = false;
    bool arranging_ = false;
    std::vector<TTBCustomDockableWindow*> dockList_;
    std::vector<TTBCustomDockableWindow*> visibleList_;
};

// Lays out four docks named `<prefix>Top`, `<prefix>Bottom`, `<prefix>Left`, `<prefix>Right`
// around `central` on `form` (which gets a new layout).
struct TTBEdgeDocks {
    TTBDock* top;
    TTBDock* bottom;
    TTBDock* left;
    TTBDock* right;
};
TTBEdgeDocks CreateEdgeDocks(QWidget* form, QWidget* central, const QString& prefix);

class TTBCustomDockableWindow : public QWidget {
    Q_OBJECT
public:
    explicit TTBCustomDockableWindow(QWidget* form);
    ~TTBCustomDockableWindow() override;

    // The form the window belongs to (docks and floating follow it).
    QWidget* ParentForm() const { return form_; }
    TTBDock* CurrentDock() const { return currentDock_; }
    void SetCurrentDock(TTBDock* dock);
    TTBDock* LastDock() const { return lastDock_; }
    void SetLastDock(TTBDock* dock);
    TTBDock* DefaultDock() const { return defaultDock_; }
    void SetDefaultDock(TTBDock* dock) { defaultDock_ = dock; }
    bool Docked() const { return currentDock_ != nullptr; }
    bool Floating() const;
    TTBFloatingWindowParent* FloatingParent() const { return floatingParent_; }

    int DockRow() const { return slot_.dockRow; }
    void SetDockRow(int v);
    int DockPos() const { return slot_.dockPos; }
    void SetDockPos(int v);
    int EffectiveDockRow() const { return slot_.effectiveRow; }
    int EffectiveDockPos() const { return slot_.effectivePos; }
    bool FullSize() const { return slot_.fullSize; }
    void SetFullSize(bool v);
    bool Stretch() const { return slot_.stretch; }
    void SetStretch(bool v);
    TTBDockMode DockMode() const { return dockMode_; }
    void SetDockMode(TTBDockMode v) { dockMode_ = v; }
    // Docks it may go to (a bit per TTBDockPosition).
    unsigned DockableTo() const { return dockableTo_; }
    void SetDockableTo(unsigned v) { dockableTo_ = v; }
    bool UseLastDock() const { return useLastDock_; }
    void SetUseLastDock(bool v);
    TTBDragHandleStyle DragHandleStyle() const { return dragHandleStyle_; }
    void SetDragHandleStyle(TTBDragHandleStyle v);
    bool CloseButton() const { return closeButton_; }
    void SetCloseButton(bool v);
    bool CloseButtonWhenDocked() const { return closeButtonWhenDocked_; }
    void SetCloseButtonWhenDocked(bool v);
    bool ShowCaption() const { return showCaption_; }
    void SetShowCaption(bool v);
    TTBFloatingMode FloatingMode() const { return floatingMode_; }
    void SetFloatingMode(TTBFloatingMode v);
    bool HideWhenInactive() const { return hideWhenInactive_; }
    void SetHideWhenInactive(bool v);
    // Off: a drag or a floating resize draws an outline and moves the window on release only.
    bool SmoothDrag() const { return smoothDrag_; }
    void SetSmoothDrag(bool v) { smoothDrag_ = v; }
    // A click on the floating window activates its parent form.
    bool ActivateParent() const { return activateParent_; }
    void SetActivateParent(bool v) { activateParent_ = v; }
    // The window's own visibility (it may still be hidden while its form or the application is).
    bool Visible() const { return visible_; }
    void SetVisible(bool v);

    QPoint FloatingPosition() const { return floatingPosition_; }
    void SetFloatingPosition(QPoint p);
    void SetFloating(bool floating);
    void MoveOnScreen(bool onlyIfFullyOffscreen);
    void DoubleClick();
    bool CanDrag() const;
    // Hides the window (OnCloseQuery may refuse).
    void Close();
    void Arrange();

    std::function<void(TTBCustomDockableWindow&, bool& canClose)> OnCloseQuery;
    std::function<void(TTBCustomDockableWindow&)> OnClose;
    std::function<void(TTBCustomDockableWindow&)> OnDockChanged;
    std::function<void(TTBCustomDockableWindow&)> OnVisibleChanged;

    // Non-client sizes.
    int DragHandleLength() const;
    int DockedNonClientAlong() const; // frame and handle along the row
    static int FloatingFrame() { return 3; }
    static int FloatingCaption() { return 15; }

    // The drag: starts at a screen point (inside the window, or its floating window); the
    // following mouse moves and the release come through the window's own events.
    void BeginDragging(QPoint globalPoint);
    void DragTo(QPoint globalPoint);
    void EndDragging(bool drop);
    bool Dragging() const { return dragging_; }

    // Measures for the dock, supplied by the descendant: the client size for a dock type, the
    // shrink mode, the shortest length along the row, and the thickness at a shorter length.
    virtual QSize ClientSizeFor(TTBDockType type) = 0;
    virtual TTBShrinkMode ShrinkMode() const { return tbsmNone; }
    virtual int MinShrinkLength(TTBDockType) { return 0; }
    virtual int CrossSizeAt(TTBDockType, int) { return 0; }
    // The arrangement gave the window `restricted` pixels along the row (0: its full length).
    virtual void LayoutClient(QRect client, int restricted) = 0;

    // Floating resize: whether the floating window has sizing edges, and the hooks of a resize
    // (toolbars step through their sizes and keep the chosen wrap width).
    bool Resizable() const { return resizable_; }
    void SetResizable(bool v) { resizable_ = v; }
    virtual void BeginSizing(TTBSizeEdge edge, QRect start) {}
    virtual QRect SizeChanging(QRect proposed) { return proposed; }
    virtual void SizeChanged() {}
    virtual void EndSizing(bool accepted) {}

    // A press in a top-level window: the floating windows over that form come back in front.
    static void FormClicked(QWidget* window);

    // Layout persistence hooks (toolbars keep their floating wrap width).
    virtual void ReadLayoutValues(const std::function<int(const char*, int)>& readInt) {}
    virtual void WriteLayoutValues(const std::function<void(const char*, int)>& writeInt) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The handle area (docked) in window coordinates; empty without one.
    QRect HandleRect() const;
    QRect DockedCloseButtonRect() const;

private:
    friend class TTBDock;
    friend class TTBFloatingWindowParent;
    // Floating windows follow their form and the application's activation through the window
    // hooks, registered by every dockable window for its life.
    static void DockHookProc(THookProcEvent event, QObject* wnd, std::uintptr_t wParam,
                             void* lParam);
    void setParentTo(QWidget* newParent);
    void updateVisibility();
    bool shouldBeVisible() const;
    void updateFromDock(const QRect& bounds, int restricted);
    TTBDockSlot& measureSlot(TTBDock& dock);
    QSize outerSizeFor(TTBDock* dock);
    void applyDragPosition(TTBDock* dock, const TBRect& outline);
    // Without smooth dragging: where the window would go (no target: an empty outline).
    void showDragOutline(bool target, TTBDock* dock, const TBRect& outline);
    void releaseDrag();

    QPointer<QWidget> form_;
    TTBDock* currentDock_ = nullptr;
    QPointer<TTBDock> lastDock_;
    QPointer<TTBDock> defaultDock_;
    TTBFloatingWindowParent* floatingParent_ = nullptr;
    TTBDockSlot slot_;
    TTBDockMode dockMode_ = dmCanFloat;
    unsigned dockableTo_ = 0xF;
    bool useLastDock_ = true;
    TTBDragHandleStyle dragHandleStyle_ = dhSingle;
    bool closeButton_ = true;
    bool closeButtonWhenDocked_ = false;
    bool showCaption_ = true;
    TTBFloatingMode floatingMode_ = fmOnTopOfParentForm;
    bool resizable_ = true;
    bool hideWhenInactive_ = true;
    bool smoothDrag_ = true;
    bool activateParent_ = true;
    bool visible_ = true;
    QPoint floatingPosition_;
    int arrangeLock_ = 0;
    bool arrangePending_ = false;
    bool closePressed_ = false;

    // Drag state.
    struct Target {
        TTBDock* dock; // none: floating
        TBRect area;   // the dock's client area on the screen
        QSize size;    // the window's outer size there
    };
    bool dragging_ = false;
    bool smoothDragging_ = true;
    bool ctrlHeld_ = false;
    bool allowDocking_ = false;
    QPoint grab_;
    QSize reference_;
    std::vector<Target> targets_;
    QPointer<TTBDock> startDock_;
    int savedRow_ = 0;
    int savedPos_ = -1;
    int startRow_ = 0;
    QPoint startPoint_;
    QPoint lastPoint_;
    bool positionOnlyRuledOut_ = false;
    std::unique_ptr<TTBDragFrame> dragFrame_;
    bool dropTarget_ = false; // outline dragging: the drop has a place to go
    bool dropToDock_ = false;
    QPointer<TTBDock> dropDock_;
    TBRect dropOutline_;
};

// The tool window a floating dockable window lives in: frame, caption with the window's title
// and a close button. It stays above its form and follows its form's visibility.
class TTBFloatingWindowParent : public QWidget {
    Q_OBJECT
public:
    TTBFloatingWindowParent(TTBCustomDockableWindow* window, QWidget* form);
    ~TTBFloatingWindowParent() override;
    TTBCustomDockableWindow* DockableWindow() const { return window_.data(); }
    QRect CaptionRect() const;
    QRect CloseButtonRect() const;
    bool CaptionActive() const { return captionActive_; }
    void UpdateCaptionState();
    // The sizing edge under a point of the window, 0 for none. The bottom and right zones are
    // one pixel wider than the frame; corners size vertically.
    int SizingEdgeAt(QPoint pos) const;
    bool Sizing() const { return sizingEdge_ != 0; }
    // A click anywhere in the floating window: it comes to the front without taking the
    // activation, which goes to the parent form (ActivateParent, on top of its form).
    void MouseActivate();
    // Shown: the window goes in front of its form (which may be coming onto the screen with it).
    void RaiseAboveForm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void takeToolbarsColours();
    QPointer<TTBCustomDockableWindow> window_;
    void endSizing(bool accept);
    // The window of the parent form (the floating window's owner).
    QWidget* formWindow() const;
    void returnActivation(int attempt = 0);

    bool closePressed_ = false;
    bool captionActive_ = false;
    int sizingEdge_ = 0;
    QRect sizingStart_;
    QPoint sizingMouse_;
    QRect sizingWanted_;
    std::unique_ptr<TTBDragFrame> sizingFrame_;
};

} // namespace quorvel
