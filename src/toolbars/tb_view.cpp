// The view: its viewers, built from the items and rebuilt when they change, its place among the
// views (root, parent, child popups) and the item notifications it follows.

#include "toolbars/tb_view.h"

#include "toolbars/tb_access.h"
#include "toolbars/tb_edit_item.h"
#include "toolbars/tb_view_helpers.h"

#include <algorithm>
#include <iterator>

namespace quorvel {

using namespace tb_view_detail;

TTBView::TTBView(TTBView* parentView, TTBCustomItem* parentItem, TTBViewWindow* window,
                 TTBViewKind kind, bool usePriorityList)
    : parentView_(parentView), window_(window), kind_(kind), usePriorityList_(usePriorityList) {
    // Has to precede RebuildViewers, which reads its items from currentParentItem_.
    setParentItems(parentItem);
    RebuildViewers();
    for (auto& v : viewers_)
        v->Item().UpdateFromAction();
}

// Submenus close while this view is still whole. priority_ holds bare pointers into viewers_, so
// it is emptied first. Accessibility hears of the loss last, and focus is then reported on the
// parent's selected viewer, if it has one.
TTBView::~TTBView() {
    destroying_ = true;
    CloseSubmenus();
    StopTimers();
    if (parentView_ && parentView_->IsToolbar()) parentView_->SetNoAnimation(true);
    setParentItems(nullptr);
    priority_.clear();
    viewers_.clear();
    if (TTBAccEvents* e = AccEvents()) {
        e->ViewGone(*this);
        if (parentView_ && parentView_->selected_) e->ViewerFocused(*parentView_->selected_);
    }
}

// Moves the listener registrations from the old items to the new ones. parentItem_ is the item the
// view was given, currentParentItem_ the one whose children it shows. Calling it again with the
// same item looks the source up afresh, which is how ItemNotification follows a changed link.
void TTBView::setParentItems(TTBCustomItem* parentItem) {
    if (parentItem_) parentItem_->RemoveListener(this);
    if (currentParentItem_) currentParentItem_->RemoveListener(this);
    parentItem_ = parentItem;
    currentParentItem_ = SubitemsSource(parentItem);
    if (parentItem_) parentItem_->AddListener(this);
    if (currentParentItem_) currentParentItem_->AddListener(this);
}

TTBView* TTBView::RootView() {
    TTBView* v = this;
    while (v->parentView_)
        v = v->parentView_;
    return v;
}

void TTBView::SetOrientation(TTBViewOrientation o) {
    if (orientation_ == o) return;
    orientation_ = o;
    // Items whose viewer depends on the orientation (the edit item) get a new one.
    bool replace = false;
    for (auto& v : viewers_)
        replace = replace || v->Item().ViewerNeedsReplacing(*v);
    // A rebuild also drops the selection and closes submenus, so it is done only when some viewer
    // must change. It invalidates the positions itself.
    if (replace)
        RebuildViewers();
    else
        InvalidatePositions();
}

TTBItemViewer* TTBView::Viewers(int index) const {
    if (index < 0 || index >= ViewerCount()) throw ETBItemError(kItemIndexOutOfRange);
    return viewers_[index].get();
}

int TTBView::IndexOf(const TTBItemViewer* viewer) const {
    for (int i = 0; i < ViewerCount(); ++i)
        if (viewers_[i].get() == viewer) return i;
    return -1;
}

TTBItemViewer* TTBView::Find(const TTBCustomItem* item) const {
    for (auto& v : viewers_)
        if (&v->Item() == item) return v.get();
    return nullptr;
}

TTBItemViewer* TTBView::ViewerFromPoint(TBPoint client) {
    ValidatePositions();
    for (auto& v : viewers_)
        if (v->Show && v->BoundsRect.Contains(client)) return v.get();
    return nullptr;
}

// The order of priority_ decides when that list is in use, otherwise the order of the viewers.
// Returns null when only hidden viewers and separators are left.
TTBItemViewer* TTBView::HighestPriorityViewer() {
    ValidatePositions();
    const auto pick = [](TTBItemViewer* v) { return v->Show && !isSep(v); };
    if (usePriorityList_) {
        for (TTBItemViewer* v : priority_)
            if (pick(v)) return v;
        return nullptr;
    }
    for (auto& v : viewers_)
        if (pick(v.get())) return v.get();
    return nullptr;
}

void TTBView::SetUsePriorityList(bool use) {
    if (use == usePriorityList_) return;
    usePriorityList_ = use;
    RebuildViewers();
}

// Appends the item's viewer and then, for an embedded group, those of its children one level
// deeper. A group's descendants are therefore the unbroken run of deeper levels behind it, which
// the ickDeleting case relies on.
void TTBView::addViewers(TTBCustomItem* item, int level,
                         std::vector<std::unique_ptr<TTBItemViewer>>& out) {
    out.push_back(item->CreateViewer(*this, level));
    // An item at level 10 still gets a viewer but is not expanded, which ends the recursion when
    // groups link in a circle.
    if ((item->ItemStyle() & isEmbeddedGroup) && level < 10) {
        TTBCustomItem* source = SubitemsSource(item);
        for (int i = 0; i < source->Count(); ++i)
            addViewers(source->Items(i), level + 1, out);
    }
}

void TTBView::RebuildViewers() {
    // Submenus and the selection are let go while the viewers they refer to still exist.
    CloseSubmenus();
    Select(nullptr, false);
    InvalidatePositions();
    priority_.clear();
    viewers_.clear();
    if (currentParentItem_)
        for (int i = 0; i < currentParentItem_->Count(); ++i)
            addViewers(currentParentItem_->Items(i), 0, viewers_);
    // The chevron's viewer goes last; the ickInserted case looks for it there.
    if (TTBCustomItem* chevron = ChevronItem()) viewers_.push_back(chevron->CreateViewer(*this, 0));
    if (usePriorityList_)
        for (auto& v : viewers_)
            if (&v->Item() != ChevronItem() && v->GroupLevel() == 0) priority_.push_back(v.get());
    layoutIfIdle();
}

// Must run before the viewer is destroyed, since openViewer_, selected_ and priority_ hold bare
// pointers to it.
void TTBView::dropViewerReferences(TTBItemViewer* viewer) {
    if (openViewer_ == viewer) CloseSubmenus();
    if (selected_ == viewer) {
        selected_ = nullptr;
        capture_ = false;
    }
    std::erase(priority_, viewer);
}

void TTBView::removeViewer(int index) {
    dropViewerReferences(viewers_[index].get());
    viewers_.erase(viewers_.begin() + index);
}

// Turns item changes into viewer changes. In the switch, the cases that break end in layoutIfIdle;
// those that return have either rebuilt, which lays out itself, or left the positions alone.
void TTBView::ItemNotification(TTBCustomItem& notifier, TTBCustomItem* concerned, bool relayed,
                               TTBItemChangeKind kind, int index, TTBCustomItem* item) {
    if (&notifier == parentItem_ && parentItem_ != currentParentItem_) {
        // From the parent item itself only the link matters.
        if (kind == ickSubitemsChanged) {
            setParentItems(parentItem_);
            RebuildViewers();
        } else if (kind == ickSubMenuImagesChanged) {
            InvalidatePositions();
        }
        return;
    }
    switch (kind) {
    case ickInserted: {
        TTBCustomItem* parent = item->Parent();
        if (parent != currentParentItem_) {
            RebuildViewers(); // an inline child of an embedded group
            return;
        }
        std::vector<std::unique_ptr<TTBItemViewer>> fresh;
        addViewers(item, 0, fresh);
        // Before the viewer of the next sibling, else before the internal viewers at the end.
        int at = ViewerCount();
        // With viewers A, B and chevron, an item added after B goes to index 2, while one added
        // between A and B finds B and goes to index 1.
        if (ChevronItem() && at > 0 && &viewers_[at - 1]->Item() == ChevronItem()) --at;
        for (int i = index + 1; i < parent->Count(); ++i)
            if (TTBItemViewer* next = Find(parent->Items(i))) {
                at = IndexOf(next);
                break;
            }
        // Taken before the move below, which leaves the pointers in fresh empty. Only this level 0
        // viewer enters priority_, as in RebuildViewers.
        TTBItemViewer* top = fresh.front().get();
        viewers_.insert(viewers_.begin() + at, std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
        if (usePriorityList_) {
            if (newViewersHighest_)
                priority_.insert(priority_.begin(), top);
            else
                priority_.push_back(top);
        }
        InvalidatePositions();
        break;
    }
    case ickDeleting: {
        // An item without a viewer here gives null from Find and -1 from IndexOf.
        const int at = IndexOf(Find(item));
        if (at < 0) return;
        const int level = viewers_[at]->GroupLevel();
        removeViewer(at);
        // The index stays put because each removal moves the next viewer into it. With levels 0,
        // 1, 2, 0, deleting the first item removes three viewers.
        while (at < ViewerCount() && viewers_[at]->GroupLevel() > level)
            removeViewer(at);
        InvalidatePositions();
        break;
    }
    case ickSubitemsChanged:
        if (relayed) RebuildViewers();
        if (&notifier == currentParentItem_ && !relayed) {
            setParentItems(parentItem_);
            RebuildViewers();
        }
        return;
    case ickBeginUpdate:
        // Updates can nest; layout waits until the count is back at 0.
        ++updateCount_;
        return;
    case ickEndUpdate:
        // The guard keeps the count from going negative if an end arrives whose begin this view
        // did not receive.
        if (updateCount_ > 0) --updateCount_;
        break;
    case ickInvalidate:
        for (auto& v : viewers_)
            if (&v->Item() == item) Invalidate(v.get());
        return;
    case ickInvalidateAndResize:
        InvalidatePositions();
        break;
    case ickSubMenuImagesChanged:
        // Open child views are laid out anew too, down the whole chain.
        for (TTBView* v = this; v; v = v->openView_)
            v->InvalidatePositions();
        break;
    case ickNameChanged:
        return;
    }
    layoutIfIdle();
}

void TTBView::ItemFreeing(TTBCustomItem& item) {
    // The parent item is going: forget it and show nothing; the parent view drops this popup.
    const bool wasParent = &item == parentItem_ || &item == currentParentItem_;
    if (!wasParent) return;
    CloseSubmenus();
    if (&item == parentItem_) {
        setParentItems(nullptr);
    } else {
        // Only the source of the children is going. The view still listens to parentItem_, so a
        // later ickSubitemsChanged from it can set a new source.
        item.RemoveListener(this);
        currentParentItem_ = nullptr;
    }
    // With no current parent item, this leaves at most the chevron's viewer.
    RebuildViewers();
    // Kept last, because the parent may drop this view during the call. It is skipped when the
    // view is already being destroyed.
    if (parentView_ && !destroying_) parentView_->CloseSubmenus();
}

void TTBView::layoutIfIdle() {
    if (updateCount_ == 0 && !positionsValid_) ValidatePositions();
}

} // namespace quorvel
