// The menu loop of a toolbar and how it ends: the done action carried out after the loop, the
// help context handler, and the end of a modal loop by click, help, system menu or cancel.

#include "toolbars/tb_view.h"

#include "toolbars/tb_access.h"
#include "toolbars/tb_edit_item.h"

#include <functional>

namespace quorvel {

// Runs the loop and tidies up after it. A call during a running loop, or without a window, does
// nothing. After a false result from RunToolbarLoop no member may be touched.
void TTBView::EnterToolbarLoop(unsigned options) {
    if (inMenuLoop_ || !window_) return;
    noAnimation_ = false;
    doneAction_ = {};
    inMenuLoop_ = true;
    if (!window_->RunToolbarLoop(*this, options)) return; // the view is gone
    // Cleared before Select, which reads the flag through InMenuLoop: with it still set, dropping
    // the selection would go through the loop's handling of submenus and timers.
    inMenuLoop_ = false;
    StopTimers();
    CloseSubmenus();
    Select(nullptr, false);
    SetDropDownMode(false);
    if (hideAccels_) SetAccelsVisibility(false);
    // Copied and reset before it is carried out, so the help handler runs with no action left
    // pending in the view.
    const TTBDoneActionData done = doneAction_;
    doneAction_ = {};
    ExecuteDoneAction(done, false);
}

namespace {
std::function<void(int)>& helpHandler() {
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

void SetHelpContextHandler(std::function<void(int context)> handler) {
    helpHandler() = std::move(handler);
}

TTBCustomItem* ExecuteDoneAction(const TTBDoneActionData& done, bool returnClickedItemOnly) {
    switch (done.action) {
    case tbdaClickItem:
        // clickItem is a plain pointer. The life token is tested before it is used, so a click on
        // an item freed in the meantime gives null.
        if (done.clickItemLife.expired()) return nullptr;
        if (!returnClickedItemOnly) PostItemClick(done.clickItem);
        return done.clickItem;
    case tbdaHelpContext:
        if (helpHandler()) helpHandler()(done.helpContext);
        return nullptr;
    default:
        return nullptr;
    }
}

void TTBView::EndModal() {
    TTBDoneActionData& d = DoneAction();
    d = {};
    d.action = tbdaCancel;
}

void TTBView::EndModalWithClick(TTBItemViewer& viewer) {
    TTBDoneActionData& d = DoneAction();
    d = {};
    d.action = tbdaClickItem;
    d.clickItem = &viewer.Item();
    d.clickItemLife = viewer.Item().LifeToken();
    d.sound = viewer.View().IsPopup();
}

void TTBView::EndModalWithHelp(int context) {
    TTBDoneActionData& d = DoneAction();
    d = {};
    d.action = tbdaHelpContext;
    d.helpContext = context;
}

void TTBView::EndModalWithSystemMenu(const void* window, char key) {
    TTBDoneActionData& d = DoneAction();
    d = {};
    d.action = tbdaOpenSystemMenu;
    d.systemMenuWindow = window;
    d.systemMenuKey = key;
}

void TTBView::CancelMode() {
    EndModal();
    RootView()->CloseSubmenus();
}

void TTBView::SetAccelsVisibility(bool show) {
    if (hideAccels_ && !show) show = false;
    if (accelsVisible_ == show) return;
    accelsVisible_ = show;
    // Only captions with an accelerator look different, so the other viewers are not repainted.
    for (auto& v : viewers_)
        if (AccelCharOf(v->CaptionText())) Invalidate(v.get());
}

} // namespace quorvel
