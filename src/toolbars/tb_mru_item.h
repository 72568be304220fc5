#pragma once

// Menu entries of a most-recently-used list. TTBMRUListMenu keeps one menu item per entry of a
// list, in the list's order and with its numbered captions; a TTBMRUListItem placed in a menu
// shows those items inline (it is an embedded group linked to the menu's container), so every
// open or closed menu that holds one stays in step with the list. The list itself lives outside
// the toolbar library and is reached through TTBMRUSource.

#include "toolbars/tb_item.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel {

class TTBMRUListItem;

// What the menu needs of a most-recently-used list.
class TTBMRUSource {
public:
    using ChangeHandler = std::function<void()>;
    virtual ~TTBMRUSource() = default;
    // The menu captions, one per entry, most recent first.
    virtual std::vector<std::string> Captions() const = 0;
    // The menu entry at `index` was chosen.
    virtual void ItemClick(int index) = 0;
    // Sets the handler called after every change of the entries and returns the one it replaces
    // (an empty one when there was none).
    virtual ChangeHandler ExchangeChangeHandler(ChangeHandler handler) = 0;
};

class TTBMRUListMenu {
public:
    // Follows `list` from now on (its change handler is chained, not replaced, and is back as it
    // was when the menu goes); the list must outlive this object.
    explicit TTBMRUListMenu(TTBMRUSource& list);
    ~TTBMRUListMenu();
    TTBMRUListMenu(const TTBMRUListMenu&) = delete;
    TTBMRUListMenu& operator=(const TTBMRUListMenu&) = delete;

    TTBMRUSource& List() const { return *list_; }
    // The hidden item whose children are the entries' menu items.
    TTBCustomItem& Container() { return container_; }
    // Brings the menu items in line with the list's entries.
    void Refresh();

private:
    friend class TTBMRUListItem;
    TTBMRUSource* list_;
    TTBMRUSource::ChangeHandler previous_;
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
