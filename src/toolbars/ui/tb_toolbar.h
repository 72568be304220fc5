#pragma once

// Toolbars: dockable windows that show a tree of items. A toolbar measures itself for each kind
// of dock, hides the items that do not fit behind a chevron button (whose menu shows them) or
// wraps into several lines, can be its form's menu bar (Alt and Alt+letter open its menus) and
// can run its items' shortcuts while its form is active.

#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_view_control.h"

#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

class TTBToolbar;
class TTBToolbarClient;

// Whether items added to a toolbar after it was made are the last (highest) or the first
// (lowest) to go behind its chevron.
enum TTBChevronPriorityForNewItems { tbcpHighest, tbcpLowest };

// The chevron button: its popup shows the items the toolbar had to hide (the popup's view
// mirrors the toolbar's view).
class TTBChevronItem : public TTBCustomItem {
public:
    explicit TTBChevronItem(TTBToolbar& toolbar);
    TTBView* ChevronParentView() override;
    std::unique_ptr<TTBItemViewer> CreateViewer(TTBView& view, int groupLevel) override;

private:
    TTBToolbar* toolbar_;
};

// The chevron as a button: two small arrows pointing where the hidden items are; its caption is
// the hint's short part, for the menu and accessibility, and is not painted.
class TTBChevronItemViewer : public TTBItemViewer {
public:
    using TTBItemViewer::TTBItemViewer;
    bool CaptionShown() const override { return false; }
};

class TTBToolbarView : public TTBView {
public:
    TTBToolbarView(TTBCustomItem* root, TTBViewWindow* window, TTBToolbar& toolbar);
    TTBCustomItem* ChevronItem() const override;

private:
    TTBToolbar* toolbar_;
};

class TTBToolbar : public TTBCustomDockableWindow {
    Q_OBJECT
public:
    explicit TTBToolbar(QWidget* form);
    ~TTBToolbar() override;

    TTBRootItem& Items() { return *root_; }
    TTBView& View();
    TTBChevronItem& Chevron() { return *chevron_; }
    QWidget* ClientWidget() const;
    void SetImages(TTBImageListBase* images) { root_->SetSubMenuImages(images); }

    const std::string& ChevronHint() const { return chevronHint_; }
    void SetChevronHint(const std::string& hint);
    // Whether the chevron hides by the priority list (an item clicked moves to its front and
    // stays on the toolbar) or simply the rightmost items.
    bool ChevronMoveItems() const { return chevronMoveItems_; }
    void SetChevronMoveItems(bool v);
    TTBChevronPriorityForNewItems ChevronPriorityForNewItems() const { return newItemsPriority_; }
    // A toolbar whose items are added one by one in display order takes tbcpLowest, so that its
    // rightmost items go behind the chevron first.
    void SetChevronPriorityForNewItems(TTBChevronPriorityForNewItems v);
    int FloatingWidth() const { return floatingWidth_; }
    void SetFloatingWidth(int v);
    bool MenuBar() const { return menuBar_; }
    void SetMenuBar(bool v);
    bool ProcessShortCuts() const { return processShortCuts_; }
    void SetProcessShortCuts(bool v);
    TTBShrinkMode ShrinkMode() const override { return shrinkMode_; }
    void SetShrinkMode(TTBShrinkMode v);

    // Opens the item whose accelerator is `key` (0: selects the first item) from the keyboard;
    // true when a menu loop ran.
    bool KeyboardOpen(char key);

    QSize ClientSizeFor(TTBDockType type) override;
    int MinShrinkLength(TTBDockType type) override;
    int CrossSizeAt(TTBDockType type, int len) override;
    void LayoutClient(QRect client, int restricted) override;
    void BeginSizing(TTBSizeEdge edge, QRect start) override;
    QRect SizeChanging(QRect proposed) override;
    void SizeChanged() override;
    void EndSizing(bool accepted) override;
    // The steps of the floating resize running now (none otherwise).
    const TTBSizeStepper* SizeSteps() const { return sizing_.get(); }
    void ReadLayoutValues(const std::function<int(const char*, int)>& readInt) override;
    void WriteLayoutValues(const std::function<void(const char*, int)>& writeInt) override;

    static constexpr int kChevronSize = 12;

private:
    friend class TTBToolbarClient;
    // Keys reach a menu bar, and a toolbar that runs its items' shortcuts, through the window
    // hooks: the procedure offers each key event to those toolbars of the thread in turn.
    static void MenuBarHookProc(THookProcEvent event, QObject* wnd, std::uintptr_t wParam,
                                void* lParam);
    void updateKeyHook();
    bool handleKey(QObject* watched, QEvent* event);
    QSize measure(TTBDockType type, int chevronOffset, int wrapOffset);
    int wrapWidthFor(TTBDockType type) const;
    // The view laid its items out anew outside a measurement (an item's caption, image,
    // visibility or display mode changed): when the size differs from the one the toolbar was
    // last given, the toolbar and its dock arrange again once the present event is done.
    void viewSizeChanged(QSize size);

    std::unique_ptr<TTBRootItem> root_;
    std::unique_ptr<TTBChevronItem> chevron_;
    TTBToolbarClient* client_;
    std::string chevronHint_ = "More Buttons|";
    bool chevronMoveItems_ = true;
    TTBChevronPriorityForNewItems newItemsPriority_ = tbcpHighest;
    int floatingWidth_ = 0;
    bool menuBar_ = false;
    bool processShortCuts_ = false;
    TTBShrinkMode shrinkMode_ = tbsmChevron;
    bool altAlone_ = false;
    std::unique_ptr<TTBSizeStepper> sizing_;
    int floatingWidthBeforeSizing_ = 0;
    int measuring_ = 0;
    QSize laidOut_;
    bool arrangeQueued_ = false;
};

// The toolbar's item area.
class TTBToolbarClient : public QWidget, public TTBWidgetViewWindow {
    Q_OBJECT
public:
    TTBToolbarClient(TTBToolbar& toolbar);
    ~TTBToolbarClient() override;
    TTBToolbar& Toolbar() const { return *toolbar_; }
    TTBView& View() { return *view_; }
    TTBView* ShownView() const override { return view_.get(); }
    bool RunToolbarLoop(TTBView& view, unsigned options) override;
    void ContentSizeChanged(TBSize size) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class TTBToolbar;
    TTBToolbar* toolbar_;
    std::unique_ptr<TTBToolbarView> view_;
    QPoint pressPosition_;
    bool pressed_ = false;
};

} // namespace quorvel
