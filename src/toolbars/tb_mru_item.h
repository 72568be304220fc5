#pragma once

// Menu entries of a most-recently-used list. TTBMRUListMenu keeps one menu item per entry of a
// TTBMRUList, in the list's order and with its numbered captions; a TTBMRUListItem placed in a
// menu shows those items inline (it is an embedded group linked to the menu's container), so
// every open or closed menu that holds one stays in step with the list.

#include "core/mru_list.h"
#include "toolbars/tb_item.h"

#include <vector>

namespace quorvel {

class TTBMRUListItem;

class TTBMRUListMenu {
public:
    // Follows `list` from now on (its change event is chained, not replaced); the list must
    // outlive this object.
    explicit TTBMRUListMenu(TTBMRUList& list);
    ~TTBMRUListMenu();
    TTBMRUListMenu(const TTBMRUListMenu&) = delete;
    TTBMRUListMenu& operator=(const TTBMRUListMenu&) = delete;

    TTBMRUList& List() const { return *list_; }
    // The hidden item whose children are the entries' menu items.
    TTBCustomItem& Container() { return container_; }
    // Brings the menu items in line with the list's entries.
    void Refresh();

private:
    friend class TTBMRUListItem;
    TTBMRUList* list_;
    TTBMRUList::ChangeEvent previous_;
    TTBCustomItem container_;
    std::vector<TTBMRUListItem*> linked_;
};

class TTBMRUListItem : public TTBCustomItem {
public:
    TTBMRUListItem();
    ~TTBMRUListItem() override;
    TTBMRUListMenu* MRUList() const { return menu_; }
    // Shows the entries of `menu` in place of this item; none unlinks.
    void SetMRUList(TTBMRUListMenu* menu);

private:
    friend class TTBMRUListMenu;
    TTBMRUListMenu* menu_ = nullptr;
};

} // namespace quorvel
