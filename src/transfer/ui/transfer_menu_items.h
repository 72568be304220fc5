#pragma once

#include "toolbars/tb_item.h"

#include <functional>
#include <string>
#include <utility>

namespace quorvel {

// A menu item with its caption whose click runs `click`.
inline TTBCustomItem* AddClickItem(TTBCustomItem& parent, const std::string& caption,
                                   std::function<void()> click) {
    TTBCustomItem* item = parent.AddNew<TTBItem>();
    item->SetCaption(caption);
    item->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
    return item;
}

} // namespace quorvel
