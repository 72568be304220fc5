#pragma once

// Item views and viewers. A view (TTBView) shows the children of one item in one window (a
// toolbar or a popup window): one viewer (TTBItemViewer) per shown item, laid out in rows or
// columns with wrapping, chevron clipping and popup scrolling; it tracks the selected item under
// mouse and keyboard, opens and closes child popups on timers and records how a menu loop ends.
//
// Views are not windows: the window they paint into is a TTBViewWindow, which the ui implements
// with a widget (and which tests implement without one). Painting itself is the ui's.

#include "toolbars/tb_common.h"
#include "toolbars/tb_item.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

class TTBView;
class TTBEditItemViewer;

enum TTBViewOrientation { voHorizontal = 0, voVertical = 1, voFloating = 2 };
enum TTBViewKind { tvkToolbar, tvkPopup };

// Text measures of the window's font.
class TTBMetrics {
public:
    virtual ~TTBMetrics() = default;
    // Width of the text as drawn (accelerator marks already removed by the caller).
    virtual int TextWidth(std::string_view text, bool bold) const = 0;
    virtual int TextHeight(bool bold) const = 0;
    virtual int ExternalLeading() const { return 0; }
    // Width of the menu check mark cell (the combo divider in menus).
    virtual int MenuCheckWidth() const { return 16; }
};

// View timers (popup windows only): ids 9000 + n.
enum TTBViewTimer { vtOpen = 0, vtClose = 1, vtScrollUp = 2, vtScrollDown = 3 };
inline constexpr int kViewTimerBase = 9000;

// The window a view paints into.
class TTBViewWindow {
public:
    virtual ~TTBViewWindow() = default;
    virtual const TTBMetrics& Metrics() const = 0;
    virtual void InvalidateRect(const TBRect& rect) = 0;
    // The view's content size changed (popups size their window to it).
    virtual void ContentSizeChanged(TBSize size) {}
    virtual void StartTimer(TTBViewTimer timer, int ms) {}
    virtual void StopTimer(TTBViewTimer timer) {}
    // Opens the popup of `viewer` (a child of `parent`) and returns its view; none on failure.
    virtual TTBView* OpenChildPopup(TTBView& parent, TTBItemViewer& viewer, bool selectFirst) {
        return nullptr;
    }
    // Frees a popup this window opened for `parent`.
    virtual void FreeChildPopup(TTBView& parent, TTBView& child) {}
    // Client point to screen and back.
    virtual TBPoint ClientToScreen(TBPoint p) const { return p; }
    virtual TBPoint ScreenToClient(TBPoint p) const { return p; }
    // Whether the window under the screen point is this one.
    virtual bool IsWindowAt(TBPoint screen) const { return false; }
    // Runs the menu loop of a toolbar view (ui); `options` are ToolbarLoopOptions. False when
    // the view was freed during the loop (its window went away).
    virtual bool RunToolbarLoop(TTBView& view, unsigned options) { return true; }
    // Starts in-place editing of an edit item (ui).
    virtual void RunEdit(TTBEditItemViewer& viewer) {}
    // The menu show delay (desktop setting).
    virtual int MenuShowDelay() const { return 400; }
};

// Menu loop start options.
enum ToolbarLoopOption : unsigned { etMouseDown = 1, etExecuteSelected = 2, etNoPriority = 4 };

enum TTBDoneAction { tbdaNone, tbdaCancel, tbdaClickItem, tbdaOpenSystemMenu, tbdaHelpContext };

struct TTBDoneActionData {
    TTBDoneAction action = tbdaNone;
    TTBCustomItem* clickItem = nullptr;
    std::weak_ptr<const char> clickItemLife; // the clicked item may be freed before it runs
    bool sound = false;
    const void* systemMenuWindow = nullptr;
    char systemMenuKey = 0;
    int helpContext = 0;
};

// Carries out a finished menu loop's done action: a click is posted (unless only the clicked
// item is wanted), help goes to the help handler. Returns the clicked item when it still exists.
TTBCustomItem* ExecuteDoneAction(const TTBDoneActionData& done, bool returnClickedItemOnly);
void SetHelpContextHandler(std::function<void(int context)> handler);

