#pragma once

// Popup menus: every open menu level is a popup window (TTBPopupWindow) with its own view, and
// a private modal loop (TTBModalHandler) holds the mouse and keyboard until the user clicks an
// item, cancels, asks for help or the application loses the activation. TTBPopupMenu is the
// popup menu component of the forms.

#include "toolbars/tb_edit_item.h"
#include "toolbars/tb_popup_placement.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_hooks.h"
#include "toolbars/ui/tb_view_control.h"

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

class QCursor;
class QInputEvent;
class QLineEdit;

namespace quorvel {

class GrabWatch;
class ReleaseFollower;

// The view of a popup menu: its window sizes itself to the content plus a 3 px border.
class TTBPopupView : public TTBView {
public:
    using TTBView::TTBView;
};

class TTBPopupWindow : public QWidget, public TTBWidgetViewWindow {
    Q_OBJECT
public:
    // Shows the children of `item`; a submenu inherits the parent view's font. A chevron's
    // popup (`chevronParent`: the toolbar's view) shows that toolbar's hidden items instead,
    // on the toolbar's colour.
    TTBPopupWindow(TTBView* parentView, TTBCustomItem& item, const QFont& font,
                   TTBView* chevronParent = nullptr);
    ~TTBPopupWindow() override;

    TTBView& View() { return *view_; }
    TTBView* ShownView() const override { return view_.get(); }
    // Closes the popup for good but keeps its window, hidden, for input already addressed to it.
    void Retire();
    void ContentSizeChanged(TBSize size) override;
    unsigned AnimationDirection() const { return animationDirection_; }
    void SetAnimationDirection(unsigned d) { animationDirection_ = d; }

    static constexpr int kBorder = 3;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Ends the opening animation and frees the view, with its own child popups.
    void closeView();

    std::unique_ptr<TTBPopupView> view_;
    unsigned animationDirection_ = 0;
};

// Creates, places and shows the popup of `item`. With a parent view the popup belongs to the
// parent viewer (below a toolbar button, beside a menu line); without one it opens at `point`.
// Exceptions of the item's popup handlers pass on; the window is freed then.
std::unique_ptr<TTBPopupWindow> OpenPopupWindow(TTBCustomItem& item, TTBView* parentView,
                                                TTBItemViewer* parentViewer,
                                                TTBPopupAlignment alignment, QPoint point,
                                                bool selectFirst, bool asSubmenu);

// The opening animation of popup windows: one at a time per thread. A fade raises the window's
// opacity from 40/255 over 175 ms; a slide uncovers it from the side it opens towards over
// 150 ms. Moving the mouse into the window, hiding or freeing it ends the animation at once.
void StartAnimation(QWidget* window, bool fade, unsigned direction);
void EndAnimation();
bool AnimationRunning();
void EndAnimationOf(QWidget* window);

// The popup window at a screen point (the topmost of the running loop's chain), or none.
QWidget* TopPopupAt(QPoint global);

// Frees a popup that its parent view closed. While a menu loop runs, its window stays (hidden)
// until the loop ends: the window system may already have addressed input to it.
void FreePopupWindow(std::unique_ptr<TTBPopupWindow> popup);

// The modal menu loop.
class TTBModalHandler : public QObject, private TTBItemListener {
    Q_OBJECT
public:
    // Uses `window` to hold the grabs, or a hidden window of its own.
    explicit TTBModalHandler(QWidget* window);
    ~TTBModalHandler() override;

    void RunLoop(TTBView* view, bool startWithMousePress, bool trackRightButton, bool noPriority,
                 bool executeSelected);
    // The running loop (innermost), or none.
    static TTBModalHandler* Current();
    // Ends the current loop when its end condition holds (after timers and posted work).
    static void CheckCurrent();

