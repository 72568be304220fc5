// The view's layout: the positions of the viewers in one or more lines, separators, wrapping, the
// chevron for what does not fit, and the scroll buttons of a menu longer than the screen.

#include "toolbars/tb_view.h"

#include "toolbars/tb_access.h"
#include "toolbars/tb_edit_item.h"
#include "toolbars/tb_view_helpers.h"

#include <algorithm>
#include <numeric>

namespace quorvel {

using namespace tb_view_detail;

// Decides where each viewer of a view sits and writes the result back into the viewers. Changed
// inputs only mark the layout stale; it is recomputed on validation, and not while an update is
// open. CalculatePositions works on one Slot per viewer in passes that build on each other: choose
// what shows, measure, clip for the chevron, break into lines, place, turn for vertical views,
// scroll. UpdatePositions wraps it, stores the size and tells the window.
TBRect TTBView::Margins(TTBViewOrientation o) const {
    if (o == voFloating) return {4, 2, 4, 1};
    return {0, 0, 0, 0};
}

// Computes nothing itself. The huge rectangle repaints the whole view without needing its size,
// which is no longer reliable here.
void TTBView::InvalidatePositions() {
    positionsValid_ = false;
    if (window_) window_->InvalidateRect({0, 0, 1 << 20, 1 << 20});
}

void TTBView::ValidatePositions() {
    if (!positionsValid_ && updateCount_ == 0) UpdatePositions();
}

TBSize TTBView::UpdatePositions() {
    TBSize size;
    CalculatePositions(size);
    contentSize_ = size;
    // Set before the window is told, so a ContentSizeChanged handler that validates the positions
    // does not start another layout.
    positionsValid_ = true;
    if (window_) {
        window_->ContentSizeChanged(size);
        window_->InvalidateRect({0, 0, 1 << 20, 1 << 20});
    }
    return size;
}

void TTBView::SetWrapOffset(int v) {
    setLayoutInput(wrapOffset_, v);
}

void TTBView::SetChevronOffset(int v) {
    setLayoutInput(chevronOffset_, v);
}

void TTBView::SetChevronSize(int v) {
    setLayoutInput(chevronSize_, v);
}

void TTBView::SetChevronParentView(TTBView* toolbarView) {
    if (chevronParentView_ == toolbarView) return;
    chevronParentView_ = toolbarView;
    InvalidatePositions();
}

void TTBView::SetMaxHeight(int v) {
    setLayoutInput(maxHeight_, v);
}

void TTBView::setLayoutInput(int& field, int value) {
    // An unchanged value keeps the current layout, so a window may set its inputs repeatedly at no
    // cost.
    if (field == value) return;
    field = value;
    InvalidatePositions();
}

void TTBView::BeginUpdate() {
    ++updateCount_;
}

void TTBView::EndUpdate() {
    // Only the outermost EndUpdate lays out, and only if something went stale meanwhile; a surplus
    // call leaves the count at zero.
    if (updateCount_ > 0 && --updateCount_ == 0) ValidatePositions();
}

namespace {

// Working state of one viewer during a layout. Until the vertical turn, r holds the position along
// the line in left/right and across it in top/bottom. The viewers are written only at the end, so
// old and new values can be compared.
struct Slot {
    TTBItemViewer* v = nullptr;
    bool show = false;
    bool clipped = false;
    bool offEdge = false;
    bool lineSep = false;
    int w = 0;
    int h = 0;
    TBRect r;
};

// Separators never lead, never double and (with `trailing`) never end the shown items.
void hideStraySeparators(std::vector<Slot>& s, bool trailing) {
    bool previousWasSeparator = true; // the start counts as a separator
    for (Slot& slot : s) {
        if (!slot.show) continue;
        const bool sep = isSep(slot.v);
        if (sep && previousWasSeparator)
            slot.show = false;
        else
            previousWasSeparator = sep;
    }
    if (!trailing) return;
    // With S for a separator, S A S S B S has become A S B S by now; walking backwards removes the
    // last S and stops at B.
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (!it->show) continue;
        if (!isSep(it->v)) break;
        it->show = false;
    }
}

} // namespace