// Popup scroll arrow band.
inline constexpr int kScrollArrowBand = 19;
// Line separators of wrapped toolbars.
inline constexpr int kLineSeparatorThickness = 6;

// Mouse cursors a viewer may ask for.
enum TTBCursorKind { tbcArrow, tbcIBeam };

class TTBItemViewer {
public:
    TTBItemViewer(TTBView& view, TTBCustomItem& item, int groupLevel);
    virtual ~TTBItemViewer();
    TTBItemViewer(const TTBItemViewer&) = delete;
    TTBItemViewer& operator=(const TTBItemViewer&) = delete;

    TTBCustomItem& Item() const { return *item_; }
    TTBView& View() const { return *view_; }
    int GroupLevel() const { return groupLevel_; }

    TBRect BoundsRect;
    bool Show = false;
    bool Clipped = false;
    bool OffEdge = false; // scrolled away behind a popup arrow
    bool IsLineSeparator = false;
    bool NeedOffscreenPaint = false;

    // Derived facts.
    bool IsToolbarStyle() const;
    bool IsToolbarSize() const;
    bool IsRotated() const;
    virtual bool CaptionShown() const;
    bool ImageShown() const;
    TTBImageListBase* GetImageList() const;
    virtual std::string CaptionText() const;
    virtual bool WantsCommonWidth() const;
    bool IsPresent() const { return Show || Clipped || OffEdge; }

    // Measuring, with the view window's metrics (bold for tboDefault).
    virtual void Measure(int& width, int& height);

    // Combo parts: the arrow part of a split button, in viewer coordinates.
    bool HasSubmenuArrow() const;
    TBRect ComboArrowRect() const;
    virtual bool OnButtonPart(int x, int y) const;

    // Selection and mouse (coordinates relative to the viewer's top-left corner).
    virtual void GotSelection();
    virtual void LostSelection();
    virtual bool KeyDown(int key, unsigned shift) { return false; }
    virtual void ButtonReleased();
    virtual void MouseDown(unsigned shift, int x, int y, bool doubleClick, bool& mouseDownOnMenu);
    virtual void MouseMove(int x, int y) {}
    virtual void MouseUp(int x, int y, bool mouseWasDownOnMenu);
    virtual void MouseWheel(int delta) {}
    // The mouse cursor the viewer wants at a point (viewer coordinates) while a menu loop runs;
    // left alone for the arrow.
    virtual void GetCursor(TBPoint p, TTBCursorKind& cursor) const {}
    // Records the click done action in the view.
    virtual bool RecordClick();
    // Enter, an accelerator or a click on the button part.
    virtual void Execute(bool givePriority);

    // The hint: the short part of Hint, else made from the caption.
    std::string HintText() const;
    std::string LongHint() const;

private:
    TTBView* view_;
    TTBCustomItem* item_;
    int groupLevel_;
};

class TTBSeparatorItemViewer : public TTBItemViewer {
public:
    using TTBItemViewer::TTBItemViewer;
    void Measure(int& width, int& height) override;
};

class TTBView : private TTBItemListener {
public:
    TTBView(TTBView* parentView, TTBCustomItem* parentItem, TTBViewWindow* window, TTBViewKind kind,
            bool usePriorityList = false);
    virtual ~TTBView();
    TTBView(const TTBView&) = delete;
    TTBView& operator=(const TTBView&) = delete;

    TTBViewWindow* Window() const { return window_; }
    TTBView* ParentView() const { return parentView_; }
    TTBView* RootView();
    TTBCustomItem* ParentItem() const { return parentItem_; }
    TTBCustomItem* CurrentParentItem() const { return currentParentItem_; }
    bool IsToolbar() const { return kind_ == tvkToolbar; }
    bool IsPopup() const { return kind_ == tvkPopup; }
    // A chevron's popup mirrors its toolbar's view: it shows the items that view had to hide,
    // styled and laid out as a toolbar (wrapping, no menu column); control items stay behind.
    TTBView* ChevronParentView() const { return chevronParentView_; }
    void SetChevronParentView(TTBView* toolbarView);
    bool LaysOutAsToolbar() const { return IsToolbar() || chevronParentView_; }
    TTBViewOrientation Orientation() const { return orientation_; }
    void SetOrientation(TTBViewOrientation o);

