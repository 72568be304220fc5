// The view's selection: which viewer is selected by mouse or keys, accelerators, opening and
// closing submenus, the drop-down mode, scrolling and the view's timers.

#include "toolbars/tb_view.h"

#include "toolbars/tb_access.h"
#include "toolbars/tb_edit_item.h"
#include "toolbars/tb_view_helpers.h"

#include <algorithm>

namespace quorvel {

using namespace tb_view_detail;

// The flag is read at the top of the parent chain, so a popup answers for the toolbar it hangs
// from.
bool TTBView::InMenuLoop() const {
    const TTBView* v = this;
    while (v->parentView_)
        v = v->parentView_;
    return v->inMenuLoop_;
}

void TTBView::Invalidate(TTBItemViewer* viewer) {
    if (!viewer || !window_ || !viewer->Show) return;
    viewer->NeedOffscreenPaint = true;
    window_->InvalidateRect(viewer->BoundsRect);
}

void TTBView::SetCapture(bool capture) {
    capture_ = capture;
}

void TTBView::CollectControls(std::vector<TTBControl*>& list) {
    ValidatePositions();
    for (auto& v : viewers_)
        if (TTBControlItem* ci = asControlItem(v.get()); ci && v->Show && ci->Control())
            list.push_back(ci->Control());
}

// Moves the selection and settles what that means for open submenus. In a menu loop, keys and
// toolbars act at once, while the mouse in a popup goes through vtOpen and vtClose, so that
// crossing other items on the way to a submenu does not close it immediately.
void TTBView::Select(TTBItemViewer* viewer, bool byMouse) {
    // 1. A selection in a child popup keeps the parent's open item selected.
    if (viewer && parentView_ && parentView_->selected_ != parentView_->openViewer_ &&
        parentView_->openViewer_) {
        // Example: the mouse crossed item B on its way from A to A's popup. The parent selects A
        // again and its timers are stopped, so that B's pending vtOpen cannot replace the popup
        // the mouse has reached.
        parentView_->Select(parentView_->openViewer_, false);
        parentView_->StopTimers();
    }
    const bool inLoop = InMenuLoop();
    // 2.
    if (inLoop) {
        if (IsToolbar() || !byMouse) {
            if (window_ && timerRunning_[vtClose]) {
                window_->StopTimer(vtClose);
                timerRunning_[vtClose] = false;
            }
            if (viewer != openViewer_) CloseSubmenus();
        } else if (openView_ && !timerRunning_[vtClose] && window_) {
            window_->StartTimer(vtClose, window_->MenuShowDelay());
            timerRunning_[vtClose] = true;
        }
    }
    // 3., 4.
    TTBItemViewer* old = selected_;
    // Moving to another viewer ends the press, so MouseUp no longer finds the button held.
    if (capture_ && old != viewer) capture_ = false;
    bool over = false;
    (void)over;
    // 5.
    if (old == viewer) {
        selectedByMouse_ = byMouse;
        return;
    }
    // The old viewer hears of its loss while selected_ still points to it, the new one of its gain
    // after selected_ has changed.
    if (old) old->LostSelection();
    selected_ = viewer;
    selectedByMouse_ = byMouse;
    mouseOverSelected_ = byMouse && viewer;
    if (old && (old->Item().ItemStyle() & isRedrawOnSelChange)) Invalidate(old);
    if (viewer && (viewer->Item().ItemStyle() & isRedrawOnSelChange)) Invalidate(viewer);
    if (viewer) viewer->GotSelection();
    if (TTBAccEvents* e = AccEvents(); e && viewer) e->ViewerFocused(*viewer);
    // 6.
    if (!inLoop || !viewer) return;
    if (IsPopup()) {
        // The opening delay counts from the last item entered: a new selection cancels a running
        // vtOpen, and only a submenu item under the mouse starts it again.
        if (window_ && timerRunning_[vtOpen]) {
            window_->StopTimer(vtOpen);
            timerRunning_[vtOpen] = false;
        }
        if (byMouse && (viewer->Item().ItemStyle() & isSubmenu) && window_) {
            window_->StartTimer(vtOpen, window_->MenuShowDelay());
            timerRunning_[vtOpen] = true;
        }
    } else if (dropDownMode_) {
        // In drop-down mode, moving along the toolbar opens the next menu directly. isNoAutoOpen
        // holds this back for keys only.
        if (!byMouse && (viewer->Item().ItemStyle() & isNoAutoOpen)) return;
        OpenSubmenu(!byMouse);
    }
}

// Follows the pointer, given in screen coordinates. allowNewSelection matters for a view without a
// selection: when it is false, passing over the items selects nothing, whereas an existing
// selection still moves with the pointer.
void TTBView::UpdateSelection(TBPoint screen, bool allowNewSelection) {
    ValidatePositions();
    if (capture_) {
        // While a button is held the selection stays; only the mouse-over flag follows.
        if (selected_ && window_) {
            const TBPoint p = window_->ScreenToClient(screen);
            const bool over = window_->IsWindowAt(screen) && selected_->BoundsRect.Contains(p) &&
                              selected_->OnButtonPart(p.x - selected_->BoundsRect.left,
                                                      p.y - selected_->BoundsRect.top);
            if (over != mouseOverSelected_) {
                mouseOverSelected_ = over;
                if (selected_->Item().ItemStyle() & isRedrawOnMouseOverChange)
                    Invalidate(selected_);
            }
        }
        return;
    }
    TTBItemViewer* target = selected_;
    bool over = false;
    if (window_ && window_->IsWindowAt(screen)) {
        const TBPoint p = window_->ScreenToClient(screen);
        if (IsPopup()) target = nullptr;
        if (allowNewSelection || selected_) target = ViewerFromPoint(p);
        over = target != nullptr;
        const bool upBand = showUpArrow_ && p.y < kScrollArrowBand;
        const bool downBand = showDownArrow_ && p.y >= contentSize_.cy - kScrollArrowBand;
        for (const auto& [timer, on] : {std::pair{vtScrollUp, upBand}, {vtScrollDown, downBand}}) {
            if (on && !timerRunning_[timer]) window_->StartTimer(timer, 100);
            if (!on && timerRunning_[timer]) window_->StopTimer(timer);
            timerRunning_[timer] = on;
        }
    } else {
        // Off the window, a toolbar keeps its selection. A popup drops it, unless it has a child
        // popup open and the selected item is a submenu item, because the pointer may then be in
        // that child.
        if (IsPopup() && !(openView_ && selected_ && (selected_->Item().ItemStyle() & isSubmenu)))
            target = nullptr;
        for (TTBViewTimer t : {vtScrollUp, vtScrollDown})
            if (timerRunning_[t] && window_) {
                window_->StopTimer(t);
                timerRunning_[t] = false;
            }
    }
    Select(target, true);
    // Select runs handlers that may have selected something else, so the flag is set only if the
    // target really became selected_.
    mouseOverSelected_ = over && target == selected_;
}

// Items scrolled off the edge count too, since ScrollSelectedIntoView can bring them back.
// Disabled items are not left out here.
bool TTBView::selectableForKeys(const TTBItemViewer* v) const {
    return (v->Show || v->OffEdge) && v->Item().Visible() && (v->Item().ItemStyle() & isSelectable);
}

TTBItemViewer* TTBView::FirstSelectable() {
    return NextSelectable(nullptr, true);
}

// Walks the viewers in a circle from current. Without one, the first step lands on the first item
// going forward and on the last going backward: with 4 viewers, (3 + 1) % 4 = 0 and (0 + 3) % 4 =
// 3. If current is the only selectable viewer, it is returned itself.
TTBItemViewer* TTBView::NextSelectable(TTBItemViewer* current, bool forward) {
    ValidatePositions();
    const int n = ViewerCount();
    if (n == 0) return nullptr;
    const int start = current ? IndexOf(current) : (forward ? n - 1 : 0);
    if (start < 0) return nullptr;
    int i = start;
    for (int step = 0; step < n; ++step) {
        i = (i + (forward ? 1 : n - 1)) % n;
        if (selectableForKeys(viewers_[i].get())) return viewers_[i].get();
        if (i == start) break;
    }
    return nullptr;
}

// Looks for the character in four passes, and the first match wins: marked accelerators of enabled
// items, marked ones of disabled items, then first letters of unmarked captions, again enabled
// before disabled. The search starts after current, so pressing the same key repeatedly goes round
// the matches.
TTBItemViewer* TTBView::NextSelectableWithAccel(TTBItemViewer* current, char ch, bool& unique) {
    ValidatePositions();
    unique = false;
    const int n = ViewerCount();
    if (n == 0) return nullptr;
    const char wanted = LowerChar(ch);
    const int start = current ? IndexOf(current) : n - 1;
    const auto search = [&](int from, int pass) -> TTBItemViewer* {
        for (int step = 1; step <= n; ++step) {
            TTBItemViewer* v = viewers_[(from + step) % n].get();
            if (!selectableForKeys(v) || !v->CaptionShown()) continue;
            const bool enabledPass = pass % 2 == 0;
            if (v->Item().Enabled() != enabledPass) continue;
            const std::string caption = v->CaptionText();
            const char accel = AccelCharOf(caption);
            if (pass < 2) {
                if (accel && LowerChar(accel) == wanted) return v;
            } else if (!accel && ch != ' ') {
                const std::string plain = RemoveAccelMarks(caption);
                if (!plain.empty() && LowerChar(plain[0]) == wanted) return v;
            }
        }
        return nullptr;
    };
    for (int pass = 0; pass < 4; ++pass) {
        TTBItemViewer* found = search(start < 0 ? n - 1 : start, pass);
        if (!found) continue;
        // Unique when searching again from it comes back to it; disabled matches count as unique.
        unique = pass % 2 == 1 || search(IndexOf(found), pass) == found;
        return found;
    }
    return nullptr;
}

bool TTBView::SelectByAccel(char ch) {
    bool unique = false;
    TTBItemViewer* v = NextSelectableWithAccel(selected_, ch, unique);
    if (!v) return false;
    Select(v, false);
    ScrollSelectedIntoView();
    // An ambiguous character only moves the selection, leaving the choice to a further key. A
    // unique one acts at once.
    if (unique) {
        if (v->Item().Enabled())
            ExecuteSelected(true);
        else
            EndModal();
    }
    return true;
}

// An enabled plain submenu opens, while an enabled combo goes to its own Execute. With no
// selection, or a disabled item, cancel is recorded as the outcome.
void TTBView::ExecuteSelected(bool givePriority) {
    TTBItemViewer* v = selected_;
    if (v && v->Item().Enabled() && !(v->Item().ItemStyle() & isCombo) &&
        (v->Item().ItemStyle() & isSubmenu)) {
        OpenSubmenu(true);
        return;
    }
    if (v && v->Item().Enabled() && (v->Item().ItemStyle() & isSelectable)) {
        v->Execute(givePriority);
        return;
    }
    EndModal();
}

// Opens the popup of the selected item and returns true also when it was open already. Waiting
// vtOpen and vtClose timers are dropped first, as they would act on a state this call settles.
bool TTBView::OpenSubmenu(bool selectFirst) {
    if (window_)
        for (TTBViewTimer t : {vtOpen, vtClose})
            if (timerRunning_[t]) {
                window_->StopTimer(t);
                timerRunning_[t] = false;
            }
    if (selected_ && selected_ == openViewer_) return true;
    CloseSubmenus();
    if (!selected_ || !window_) return false;
    TTBCustomItem& item = selected_->Item();
    if (!item.Enabled() || !(item.ItemStyle() & isSubmenu)) return false;
    TTBItemViewer* viewer = selected_;
    TTBView* child = window_->OpenChildPopup(*this, *viewer, selectFirst);
    if (!child) return false;
    // Opening may have run handlers that changed the tree; record only what still stands.
    if (IndexOf(viewer) < 0) {
        window_->FreeChildPopup(*this, *child);
        return false;
    }
    openViewer_ = viewer;
    openView_ = child;
    if (IsToolbar()) {
        dropDownMode_ = true;
        Invalidate(viewer);
    }
    return true;
}

// Both members are cleared before the popup is freed, so a ChildPopupGone arriving in between
// finds no match and returns. The viewer may vanish during the call too, hence the lookup before
// repainting.
void TTBView::freeOpenPopup() {
    TTBView* child = openView_;
    TTBItemViewer* viewer = openViewer_;
    openView_ = nullptr;
    openViewer_ = nullptr;
    if (child && window_) window_->FreeChildPopup(*this, *child);
    if (viewer && IndexOf(viewer) >= 0) Invalidate(viewer);
}

void TTBView::CloseSubmenus() {
    if (!openView_) return;
    freeOpenPopup();
}

void TTBView::CancelChildPopups() {
    CloseSubmenus();
    SetDropDownMode(false);
}

void TTBView::ChildPopupGone(TTBView& child) {
    if (openView_ != &child) return;
    openView_ = nullptr;
    if (openViewer_) Invalidate(openViewer_);
    openViewer_ = nullptr;
}

void TTBView::SetDropDownMode(bool on) {
    if (dropDownMode_ == on) return;
    dropDownMode_ = on;
    if (selected_) Invalidate(selected_);
}

// Moves the viewer to the front of the priority list and lays out again only if it was clipped or
// the layout was stale. In the parent view, the item that opened this popup is then promoted as
// well, and so on up the chain.
void TTBView::PromoteViewer(TTBItemViewer* viewer) {
    if (!viewer) return;
    if (usePriorityList_) {
        auto it = std::find(priority_.begin(), priority_.end(), viewer);
        if (it != priority_.end()) {
            priority_.erase(it);
            priority_.insert(priority_.begin(), viewer);
            if (!positionsValid_ || viewer->Clipped) UpdatePositions();
        }
    }
    // A chevron's popup shows the toolbar's own hidden items: the toolbar gives the item
    // priority, so that it shows there after the next layout.
    if (chevronParentView_)
        chevronParentView_->PromoteViewer(chevronParentView_->Find(&viewer->Item()));
    if (parentView_ && parentView_->openViewer_)
        parentView_->PromoteViewer(parentView_->openViewer_);
}

// Example for down, with maxHeight_ 200 and a band of, say, 10: the limit is 190, so an item with
// bottom 204 raises scrollOffset_ by 14. Upward, an item with top -6 lowers it by 16. Separators
// are not taken as targets.
void TTBView::scrollBy(bool down) {
    // Move so that the nearest scrolled-away item beyond the band shows whole.
    ValidatePositions();
    if (down ? !showDownArrow_ : !showUpArrow_) return;
    TTBItemViewer* next = nullptr;
    for (auto& v : viewers_) {
        if (!v->OffEdge || isSep(v.get())) continue;
        const TBRect& r = v->BoundsRect;
        if (down && r.bottom > maxHeight_ - kScrollArrowBand) {
            if (!next || r.top < next->BoundsRect.top) next = v.get();
        } else if (!down && r.top < kScrollArrowBand) {
            if (!next || r.top > next->BoundsRect.top) next = v.get();
        }
    }
    if (!next) return;
    const TBRect r = next->BoundsRect;
    if (down)
        scrollOffset_ += r.bottom - (maxHeight_ - kScrollArrowBand);
    else
        scrollOffset_ -= kScrollArrowBand - r.top;
    UpdatePositions();
    // The arrow band itself may have gone: the first step down opens the top band too.
    if (down && next->OffEdge) scrollBy(true);
}

void TTBView::ScrollSelectedIntoView() {
    ValidatePositions();
    if (!selected_ || !selected_->OffEdge) return;
    const TBRect r = selected_->BoundsRect;
    if (r.top < kScrollArrowBand)
        scrollOffset_ -= kScrollArrowBand - r.top;
    else
        scrollOffset_ += r.bottom - (maxHeight_ - kScrollArrowBand);
    UpdatePositions();
    // Scrolling can add or remove an arrow band and so shift the limits. The correction is
    // repeated, but at most four times, so that an item too tall to fit cannot keep this running.
    for (int guard = 0; guard < 4 && selected_->OffEdge; ++guard) {
        const TBRect q = selected_->BoundsRect;
        scrollOffset_ += q.top < kScrollArrowBand ? q.top - kScrollArrowBand
                                                  : q.bottom - (maxHeight_ - kScrollArrowBand);
        UpdatePositions();
    }
}

void TTBView::SelectNextItem(bool forward) {
    if (TTBItemViewer* v = NextSelectable(selected_, forward)) {
        Select(v, false);
        ScrollSelectedIntoView();
    }
}

// vtOpen and vtClose act once and stop, while the scroll timers go on until their arrow is gone.
void TTBView::TimerFired(TTBViewTimer timer) {
    switch (timer) {
    case vtOpen:
        if (window_) window_->StopTimer(vtOpen);
        timerRunning_[vtOpen] = false;
        CloseSubmenus();
        OpenSubmenu(false);
        break;
    case vtClose:
        if (window_) window_->StopTimer(vtClose);
        timerRunning_[vtClose] = false;
        // If the opener is selected again by now, its popup stays.
        if (selected_ != openViewer_) CloseSubmenus();
        break;
    case vtScrollUp:
    case vtScrollDown: {
        const bool down = timer == vtScrollDown;
        if (down ? showDownArrow_ : showUpArrow_) {
            scrollBy(down);
        } else {
            if (window_) window_->StopTimer(timer);
            timerRunning_[timer] = false;
        }
        break;
    }
    }
}

void TTBView::StopTimers() {
    for (int t = 0; t < 4; ++t)
        if (timerRunning_[t]) {
            if (window_) window_->StopTimer(static_cast<TTBViewTimer>(t));
            timerRunning_[t] = false;
        }
}

} // namespace quorvel
