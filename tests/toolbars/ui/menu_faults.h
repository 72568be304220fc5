#pragma once

// What a user finds wrong with a menu of the toolbar library as it opens: no entry at all, or an
// entry without a caption (a blank line that does something unknown). Shared by the walks that
// open the menus of the program's windows.

#include "toolbars/tb_item.h"

#include <set>
#include <string>
#include <vector>

namespace quorvel::test {

// The visible entries of a menu as its popup shows them (embedded groups inline).
inline std::vector<TTBCustomItem*> VisibleEntries(TTBCustomItem& menu) {
    std::vector<TTBCustomItem*> out;
    TTBCustomItem* source = SubitemsSource(&menu);
    for (int i = 0; i < source->Count(); ++i) {
        TTBCustomItem* child = source->Items(i);
        if (!child->Visible()) continue;
        if (child->ItemStyle() & isEmbeddedGroup) {
            for (TTBCustomItem* inner : VisibleEntries(*child))
                out.push_back(inner);
            continue;
        }
        out.push_back(child);
    }
    return out;
}

// The faults of a menu that has been prepared as opening it prepares it (its popup handlers
// run), each named after `name`. Separators and embedded controls carry no caption of their own.
inline std::vector<std::string> MenuFaults(TTBCustomItem& menu, const std::string& name) {
    std::vector<std::string> faults;
    int entries = 0;
    for (TTBCustomItem* item : VisibleEntries(menu)) {
        if ((item->ItemStyle() & isSeparator) || dynamic_cast<TTBControlItem*>(item)) continue;
        ++entries;
        if (item->Caption().empty())
            faults.push_back(name + " holds an entry without a caption: " +
                             (item->Name().empty() ? "(unnamed)" : item->Name()));
    }
    if (entries == 0) faults.push_back(name + " opens empty");
    return faults;
}

// The submenus below `parent` that show now, each once (a linked submenu shows the items of the
// one it links), in the order a user meets them.
inline void CollectMenus(TTBCustomItem& parent, std::vector<TTBCustomItem*>& menus,
                         std::set<TTBCustomItem*>& seen) {
    for (TTBCustomItem* item : VisibleEntries(parent)) {
        if (!(item->ItemStyle() & isSubmenu)) continue;
        TTBCustomItem* source = SubitemsSource(item);
        if (!seen.insert(source).second) continue;
        menus.push_back(item);
        CollectMenus(*source, menus, seen);
    }
}

} // namespace quorvel::test