    // Viewers.
    int ViewerCount() const { return static_cast<int>(viewers_.size()); }
    TTBItemViewer* Viewers(int index) const;
    int IndexOf(const TTBItemViewer* viewer) const;
    TTBItemViewer* Find(const TTBCustomItem* item) const;
    TTBItemViewer* ViewerFromPoint(TBPoint client);
    TTBItemViewer* HighestPriorityViewer();
    void SetUsePriorityList(bool use);
    const std::vector<TTBItemViewer*>& PriorityList() const { return priority_; }
    // Where the viewers of items inserted later enter the priority list: at the front (the last
    // to be hidden by a chevron, the default) or at the end (the first to be hidden).
    bool NewViewersGetHighestPriority() const { return newViewersHighest_; }
    void SetNewViewersGetHighestPriority(bool highest) { newViewersHighest_ = highest; }
    void RebuildViewers();

    // Layout inputs (set by the window).
    int WrapOffset() const { return wrapOffset_; }
    void SetWrapOffset(int v);
    int ChevronOffset() const { return chevronOffset_; }
    void SetChevronOffset(int v);
    int ChevronSize() const { return chevronSize_; }
    void SetChevronSize(int v);
    int MaxHeight() const { return maxHeight_; }
    void SetMaxHeight(int v);
    const TBRect& MonitorRect() const { return monitorRect_; }
    void SetMonitorRect(const TBRect& r) { monitorRect_ = r; }
    int ScrollOffset() const { return scrollOffset_; }
    bool ShowUpArrow() const { return showUpArrow_; }
    bool ShowDownArrow() const { return showDownArrow_; }

    // Layout.
    virtual TBRect Margins(TTBViewOrientation o) const;
    virtual TTBCustomItem* ChevronItem() const { return nullptr; }
    void InvalidatePositions();
    void ValidatePositions();
    TBSize UpdatePositions();
    // Lays out and reports whether any viewer's bounds, shown or line-separator flag changed.
    bool CalculatePositions(TBSize& size);
    TBSize ContentSize() const { return contentSize_; }
    bool PositionsValid() const { return positionsValid_; }
    void BeginUpdate();
    void EndUpdate();

    // Selection.
    TTBItemViewer* Selected() const { return selected_; }
    bool SelectedByMouse() const { return selectedByMouse_; }
    bool MouseOverSelected() const { return mouseOverSelected_; }
    bool Capture() const { return capture_; }
    void Select(TTBItemViewer* viewer, bool byMouse);
    void UpdateSelection(TBPoint screen, bool allowNewSelection);
    TTBItemViewer* FirstSelectable();
    TTBItemViewer* NextSelectable(TTBItemViewer* current, bool forward);
    // The next viewer with the accelerator character, and whether it is the only match.
    TTBItemViewer* NextSelectableWithAccel(TTBItemViewer* current, char ch, bool& unique);
    // Selects by accelerator; true when something matched.
    bool SelectByAccel(char ch);
    void ExecuteSelected(bool givePriority);
    bool OpenSubmenu(bool selectFirst);
    void CloseSubmenus();
    void CancelChildPopups();
    void PromoteViewer(TTBItemViewer* viewer);
    void ScrollSelectedIntoView();
    void SelectNextItem(bool forward);
    // Holds a toolbar button down (the mouse is captured by the loop).
    void SetCapture(bool capture);
    TTBItemViewer* OpenViewer() const { return openViewer_; }
    TTBView* OpenView() const { return openView_; }
    // The view freed a child popup window on its own (its window went away).
    void ChildPopupGone(TTBView& child);

    // Keys on the innermost view; true when handled.
    virtual bool KeyDown(int key, unsigned shift);

    // Timers of the popup window.
    void TimerFired(TTBViewTimer timer);
    void StopTimers();

