/*
 * Mirrors a list's captions as menu items in a hidden container that embedded-group items link to.
 * A change of the list runs the earlier handler, then Refresh. A click goes back to the list as
 * the clicked item's index.
 */
#include "toolbars/tb_mru_item.h"

#include <algorithm>

namespace quorvel {

TTBMRUListMenu::TTBMRUListMenu(TTBMRUSource& list) : list_(&list) {
    previous_ = list.ExchangeChangeHandler([this] {
        if (previous_) previous_();
        Refresh();
    });
    Refresh();
}

TTBMRUListMenu::~TTBMRUListMenu() {
    // Loops over a copy, because SetMRUList(nullptr) erases the item from linked_.
    for (TTBMRUListItem* item : std::vector<TTBMRUListItem*>(linked_))
        item->SetMRUList(nullptr);
    list_->ExchangeChangeHandler(previous_);
}

void TTBMRUListMenu::Refresh() {
    const std::vector<std::string> captions = list_->Captions();
    const int want = static_cast<int>(captions.size());
    container_.BeginViewUpdate();
    // Existing items are reused: going from 5 entries to 3 deletes indexes 4 and 3, then
    // recaptions the rest.
    while (container_.Count() > want)
        container_.Delete(container_.Count() - 1);
    while (container_.Count() < want) {
        TTBCustomItem* item = container_.AddNew<TTBItem>();
        item->OnClick = [this](TTBCustomItem& sender) {
            const int index = container_.IndexOf(&sender);
            if (index >= 0) list_->ItemClick(index);
        };
    }
    for (int i = 0; i < want; ++i)
        container_.Items(i)->SetCaption(captions[i]);
    container_.EndViewUpdate();
}

TTBMRUListItem::TTBMRUListItem() {
    SetItemStyle(ItemStyle() | isEmbeddedGroup);
    SetCaption("(MRU List)");
}

TTBMRUListItem::~TTBMRUListItem() {
    SetMRUList(nullptr);
}

void TTBMRUListItem::SetMRUList(TTBMRUListMenu* menu) {
    if (menu == menu_) return;
    if (menu_) std::erase(menu_->linked_, this);
    menu_ = menu;
    if (menu_) menu_->linked_.push_back(this);
    SetLinkSubitems(menu_ ? &menu_->Container() : nullptr);
}

} // namespace quorvel
