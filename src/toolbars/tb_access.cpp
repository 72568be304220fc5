/*
 * Describes toolbars and menus to accessibility clients by deriving roles, names, values, states,
 * shortcuts and default actions from a view and its item viewers. The functions only read what
 * they are given; the one piece of shared state is the registered events pointer. Callers supply
 * menuBar and focusable, which are not worked out here. IsAccessible decides alike which viewers
 * are listed, reached as neighbours or offered an action.
 */
#include "toolbars/tb_access.h"

#include "toolbars/tb_edit_item.h"

namespace quorvel {

namespace {
TTBAccEvents* accEvents = nullptr;
} // namespace

void SetAccEvents(TTBAccEvents* events) {
    // The pointer is kept without ownership, and a later call replaces it. Whoever registers an
    // object must keep it alive until it is replaced or cleared with null.
    accEvents = events;
}

TTBAccEvents* AccEvents() {
    return accEvents;
}

std::vector<TTBItemViewer*> AccessibleViewers(const TTBView& view) {
    std::vector<TTBItemViewer*> list;
    for (int i = 0; i < view.ViewerCount(); ++i)
        if (IsAccessible(*view.Viewers(i))) list.push_back(view.Viewers(i));
    return list;
}

TTBAccRole AccViewRole(const TTBView& view, bool menuBar) {
    if (view.IsPopup()) return TTBAccRole::PopupMenu;
    return menuBar ? TTBAccRole::MenuBar : TTBAccRole::ToolBar;
}

std::string AccViewName(const TTBView& view, std::string_view windowText) {
    std::string name;
    // A submenu's view is named after the item that opened it. The window text steps in when there
    // is no parent item or its caption leaves nothing.
    if (view.ParentItem()) name = RemoveAccelMarks(CaptionBeforeTab(view.ParentItem()->Caption()));
    return name.empty() ? std::string(windowText) : name;
}

TTBAccRole AccViewerRole(const TTBItemViewer& viewer, bool menuBar) {
    // The order matters: an edit field stays a text field and a separator a separator even inside
    // a popup, where other items become menu items.
    if (dynamic_cast<const TTBEditItemViewer*>(&viewer)) return TTBAccRole::Text;
    const TTBCustomItem& item = viewer.Item();
    if (dynamic_cast<const TTBControlItem*>(&item)) return TTBAccRole::Client;
    if (dynamic_cast<const TTBSeparatorItem*>(&item)) return TTBAccRole::Separator;
    if (viewer.View().IsPopup() || menuBar) return TTBAccRole::MenuItem;
    if (item.ItemStyle() & isSubmenu) return TTBAccRole::ButtonMenu;
    return TTBAccRole::PushButton;
}

std::optional<std::string> AccViewerValue(const TTBItemViewer& viewer) {
    if (auto* edit = dynamic_cast<const TTBEditItem*>(&viewer.Item())) return edit->Text();
    return std::nullopt;
}

std::string AccViewerName(const TTBItemViewer& viewer) {
    std::string name = RemoveAccelMarks(viewer.CaptionText());
    // Outside the toolbar style the shortcut follows a tab, as in a caption "Open" with "Ctrl+O"
    // after it.
    if (!viewer.IsToolbarStyle()) {
        const std::string shortCut = viewer.Item().ShortCutText();
        if (!shortCut.empty()) name += "\t" + shortCut;
    }
    return name;
}

namespace {

bool enabledAndSelectable(const TTBCustomItem& item) {
    return item.Enabled() && (item.ItemStyle() & isSelectable);
}

bool submenuOpen(const TTBItemViewer& viewer) {
    return viewer.View().OpenViewer() == &viewer && viewer.View().OpenView();
}

} // namespace

bool AccViewerAvailable(const TTBItemViewer& viewer, bool focusable) {
    return IsAccessible(viewer) && enabledAndSelectable(viewer.Item()) && focusable;
}

TTBAccState AccViewerState(const TTBItemViewer& viewer, bool focusable) {
    TTBAccState state;
    const TTBView& view = viewer.View();
    const TTBCustomItem& item = viewer.Item();
    // Only the view's selected viewer can be hot, focused or pressed, because the menu loop and
    // the capture belong to the whole view.
    if (view.Selected() == &viewer) {
        state.hotTracked = true;
        state.focused = view.InMenuLoop();
        state.pressed = view.Capture();
    }
    state.hasPopup = (item.ItemStyle() & isSubmenu) != 0;
    if (viewer.Show || viewer.Clipped) {
        state.focusable = focusable;
        state.invisible = !focusable;
    }
    state.unavailable = !enabledAndSelectable(item);
    state.checked = item.Checked();
    return state;
}

std::string AccViewerShortcut(const TTBItemViewer& viewer, std::string_view altKeyName) {
    if (!viewer.CaptionShown()) return {};
    const char accel = AccelCharOf(viewer.CaptionText());
    if (!accel) return {};
    const std::string ch(1, LowerChar(accel));
    // Inside a popup the letter alone is enough. Elsewhere the key name goes in front: "Alt" and
    // an accelerator F give "Alt+f".
    if (viewer.View().IsPopup()) return ch;
    return std::string(altKeyName) + "+" + ch;
}

std::string AccViewerDefaultAction(const TTBItemViewer& viewer, bool focusable, bool menuBar) {
    if (!AccViewerAvailable(viewer, focusable)) return {};
    // An open submenu is tested before the submenu style; the other way round it would still offer
    // "Open".
    if (submenuOpen(viewer)) return "Close";
    if (viewer.Item().ItemStyle() & isSubmenu) return "Open";
    if (viewer.View().IsPopup() || menuBar) return "Execute";
    return "Press";
}

TTBItemViewer* AccNeighbour(const TTBItemViewer& viewer, bool forward) {
    const TTBView& view = viewer.View();
    const int at = view.IndexOf(&viewer);
    if (at < 0) return nullptr;
    // The search skips inaccessible viewers and stops at either end without wrapping. If viewer 1
    // is inaccessible, going back from 2 gives 0, and going back from 0 gives null.
    for (int i = at + (forward ? 1 : -1); i >= 0 && i < view.ViewerCount(); i += forward ? 1 : -1)
        if (IsAccessible(*view.Viewers(i))) return view.Viewers(i);
    return nullptr;
}

} // namespace quorvel