// Besides the viewers, this updates the scroll offset, the arrow flags, the chevron's enabled
// state and the bounds of controls. Storing the size and marking the positions valid is left to
// the caller.
bool TTBView::CalculatePositions(TBSize& size) {
    const bool vertical = orientation_ == voVertical;
    const TBRect mg = Margins(orientation_);
    TTBCustomItem* chevron = ChevronItem();
    const void* windowId = window_;

    // Sized once and never grown, since chevronSlot, the lines and lineSeparators keep pointers
    // into it.
    std::vector<Slot> s(viewers_.size());
    Slot* chevronSlot = nullptr;
    for (size_t i = 0; i < viewers_.size(); ++i) {
        Slot& slot = s[i];
        slot.v = viewers_[i].get();
        TTBCustomItem& item = slot.v->Item();
        if (&item == chevron) {
            // Left unshown for now, so the chevron counts neither in the total width nor in the
            // wrapping; it is placed after the other items.
            chevronSlot = &slot;
            continue;
        }
        if (!item.Visible() || (item.ItemStyle() & isEmbeddedGroup)) continue;
        if (chevronParentView_) {
            // What the toolbar hid, and its separators; its controls stay on the toolbar.
            if (asControlItem(slot.v)) continue;
            const TTBItemViewer* there = chevronParentView_->Find(&item);
            // Clipped comes from the toolbar's last layout, so the toolbar must be laid out before
            // its chevron popup. Separators all pass here, and the stray ones are dropped below.
            slot.show = isSep(slot.v) || (there && there->Clipped);
            continue;
        }
        if (TTBControlItem* ci = asControlItem(slot.v)) {
            TTBControl* c = ci->Control();
            slot.show = c && c->ControlVisible() && c->ControlParentWindow() == windowId;
            continue;
        }
        slot.show = true;
    }
    hideStraySeparators(s, true);

    // Measure.
    int common = 0;
    for (Slot& slot : s) {
        if (!slot.show) continue;
        if (TTBControlItem* ci = asControlItem(slot.v)) {
            const TBSize cs = ci->Control()->ControlSize();
            slot.w = cs.cx;
            slot.h = cs.cy;
        } else {
            slot.v->Measure(slot.w, slot.h);
        }
        if (slot.v->WantsCommonWidth()) common = std::max(common, slot.w);
    }
    // Needs a second pass, as the widest is known only after all are measured: widths 40 and 55
    // both become 55. Items clipped later still count towards it.
    for (Slot& slot : s)
        if (slot.show && slot.v->WantsCommonWidth()) slot.w = common;

    const auto along = [&](const Slot& slot) { return vertical ? slot.h : slot.w; };
    const auto across = [&](const Slot& slot) { return vertical ? slot.w : slot.h; };

    // Chevron: hide the lowest-priority items until the rest fit before it.
    bool chevronShown = false;
    bool chevronEnabled = false;
    if (chevronSlot && chevronOffset_ > 0) {
        const auto total = [&] {
            int t = 0;
            for (const Slot& slot : s)
                if (slot.show) t += along(slot);
            return t;
        };
        if (total() > chevronOffset_) {
            // Room for the chevron is taken off only once it is needed. With offset 200 and size
            // 12, items totalling 200 all stay, but at 205 they must shrink to 188.
            const int available = chevronOffset_ - chevronSize_;
            const auto slotOf = [&](TTBItemViewer* v) -> Slot* {
                for (Slot& slot : s)
                    if (slot.v == v) return &slot;
                return nullptr;
            };
            while (total() > available) {
                int nonSeparators = 0;
                Slot* last = nullptr;
                for (Slot& slot : s)
                    if (slot.show) {
                        last = &slot;
                        if (!isSep(slot.v)) ++nonSeparators;
                    }
                // The last remaining item is never hidden, even if it is wider than the space
                // available.
                if (nonSeparators < 2) break;
                if (isSep(last->v)) {
                    last->show = false;
                    continue;
                }
                Slot* victim = nullptr;
                if (usePriorityList_) {
                    // The list runs from highest to lowest priority, so the search starts at its
                    // end.
                    for (auto it = priority_.rbegin(); it != priority_.rend() && !victim; ++it)
                        if (Slot* c = slotOf(*it); c && c->show && !isSep(c->v)) victim = c;
                } else {
                    victim = last;
                }
                if (!victim) break;
                victim->show = false;
                victim->clipped = true;
                // Controls are left out of the chevron's popup, so clipping nothing but controls
                // shows a disabled chevron.
                if (!asControlItem(victim->v)) chevronEnabled = true;
                hideStraySeparators(s, false);
            }
            // The loop stops as soon as the rest fits, which can leave a separator at the end.
            hideStraySeparators(s, true);
            chevronShown = true;
        }
    }

    // Place along the orientation, wrapping into lines.
    const int alongStart = vertical ? mg.top : mg.left;
    const int acrossStart = vertical ? mg.left : mg.top;
    const int alongEndMargin = vertical ? mg.bottom : mg.right;
    // Kept at 1 or more, because 0 means no wrapping and a very small offset must still wrap.
    const int wrap = wrapOffset_ > 0 ? std::max(1, wrapOffset_ - alongEndMargin) : 0;
    struct Line {
        std::vector<Slot*> items;
        int across = 0;
        int thickness = 0;
    };
    std::vector<Line> lines(1);
    lines.back().across = acrossStart;
    int pos = alongStart;
    int maxAlong = alongStart;
    bool brokeInGroup = false;
    bool anyBreak = false;
    std::vector<Slot*> lineSeparators;
    const auto newLine = [&](int extra) {
        const Line& cur = lines.back();
        Line next;
        // Computed before push_back, which may move the lines and leave cur dangling.
        next.across = cur.across + cur.thickness + extra;
        lines.push_back(next);
        pos = alongStart;
        anyBreak = true;
    };
    const bool popup = IsPopup() && !chevron && !chevronParentView_;
    for (size_t i = 0; i < s.size(); ++i) {
        Slot& slot = s[i];
        if (!slot.show) continue;
        const bool lineStart = lines.back().items.empty();
        if (popup) {
            // Menus have one column: every item is a line of its own.
            if (!lineStart) newLine(0);
        } else if (isSep(slot.v) && !lineStart && wrap > 0) {
            // Looks ahead over the whole group after the separator. With wrap 100, pos 60, a
            // separator of 6 and two items of 20, need is 106, so the separator becomes a line of
            // its own and the group starts below it.
            int need = pos + along(slot);
            for (size_t j = i + 1; j < s.size(); ++j) {
                if (!s[j].show) continue;
                if (isSep(s[j].v)) break;
                need += along(s[j]);
            }
            // A group that had to wrap also ends in a line separator, even if the next group would
            // fit beside its last line.
            if (brokeInGroup || need > wrap) {
                slot.lineSep = true;
                lineSeparators.push_back(&slot);
                const Line& cur = lines.back();
                const int sepAcross = cur.across + cur.thickness;
                // The length stays open until maxAlong is final; newLine then starts the next line
                // right below this band.
                slot.r = {0, sepAcross, 0, sepAcross + kLineSeparatorThickness};
                newLine(kLineSeparatorThickness);
                brokeInGroup = false;
                continue;
            }
        } else if (wrap > 0 && !lineStart && pos + along(slot) > wrap) {
            // The first item of a line never gets here, so one wider than the limit is placed
            // anyway instead of breaking forever.
            newLine(0);
            brokeInGroup = true;
        }
        slot.r = {pos, 0, pos + along(slot), 0};
        lines.back().items.push_back(&slot);
        lines.back().thickness = std::max(lines.back().thickness, across(slot));
        pos += along(slot);
        maxAlong = std::max(maxAlong, pos);
    }

    // Popups stretch their menu lines to the widest one.
    if (popup) {
        int widest = 0;
        for (const Line& line : lines)
            for (Slot* slot : line.items)
                widest = std::max(widest, slot->w);
        for (const Line& line : lines)
            for (Slot* slot : line.items)
                if (!slot->v->IsToolbarSize()) slot->r.right = slot->r.left + widest;
        maxAlong = std::max(maxAlong, alongStart + widest);
    }
    // A wrapped toolbar fills its full wrap width: with offset 200 and end margin 4, wrap is 196
    // and the final width 200.
    if (LaysOutAsToolbar() && anyBreak && wrap > 0) maxAlong = std::max(maxAlong, wrap);

    // Across: toolbars centre each item in its line and stretch separators; menus stack lines.
    int maxAcross = acrossStart;
    for (const Line& line : lines) {
        for (Slot* slot : line.items) {
            const int thick = across(*slot);
            if (isSep(slot->v) && !popup) {
                slot->r.top = line.across;
                slot->r.bottom = line.across + line.thickness;
            } else {
                // An item 20 thick in a line of 24 starts 2 further in.
                const int offset = popup ? 0 : (line.thickness - thick) / 2;
                slot->r.top = line.across + offset;
                slot->r.bottom = slot->r.top + thick;
            }
        }
        maxAcross = std::max(maxAcross, line.across + line.thickness);
    }
    for (Slot* sep : lineSeparators) {
        sep->r.left = 0;
        sep->r.right = maxAlong + alongEndMargin;
        maxAcross = std::max(maxAcross, sep->r.bottom);
    }

    // Chevron item: after the items, across the full thickness.
    if (chevronSlot) {
        chevronSlot->show = chevronShown;
        if (chevronShown) {
            // Normally flush with the chevron offset, but pushed further when the one item that
            // must stay reaches past that point.
            const int at = std::max(chevronOffset_ - chevronSize_, maxAlong);
            chevronSlot->r = {at, acrossStart, at + chevronSize_,
                              std::max(maxAcross, acrossStart + 1)};
            maxAlong = std::max(maxAlong, at + chevronSize_);
            chevron->SetEnabled(chevronEnabled);
        }
    }

    // From (along, across) to (x, y); vertical views put their first column at the right.
    const int totalAcross = maxAcross + (vertical ? mg.right : mg.bottom);
    for (Slot& slot : s) {
        if (!slot.show || !vertical) continue;
        const TBRect r = slot.r; // along in left/right, across in top/bottom
        // With a total of 60, a first column across 0 to 24 lands at x 36 to 60 and the next one
        // to its left; the position along the line becomes y.
        slot.r = {totalAcross - r.bottom, r.left, totalAcross - r.top, r.right};
    }

    int width = vertical ? totalAcross : maxAlong + alongEndMargin;
    int height = vertical ? maxAlong + alongEndMargin : totalAcross;

    // Popups taller than their maximum scroll behind arrow bands.
    showUpArrow_ = showDownArrow_ = false;
    if (popup && maxHeight_ > 0 && height > maxHeight_) {
        const int maxOffset = height - maxHeight_;
        // The offset survives from the last layout, while the items or the maximum height may have
        // changed since.
        scrollOffset_ = std::clamp(scrollOffset_, 0, maxOffset);
        showUpArrow_ = scrollOffset_ > 0;
        showDownArrow_ = scrollOffset_ < maxOffset;
        for (Slot& slot : s) {
            if (!slot.show) continue;
            slot.r = slot.r.Offset(0, -scrollOffset_);
            // An item only partly under an arrow band is hidden too. It keeps its rectangle
            // through offEdge, while other hidden items get an empty one.
            if ((showUpArrow_ && slot.r.top < kScrollArrowBand) ||
                (showDownArrow_ && slot.r.bottom > maxHeight_ - kScrollArrowBand)) {
                slot.show = false;
                slot.offEdge = true;
            }
        }
        height = maxHeight_;
    } else {
        scrollOffset_ = 0;
    }

    bool anyShown = false;
    for (const Slot& slot : s)
        anyShown = anyShown || slot.show || slot.offEdge;
    // An empty view still gets a nonzero size; items scrolled off count as content.
    if (!anyShown) {
        width = 23;
        height = 22;
    }

    // Controls follow their items; hidden ones go to the corner. Only this window's own: a
    // chevron popup mirrors a toolbar whose controls stay where the toolbar put them.
    for (Slot& slot : s) {
        TTBControlItem* ci = asControlItem(slot.v);
        if (!ci || !ci->Control() || ci->Control()->ControlParentWindow() != windowId) continue;
        if (slot.show)
            ci->Control()->SetControlBounds(slot.r);
        else {
            // Parked just outside the bottom right corner, which is why this runs after the final
            // width and height are known.
            const TBSize cs = ci->Control()->ControlSize();
            ci->Control()->SetControlBounds({width, height, width + cs.cx, height + cs.cy});
        }
    }

    bool changed = false;
    for (Slot& slot : s) {
        TTBItemViewer* v = slot.v;
        // Must compare before the assignments below overwrite the previous layout.
        if (v->BoundsRect != slot.r || v->Show != slot.show || v->IsLineSeparator != slot.lineSep)
            changed = true;
        v->BoundsRect = slot.show || slot.offEdge ? slot.r : TBRect{};
        v->Show = slot.show;
        v->Clipped = slot.clipped;
        v->OffEdge = slot.offEdge;
        v->IsLineSeparator = slot.lineSep;
    }
    size = {width, height};
    return changed;
}

} // namespace quorvel