    QWidget* LoopWindow() const { return window_; }
    // The form whose status bar shows the long hint of the selected entry, as it shows the hints
    // of the form's toolbar buttons; without one, the window active when the loop started.
    void SetHintForm(QWidget* form) { hintForm_ = form; }
    // Where the press that starts a loop happened (screen coordinates).
    void SetStartPosition(QPoint global) { lastPos_ = global; }
    bool HoldsGrabs() const;
    // The chain's windows, root first.
    std::vector<QWidget*> ChainWindows() const;
    // A popup closed while the loop runs: kept, hidden, until the loop is through.
    void KeepUntilEnd(std::unique_ptr<TTBPopupWindow> popup);
    bool Running() const { return running_; }
    // The in-place editor of an edit item, while one runs.
    void SetEditor(QLineEdit* edit, TTBEditItemViewer* viewer) {
        edit_ = edit;
        editViewer_ = viewer;
    }
    bool Ending();
    void ExitEdit();
    void SetEditLoop(QEventLoop* loop) { editLoop_ = loop; }
    bool EditEndedWithShiftTab() const { return editShiftTab_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ItemNotification(TTBCustomItem&, TTBCustomItem*, bool, TTBItemChangeKind, int,
                          TTBCustomItem*) override {}
    // The item whose children the root view shows is going: the loop ends.
    void ItemFreeing(TTBCustomItem& item) override;
    void stopNow();
    bool handle(QObject* watched, QEvent* event);
    // Keeps input that comes while the loop is on its way out; whether it did.
    bool keptAfterEnd(QEvent* event);
    bool pressAmongInputAfterEnd() const;
    // Sends the kept input on, after the press that ended the loop (when `pressed`).
    void deliverInputAfterEnd(const QPointer<QWidget>& pressTarget, bool pressed);
    bool handleEdit(QObject* watched, QEvent* event, bool& consumed);
    bool forwardToEdit(bool atEdit, QEvent* event);
    void handleMouse(QEvent* event);
    void handleKey(QKeyEvent* event);
    void updateHover(QPoint global, bool allowNew);
    // The cursor over the chain: the arrow, or what the viewer under the mouse asks for.
    void setCursor(TTBCursorKind cursor);
    // The application's status hint: the long hint of the chain's deepest selected item.
    void updateStatusHint();
    QWidget* hintTarget() const;
    std::vector<TTBView*> chain() const;
    TTBView* innermost() const;
    TTBView* viewAt(QPoint global) const;
    bool rootAlive() const;
    // Whether the activation moved only between the loop's window and the form it floats over.
    bool ownersOf(const QWidget* active) const;
    void check();
    void cancelLoop();

    QPointer<QWidget> window_;
    std::unique_ptr<QWidget> ownWindow_;
    QPointer<QWidget> previousFocus_;
    QPointer<QWidget> startActiveWindow_;
    QPointer<QWidget> hintForm_;
    TTBView* rootView_ = nullptr;
    QPointer<QWidget> rootWidget_;
    std::weak_ptr<const char> rootItemLife_;
    TTBCustomItem* rootItem_ = nullptr;
    bool hadRootItem_ = false;
    QEventLoop loop_;
    bool running_ = false;
    bool ending_ = false;
    bool trackRight_ = false;
    bool mouseDownOnMenu_ = false;
    // Tracked buttons pressed during the loop and not yet released.
    Qt::MouseButtons pressedInLoop_;
    // The arrow the grab put over the application, when its window had one of the window
    // system to grab with.
    const QCursor* grabCursor_ = nullptr;
    TTBCursorKind cursor_ = tbcArrow;
    QPoint lastPos_{-2147483647, 0};
    std::exception_ptr failure_;
    // An outside press that ended the loop goes on to the window under it afterwards.
    QPointer<QWidget> replayTarget_;
    QPoint replayGlobal_;
    Qt::MouseButton replayButton_ = Qt::NoButton;
    // Its release, when it came before the loop was through; and the watch for it, wherever
    // the window system addresses it.
    bool replayReleased_ = false;
    QPoint replayReleaseGlobal_;
    QPointer<ReleaseFollower> follower_;
    // Tells when the window system takes the grabs away (the grab's window unmapped by another
    // program): the loop ends as a cancel.
    std::unique_ptr<GrabWatch> grabWatch_;
    std::uint64_t replayTimestamp_ = 0;
    // What the user did after the event that ended the loop, while the loop was still on its
    // way out (keys, clicks): it is the windows', after the loop.
    std::vector<std::unique_ptr<QInputEvent>> inputAfterEnd_;
    // Popups closed during the loop. Input the user gave while the program was busy may already
    // be addressed to them (they held the mouse): Qt drops the events of a window that is gone,
    // so they stay, hidden, and the loop reads that input as it reads input outside its menus.
    std::vector<std::unique_ptr<TTBPopupWindow>> closedPopups_;
    QLineEdit* edit_ = nullptr;
    TTBEditItemViewer* editViewer_ = nullptr;
    QEventLoop* editLoop_ = nullptr;
    bool editShiftTab_ = false;
    bool forwarding_ = false;
    TTBModalHandler* outer_ = nullptr;
};

// Runs the in-place edit control of an edit item over its box.
void RunEditLoop(TTBEditItemViewer& viewer, TTBWidgetViewWindow& window);

// The popup menu component of the forms: a root item whose children show as a popup menu.
class TTBPopupMenu : public QObject {
    Q_OBJECT
public:
    explicit TTBPopupMenu(QObject* parent = nullptr);
    ~TTBPopupMenu() override;

    TTBRootItem& Items() { return *root_; }
    TTBImageListBase* Images() const { return root_->SubMenuImages(); }
    void SetImages(TTBImageListBase* images) { root_->SetSubMenuImages(images); }
    TTBCustomItem* LinkSubitems() const { return root_->LinkSubitems(); }
    void SetLinkSubitems(TTBCustomItem* item) { root_->SetLinkSubitems(item); }
    TTBItemOptions Options() const { return root_->Options(); }
    void SetOptions(TTBItemOptions o) { root_->SetOptions(o); }
    TTBPopupAlignment Alignment = tbpaLeft;
    bool TrackRightButton = false;
    // Fires when the menu is about to show (prepare check marks here).
    std::function<void(TTBPopupMenu& sender)> OnPopup;

    QPoint PopupPoint() const { return popupPoint_; }
    // Shows the menu at a screen point and runs the menu loop; the clicked item (its click runs
    // after the loop, posted) or none.
    TTBCustomItem* Popup(int x, int y);
    bool HandleShortCut(int key, unsigned shift) { return root_->HandleShortCut(key, shift); }

private:
    // A key pressed in the widget that owns a popup menu (or inside it) is first asked of that
    // menu's shortcuts, from the widget with the keyboard outwards to its window.
    static void ShortCutHookProc(THookProcEvent event, QObject* wnd, std::uintptr_t wParam,
                                 void* lParam);
    QWidget* ownerWidget() const;

    std::unique_ptr<TTBRootItem> root_;
    QPoint popupPoint_;
};

} // namespace quorvel
