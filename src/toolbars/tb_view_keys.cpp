// The keys a view takes while it runs a menu loop.

#include "toolbars/tb_view.h"

#include "toolbars/tb_access.h"
#include "toolbars/tb_edit_item.h"

namespace quorvel {

// Maps one virtual key to a selection move, a submenu change or the end of the menu loop. Every
// key it knows returns true, even when nothing changed; other keys return false. What an arrow
// does depends on whether this view is a toolbar or a popup and on the orientation of the toolbar
// above it, so some branches act on an ancestor view instead of this one.
bool TTBView::KeyDown(int key, unsigned shift) {
    // The toolbar view of the chain decides the direction of Left/Right/Up/Down.
    TTBView* root = RootView();
    const bool rootIsToolbar = root->IsToolbar();
    const bool horizontalToolbarRoot = rootIsToolbar && root->Orientation() != voVertical;
    const bool verticalToolbar = IsToolbar() && orientation_ == voVertical;
    ValidatePositions();
    switch (key) {
    case VK_TAB:
        SelectNextItem(!(shift & ssShift));
        return true;
    case VK_RETURN:
        ExecuteSelected(true);
        return true;
    case VK_ESCAPE:
        if (parentView_) {
            parentView_->CancelChildPopups();
        } else {
            EndModal();
        }
        return true;
    case VK_MENU:
    case VK_F10:
        EndModal();
        return true;
    case VK_HOME:
    case VK_END: {
        TTBItemViewer* v = NextSelectable(nullptr, key == VK_HOME);
        if (v) {
            Select(v, false);
            ScrollSelectedIntoView();
        }
        return true;
    }
    case VK_LEFT:
    case VK_RIGHT: {
        const bool right = key == VK_RIGHT;
        if (IsToolbar()) {
            // On a vertical toolbar both Left and Right open the submenu, because Up and Down
            // already move the selection there.
            if (verticalToolbar)
                OpenSubmenu(true);
            else
                SelectNextItem(right);
            return true;
        }
        if (!right) {
            if (parentView_ && parentView_->IsToolbar() &&
                parentView_->Orientation() != voVertical) {
                // Held in a local so that nothing after CloseSubmenus reads this popup, which the
                // close may free.
                TTBView* bar = parentView_;
                bar->CloseSubmenus();
                bar->SelectNextItem(false);
                bar->SetDropDownMode(true);
                bar->OpenSubmenu(true);
            } else if (parentView_) {
                parentView_->CloseSubmenus();
            }
            return true;
        }
        if (selected_ && (selected_->Item().ItemStyle() & isSubmenu) &&
            selected_->Item().Enabled()) {
            OpenSubmenu(true);
        } else if (horizontalToolbarRoot) {
            // Walk to the toolbar and move to its next item.
            TTBView* bar = this;
            // Stops at the popup whose parent is the toolbar: from B in toolbar > A > B it ends at
            // A, so tb is the toolbar.
            while (bar->parentView_ && !bar->parentView_->IsToolbar())
                bar = bar->parentView_;
            if (TTBView* tb = bar->parentView_) {
                tb->CloseSubmenus();
                tb->SelectNextItem(true);
                tb->SetDropDownMode(true);
                tb->OpenSubmenu(true);
            }
        }
        return true;
    }
    case VK_UP:
    case VK_DOWN:
        if (IsToolbar() && !verticalToolbar) {
            OpenSubmenu(true);
        } else {
            SelectNextItem(key == VK_DOWN);
        }
        return true;
    case VK_F1: {
        // The innermost selected item with a nonzero help context wins; with none, the key is
        // swallowed and the loop goes on.
        for (TTBView* v = this; v; v = v->parentView_)
            if (v->selected_ && v->selected_->Item().HelpContext() != 0) {
                EndModalWithHelp(v->selected_->Item().HelpContext());
                return true;
            }
        return true;
    }
    default:
        return false;
    }
}

} // namespace quorvel
