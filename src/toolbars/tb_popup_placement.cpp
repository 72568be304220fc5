/*
 * Computes a popup's position in one pass: a first position by the kind of opener, a vertical flip
 * and clamp, then the horizontal fit. Submenus may overlap their opener, while other popups are
 * moved off it where there is room. The animation direction is read from the final position, so it
 * has to come last. Nothing is kept between calls.
 */
#include "toolbars/tb_popup_placement.h"

#include <algorithm>

namespace quorvel {

TTBPopupPlacement PlacePopup(const TTBPopupPlacementInput& in) {
    const int w = in.size.cx;
    const int h = in.size.cy;
    const TBRect& item = in.item;
    const TBRect& mon = in.monitor;
    TTBPopupPlacement out;
    int x = 0;
    int y = 0;

    // First position.
    if (!in.hasParentView) {
        x = item.left;
        y = item.top;
        if (in.alignment == tbpaRight) x -= w;
        if (in.alignment == tbpaCenter) x -= w / 2;
    } else if (in.asSubmenu) {
        // Submenus overlap their opening line by 3 pixels, and the flips below mirror the same 3.
        x = item.right - 3;
        y = item.top - 3;
    } else if (in.parentVertical) {
        x = item.left - w;
        y = item.top;
    } else if (in.chevron) {
        // Below the chevron, ending at its right edge: over the toolbar's end.
        x = item.right - w;
        y = item.bottom;
    } else {
        y = item.bottom;
        x = in.dropDownRightAligned ? item.right - w : item.left;
    }

    // Vertically: flip above when it would pass the bottom, then clamp.
    if (y + h > mon.bottom && !in.parentVertical) {
        // With an item from 700 to 720, a height of 200 and a monitor bottom of 800, a submenu
        // starts at 697, would end at 897 and flips to 523.
        const int above = in.asSubmenu ? item.bottom + 3 - h : item.top - h;
        if (above >= mon.top) y = above;
    }
    // The outer max lets the top edge win when the popup is taller than the monitor.
    y = std::max(mon.top, std::min(y, mon.bottom - h));

    // A point is covered only when it lies inside, not on the popup's edge.
    const auto covers = [&](int px, int py) {
        if (item.IsEmpty())
            return px < item.left && item.left < px + w && py < item.top && item.top < py + h;
        return TBRect{px, py, px + w, py + h}.Intersects(item);
    };
    if (in.asSubmenu) {
        if (in.parentOpensLeft || x + w > mon.right) {
            const int left = item.left + 3 - w;
            // A leftward chain turns right again when the left lacks room and the right has it;
            // opensLeft then stays false.
            if (left < mon.left && in.parentOpensLeft && item.right - 3 + w <= mon.right) {
                x = item.right - 3;
            } else {
                x = left;
                out.opensLeft = true;
            }
        }
        x = std::max(x, mon.left);
    } else {
        // Adding w back puts the popup's left edge at the point instead of its right edge.
        if (!in.hasParentView && in.alignment == tbpaRight && x < mon.left) x += w;
        if (x + w > mon.right) {
            if (in.hasParentView || in.alignment != tbpaLeft)
                x = mon.right - w;
            else
                x -= w;
        }
        x = std::max(x, mon.left);
        // Do not cover the item (or the point) the popup belongs to, and of the parent view's
        // other items as few as it can.
        const auto coveredItems = [&](int px, int py) {
            const TBRect popup{px, py, px + w, py + h};
            return std::count_if(in.parentItems.begin(), in.parentItems.end(),
                                 [&](const TBRect& r) { return popup.Intersects(r); });
        };
        if (in.parentVertical) {
            // A tie in covered items keeps the present side unless the item itself is covered.
            if (item.right + w <= mon.right &&
                (covers(x, y) || coveredItems(item.right, y) < coveredItems(x, y)))
                x = item.right;
            if (covers(x, y))
                y = (item.bottom + h > mon.bottom) ? std::max(mon.top, item.top - h) : item.bottom;
        } else {
            if (item.top - h >= mon.top &&
                (covers(x, y) || coveredItems(x, item.top - h) < coveredItems(x, y)))
                y = item.top - h;
            if (covers(x, y))
                x = item.right + w > mon.right ? std::max(mon.left, item.left - w) : item.right;
        }
    }

    // Animation direction.
    if (in.asSubmenu) {
        out.animationDirection = (x + w / 2 < (item.left + item.right) / 2) ? adLeft : adRight;
    } else {
        // Each axis is judged alone, so a diagonal position sets two flags and an overlap on both
        // axes leaves 0.
        if (y >= item.bottom)
            out.animationDirection |= adDown;
        else if (y + h <= item.top)
            out.animationDirection |= adUp;
        if (x + w <= item.left)
            out.animationDirection |= adLeft;
        else if (x >= item.right)
            out.animationDirection |= adRight;
    }
    out.pos = {x, y};
    return out;
}

} // namespace quorvel
