#pragma once

// Where a popup menu goes: below, beside or above the item that opened it, or at a point, kept
// inside the monitor and off the item it belongs to.

#include "toolbars/tb_common.h"
#include "toolbars/tb_item.h"

#include <vector>

namespace quorvel {

struct TTBPopupPlacementInput {
    TBSize size;    // the popup window's size
    TBRect item;    // the opening item on screen; for a point, the point as an empty rect
    TBRect monitor; // the rectangle the popup must stay in
    bool hasParentView = false;
    bool asSubmenu = false; // opened from a popup menu line
    bool chevron = false;   // opened from a toolbar's chevron
    bool parentVertical = false;
    bool parentOpensLeft = false;
    bool dropDownRightAligned = false; // the desktop aligns drop-down menus to the right
    TTBPopupAlignment alignment = tbpaLeft;
    // The items the parent view shows, on screen: the popup covers as few of them as it can.
    std::vector<TBRect> parentItems;
};

// Animation directions of the popup (a set).
enum TTBAnimationDirection : unsigned { adLeft = 1, adRight = 2, adUp = 4, adDown = 8 };

struct TTBPopupPlacement {
    TBPoint pos;
    bool opensLeft = false; // a submenu opened to the left: its submenus do too
    unsigned animationDirection = 0;
};

TTBPopupPlacement PlacePopup(const TTBPopupPlacementInput& in);

} // namespace quorvel