    // Menu loop.
    bool InMenuLoop() const;
    void SetInMenuLoop(bool in) { inMenuLoop_ = in; }
    const void* LoopWindow() const { return loopWindow_; }
    void SetLoopWindow(const void* w) { loopWindow_ = w; }
    bool DropDownMode() const { return dropDownMode_; }
    void SetDropDownMode(bool on);
    bool NoAnimation() const { return noAnimation_; }
    void SetNoAnimation(bool v) { noAnimation_ = v; }
    bool OpensToTheLeft() const { return opensLeft_; }
    void SetOpensToTheLeft(bool v) { opensLeft_ = v; }
    bool IgnoreNextRelease() const { return ignoreNextRelease_; }
    void SetIgnoreNextRelease(bool v) { ignoreNextRelease_ = v; }
    void EnterToolbarLoop(unsigned options);
    TTBDoneActionData& DoneAction() { return RootView()->doneAction_; }
    bool HasDoneAction() { return DoneAction().action != tbdaNone; }
    void EndModal();
    void EndModalWithClick(TTBItemViewer& viewer);
    void EndModalWithHelp(int context);
    void EndModalWithSystemMenu(const void* window, char key);
    void CancelMode();

    // Accelerators shown (painting hides the prefix otherwise).
    bool AccelsVisible() const { return accelsVisible_; }
    void SetAccelsVisibility(bool show);
    bool HideAccelsUntilKeyboard() const { return hideAccels_; }
    void SetHideAccelsUntilKeyboard(bool v) { hideAccels_ = v; }
    bool ShowHints() const { return showHints_; }
    void SetShowHints(bool v) { showHints_ = v; }

    void Invalidate(TTBItemViewer* viewer);

    // Appends the controls of the shown control items (a toolbar's tab order).
    void CollectControls(std::vector<TTBControl*>& list);
    // The window of the running menu loop of the chain's root view.
    const void* GetCaptureWnd() { return RootView()->LoopWindow(); }

    // Whether the last notifications found the view between BeginUpdate and EndUpdate.
    int UpdateCount() const { return updateCount_; }

private:
    void ItemNotification(TTBCustomItem& notifier, TTBCustomItem* concerned, bool relayed,
                          TTBItemChangeKind kind, int index, TTBCustomItem* item) override;
    void ItemFreeing(TTBCustomItem& item) override;
    void setParentItems(TTBCustomItem* parentItem);
    void addViewers(TTBCustomItem* item, int level,
                    std::vector<std::unique_ptr<TTBItemViewer>>& out);
    void removeViewer(int index);
    void dropViewerReferences(TTBItemViewer* viewer);
    void layoutIfIdle();
    void setLayoutInput(int& field, int value);
    bool selectableForKeys(const TTBItemViewer* v) const;
    void scrollBy(bool down);
    void freeOpenPopup();

    TTBView* parentView_;
    TTBCustomItem* parentItem_ = nullptr;
    TTBCustomItem* currentParentItem_ = nullptr;
    TTBViewWindow* window_;
    TTBViewKind kind_;
    TTBView* chevronParentView_ = nullptr;
    TTBViewOrientation orientation_ = voHorizontal;
    bool usePriorityList_;
    bool newViewersHighest_ = true;

    std::vector<std::unique_ptr<TTBItemViewer>> viewers_;
    std::vector<TTBItemViewer*> priority_;

    int wrapOffset_ = 0;
    int chevronOffset_ = 0;
    int chevronSize_ = 0;
    int maxHeight_ = 0;
    TBRect monitorRect_;
    int scrollOffset_ = 0;
    bool showUpArrow_ = false;
    bool showDownArrow_ = false;
    TBSize contentSize_;
    bool positionsValid_ = false;
    int updateCount_ = 0;

    TTBItemViewer* selected_ = nullptr;
    bool selectedByMouse_ = false;
    bool mouseOverSelected_ = false;
    bool capture_ = false;
    TTBItemViewer* openViewer_ = nullptr;
    TTBView* openView_ = nullptr;
    bool timerRunning_[4] = {false, false, false, false};

    bool inMenuLoop_ = false;
    const void* loopWindow_ = nullptr;
    bool dropDownMode_ = false;
    bool noAnimation_ = false;
    bool opensLeft_ = false;
    bool ignoreNextRelease_ = false;
    bool accelsVisible_ = true;
    bool hideAccels_ = false;
    bool showHints_ = false;
    TTBDoneActionData doneAction_;
    bool destroying_ = false;
};

} // namespace quorvel
