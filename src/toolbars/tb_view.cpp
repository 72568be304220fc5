#include "toolbars/tb_view.h"

#include "toolbars/tb_access.h"
#include "toolbars/tb_edit_item.h"

#include <algorithm>
#include <numeric>

namespace quorvel {

namespace {

bool isSep(const TTBItemViewer* v) {
    return (v->Item().ItemStyle() & isSeparator) != 0;
}

TTBControlItem* asControlItem(const TTBItemViewer* v) {
    return dynamic_cast<TTBControlItem*>(&v->Item());
}

} // namespace

// =============================================================================================
// Viewers

TTBItemViewer::TTBItemViewer(TTBView& view, TTBCustomItem& item, int groupLevel)
    : view_(&view), item_(&item), groupLevel_(groupLevel) {}

TTBItemViewer::~TTBItemViewer() {
    if (TTBAccEvents* e = AccEvents()) e->ViewerGone(*this);
}

bool TTBItemViewer::IsToolbarStyle() const {
    return view_->IsToolbar() || (item_->EffectiveOptions() & tboToolbarStyle);
}

bool TTBItemViewer::IsToolbarSize() const {
    return view_->IsToolbar() || (item_->EffectiveOptions() & tboToolbarSize);
}

bool TTBItemViewer::IsRotated() const {
    return view_->Orientation() == voVertical &&
           !(item_->EffectiveOptions() & (tboNoRotation | tboImageAboveCaption));
}

std::string TTBItemViewer::CaptionText() const {
    return std::string(CaptionBeforeTab(item_->Caption()));
}

bool TTBItemViewer::CaptionShown() const {
    const TTBItemDisplayMode mode = item_->DisplayMode();
    return (!CaptionText().empty() && (!IsToolbarSize() || item_->ImageIndex() < 0 ||
                                       mode == nbdmTextOnly || mode == nbdmImageAndText)) ||
           (item_->EffectiveOptions() & tboImageAboveCaption);
}

bool TTBItemViewer::ImageShown() const {
    const TTBItemDisplayMode mode = item_->DisplayMode();
    return (item_->ImageIndex() >= 0 && (mode == nbdmDefault || mode == nbdmImageAndText)) ||
           (IsToolbarStyle() && mode == nbdmTextOnlyInMenus && item_->ImageIndex() >= 0);
}

TTBImageListBase* TTBItemViewer::GetImageList() const {
    if (item_->Images()) return item_->Images();
    for (const TTBView* v = view_; v; v = v->ParentView()) {
        if (v->CurrentParentItem() && v->CurrentParentItem()->SubMenuImages())
            return v->CurrentParentItem()->SubMenuImages();
        if (v->ParentItem() && v->ParentItem()->SubMenuImages())
            return v->ParentItem()->SubMenuImages();
    }
    return nullptr;
}

bool TTBItemViewer::WantsCommonWidth() const {
    const TTBItemOptions o = item_->EffectiveOptions();
    return (o & tboImageAboveCaption) && (o & tboSameWidth) && IsToolbarSize();
}

bool TTBItemViewer::HasSubmenuArrow() const {
    return (item_->ItemStyle() & isSubmenu) &&
           ((item_->ItemStyle() & isCombo) || (item_->EffectiveOptions() & tboDropdownArrow));
}

void TTBItemViewer::Measure(int& width, int& height) {
    const TTBMetrics& m = view_->Window()->Metrics();
    const bool bold = (item_->EffectiveOptions() & tboDefault) != 0;
    const std::string caption = RemoveAccelMarks(CaptionText());
    TTBImageListBase* images = GetImageList();
    if (IsToolbarStyle()) {
        width = 6;
        height = 6;
        if (CaptionShown()) {
            if (IsRotated()) {
                width += m.TextHeight(bold);
                height += m.TextWidth(caption, bold) + 6;
            } else {
                height += m.TextHeight(bold);
                width += m.TextWidth(caption, bold) + 6;
            }
        }
        if (ImageShown() && images) {
            if (IsRotated() || (item_->EffectiveOptions() & tboImageAboveCaption)) {
                height += images->Height();
                width = std::max(width, images->Width() + 7);
            } else {
                width += images->Width() + 1;
                height = std::max(height, images->Height() + 6);
            }
        }
        if (item_->ItemStyle() & isSubmenu) {
            if (item_->ItemStyle() & isCombo)
                width += 11;
            else if (item_->EffectiveOptions() & tboDropdownArrow)
                (view_->Orientation() == voVertical ? height : width) += 8;
        }
        return;
    }
    height = m.TextHeight(bold) + m.ExternalLeading() + 4;
    if (images) height = std::max(height, images->Height() + 3);
    const int column = images ? (images->Width() + 3) * height / (images->Height() + 3) : height;
    width = column + 6 + m.TextWidth(caption, bold);
    const std::string shortCut = item_->ShortCutText();
    if (!shortCut.empty()) width += m.TextWidth(shortCut, false) + height - 6;
    width += height; // room for the submenu arrow
}

void TTBSeparatorItemViewer::Measure(int& width, int& height) {
    if (IsToolbarStyle()) {
        width = 6;
        height = 6;
    } else {
        width = 0;
        height = 10;
    }
}

TBRect TTBItemViewer::ComboArrowRect() const {
    const int w = BoundsRect.Width();
    const int h = BoundsRect.Height();
    if (!IsToolbarStyle()) {
        const int check = view_->Window()->Metrics().MenuCheckWidth();
        return {w - check, 0, w, h};
    }
    if (item_->ItemStyle() & isCombo) return {w - 11, 0, w, h};
    if (view_->Orientation() == voVertical) return {0, h - 11, w, h};
    return {w - 11, 0, w, h};
}

bool TTBItemViewer::OnButtonPart(int x, int y) const {
    const TTBItemStyle style = item_->ItemStyle();
    if (!(style & isSubmenu)) return true;
    if (!(style & isCombo)) return false; // a plain submenu has no button part
    return !ComboArrowRect().Contains({x, y});
}

void TTBItemViewer::GotSelection() {
    if (item_->OnSelect) item_->OnSelect(*item_, this, true);
}

void TTBItemViewer::LostSelection() {
    if (item_->OnSelect) item_->OnSelect(*item_, this, false);
}

void TTBItemViewer::ButtonReleased() {
    view_->Invalidate(this);
}

bool TTBItemViewer::RecordClick() {
    view_->EndModalWithClick(*this);
    return true;
}

void TTBItemViewer::Execute(bool givePriority) {
    if (RecordClick() && givePriority) view_->PromoteViewer(this);
}

void TTBItemViewer::MouseDown(unsigned shift, int x, int y, bool doubleClick,
                              bool& mouseDownOnMenu) {
    TTBView& view = *view_;
    const bool topToolbar = view.IsToolbar() && !view.ParentView();
    if (!item_->Enabled()) {
        if (topToolbar) view.EndModal();
        return;
    }
    const bool submenu = (item_->ItemStyle() & isSubmenu) != 0;
    if (submenu && !OnButtonPart(x, y)) {
        if (doubleClick && !(item_->ItemStyle() & isCombo)) {
            // A double click runs the popup's default item.
            TTBCustomItem* source = SubitemsSource(item_);
            for (int i = 0; i < source->Count(); ++i) {
                TTBCustomItem* c = source->Items(i);
                if ((c->EffectiveOptions() & tboDefault) && (c->ItemStyle() & isSelectable) &&
                    c->Enabled() && c->Visible()) {
                    view.DoneAction().action = tbdaClickItem;
                    view.DoneAction().clickItem = c;
                    view.DoneAction().clickItemLife = c->LifeToken();
                    return;
                }
            }
        }
        if (topToolbar && view.OpenViewer() == this) {
            mouseDownOnMenu = true; // the release closes the menu again
            return;
        }
        view.OpenSubmenu(false);
        return;
    }
    if (IsToolbarStyle()) {
        view.CloseSubmenus();
        view.SetCapture(true);
        view.Invalidate(this);
    }
}

void TTBItemViewer::MouseUp(int x, int y, bool mouseWasDownOnMenu) {
    TTBView& view = *view_;
    const bool held = view.Capture();
    view.SetCapture(false);
    const bool topToolbar = view.IsToolbar() && !view.ParentView();
    const bool over = view.Selected() == this && view.MouseOverSelected();
    if (over && item_->Enabled() && !(item_->ItemStyle() & isClicksTransparent)) {
        const bool submenu = (item_->ItemStyle() & isSubmenu) != 0;
        if (submenu && !OnButtonPart(x, y)) {
            if (mouseWasDownOnMenu && topToolbar) view.EndModal();
            return;
        }
        if (held || view.IsPopup()) {
            Execute(true);
            return;
        }
    }
    if (topToolbar) view.EndModal();
}

std::string TTBItemViewer::HintText() const {
    const std::string& hint = item_->Hint();
    std::string text = hint.substr(0, hint.find('|'));
    if (text.empty() && !(item_->EffectiveOptions() & tboNoAutoHint)) {
        const bool plainSubmenuWithCaption =
            (item_->ItemStyle() & isSubmenu) && !(item_->ItemStyle() & isCombo) && CaptionShown();
        if (!plainSubmenuWithCaption) text = TrimEllipsisOrColon(RemoveAccelMarks(CaptionText()));
    }
    return text;
}

std::string TTBItemViewer::LongHint() const {
    const std::string& hint = item_->Hint();
    const size_t bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

// =============================================================================================
// Views

TTBView::TTBView(TTBView* parentView, TTBCustomItem* parentItem, TTBViewWindow* window,
                 TTBViewKind kind, bool usePriorityList)
    : parentView_(parentView), window_(window), kind_(kind), usePriorityList_(usePriorityList) {
    setParentItems(parentItem);
    RebuildViewers();
    for (auto& v : viewers_)
        v->Item().UpdateFromAction();
}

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

void TTBView::addViewers(TTBCustomItem* item, int level,
                         std::vector<std::unique_ptr<TTBItemViewer>>& out) {
    out.push_back(item->CreateViewer(*this, level));
    if ((item->ItemStyle() & isEmbeddedGroup) && level < 10) {
        TTBCustomItem* source = SubitemsSource(item);
        for (int i = 0; i < source->Count(); ++i)
            addViewers(source->Items(i), level + 1, out);
    }
}

void TTBView::RebuildViewers() {
    CloseSubmenus();
    Select(nullptr, false);
    InvalidatePositions();
    priority_.clear();
    viewers_.clear();
    if (currentParentItem_)
        for (int i = 0; i < currentParentItem_->Count(); ++i)
            addViewers(currentParentItem_->Items(i), 0, viewers_);
    if (TTBCustomItem* chevron = ChevronItem()) viewers_.push_back(chevron->CreateViewer(*this, 0));
    if (usePriorityList_)
        for (auto& v : viewers_)
            if (&v->Item() != ChevronItem() && v->GroupLevel() == 0) priority_.push_back(v.get());
    layoutIfIdle();
}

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
        if (ChevronItem() && at > 0 && &viewers_[at - 1]->Item() == ChevronItem()) --at;
        for (int i = index + 1; i < parent->Count(); ++i)
            if (TTBItemViewer* next = Find(parent->Items(i))) {
                at = IndexOf(next);
                break;
            }
        TTBItemViewer* top = fresh.front().get();
        viewers_.insert(viewers_.begin() + at, std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
        if (usePriorityList_) priority_.insert(priority_.begin(), top);
        InvalidatePositions();
        break;
    }
    case ickDeleting: {
        const int at = IndexOf(Find(item));
        if (at < 0) return;
        const int level = viewers_[at]->GroupLevel();
        removeViewer(at);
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
        ++updateCount_;
        return;
    case ickEndUpdate:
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
        item.RemoveListener(this);
        currentParentItem_ = nullptr;
    }
    RebuildViewers();
    if (parentView_ && !destroying_) parentView_->CloseSubmenus();
}

void TTBView::layoutIfIdle() {
    if (updateCount_ == 0 && !positionsValid_) ValidatePositions();
}

// ---------------------------------------------------------------------------------------------
// Layout

TBRect TTBView::Margins(TTBViewOrientation o) const {
    if (o == voFloating) return {4, 2, 4, 1};
    return {0, 0, 0, 0};
}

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

void TTBView::SetMaxHeight(int v) {
    setLayoutInput(maxHeight_, v);
}

void TTBView::setLayoutInput(int& field, int value) {
    if (field == value) return;
    field = value;
    InvalidatePositions();
}

void TTBView::BeginUpdate() {
    ++updateCount_;
}

void TTBView::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0) ValidatePositions();
}

namespace {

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
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (!it->show) continue;
        if (!isSep(it->v)) break;
        it->show = false;
    }
}

} // namespace

bool TTBView::CalculatePositions(TBSize& size) {
    const bool vertical = orientation_ == voVertical;
    const TBRect mg = Margins(orientation_);
    TTBCustomItem* chevron = ChevronItem();
    const void* windowId = window_;

    std::vector<Slot> s(viewers_.size());
    Slot* chevronSlot = nullptr;
    for (size_t i = 0; i < viewers_.size(); ++i) {
        Slot& slot = s[i];
        slot.v = viewers_[i].get();
        TTBCustomItem& item = slot.v->Item();
        if (&item == chevron) {
            chevronSlot = &slot;
            continue;
        }
        if (!item.Visible() || (item.ItemStyle() & isEmbeddedGroup)) continue;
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
                if (nonSeparators < 2) break;
                if (isSep(last->v)) {
                    last->show = false;
                    continue;
                }
                Slot* victim = nullptr;
                if (usePriorityList_) {
                    for (auto it = priority_.rbegin(); it != priority_.rend() && !victim; ++it)
                        if (Slot* c = slotOf(*it); c && c->show && !isSep(c->v)) victim = c;
                } else {
                    victim = last;
                }
                if (!victim) break;
                victim->show = false;
                victim->clipped = true;
                if (!asControlItem(victim->v)) chevronEnabled = true;
                hideStraySeparators(s, false);
            }
            hideStraySeparators(s, true);
            chevronShown = true;
        }
    }

    // Place along the orientation, wrapping into lines.
    const int alongStart = vertical ? mg.top : mg.left;
    const int acrossStart = vertical ? mg.left : mg.top;
    const int alongEndMargin = vertical ? mg.bottom : mg.right;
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
        next.across = cur.across + cur.thickness + extra;
        lines.push_back(next);
        pos = alongStart;
        anyBreak = true;
    };
    const bool popup = IsPopup() && !chevron;
    for (size_t i = 0; i < s.size(); ++i) {
        Slot& slot = s[i];
        if (!slot.show) continue;
        const bool lineStart = lines.back().items.empty();
        if (popup) {
            // Menus have one column: every item is a line of its own.
            if (!lineStart) newLine(0);
        } else if (isSep(slot.v) && !lineStart && wrap > 0) {
            int need = pos + along(slot);
            for (size_t j = i + 1; j < s.size(); ++j) {
                if (!s[j].show) continue;
                if (isSep(s[j].v)) break;
                need += along(s[j]);
            }
            if (brokeInGroup || need > wrap) {
                slot.lineSep = true;
                lineSeparators.push_back(&slot);
                const Line& cur = lines.back();
                const int sepAcross = cur.across + cur.thickness;
                slot.r = {0, sepAcross, 0, sepAcross + kLineSeparatorThickness};
                newLine(kLineSeparatorThickness);
                brokeInGroup = false;
                continue;
            }
        } else if (wrap > 0 && !lineStart && pos + along(slot) > wrap) {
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
    if (IsToolbar() && anyBreak && wrap > 0) maxAlong = std::max(maxAlong, wrap);

    // Across: toolbars centre each item in its line and stretch separators; menus stack lines.
    int maxAcross = acrossStart;
    for (const Line& line : lines) {
        for (Slot* slot : line.items) {
            const int thick = across(*slot);
            if (isSep(slot->v) && !popup) {
                slot->r.top = line.across;
                slot->r.bottom = line.across + line.thickness;
            } else {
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
        slot.r = {totalAcross - r.bottom, r.left, totalAcross - r.top, r.right};
    }

    int width = vertical ? totalAcross : maxAlong + alongEndMargin;
    int height = vertical ? maxAlong + alongEndMargin : totalAcross;

    // Popups taller than their maximum scroll behind arrow bands.
    showUpArrow_ = showDownArrow_ = false;
    if (popup && maxHeight_ > 0 && height > maxHeight_) {
        const int maxOffset = height - maxHeight_;
        scrollOffset_ = std::clamp(scrollOffset_, 0, maxOffset);
        showUpArrow_ = scrollOffset_ > 0;
        showDownArrow_ = scrollOffset_ < maxOffset;
        for (Slot& slot : s) {
            if (!slot.show) continue;
            slot.r = slot.r.Offset(0, -scrollOffset_);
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
    if (!anyShown) {
        width = 23;
        height = 22;
    }

    // Controls follow their items; hidden ones go to the corner.
    for (Slot& slot : s) {
        TTBControlItem* ci = asControlItem(slot.v);
        if (!ci || !ci->Control()) continue;
        if (slot.show)
            ci->Control()->SetControlBounds(slot.r);
        else {
            const TBSize cs = ci->Control()->ControlSize();
            ci->Control()->SetControlBounds({width, height, width + cs.cx, height + cs.cy});
        }
    }

    bool changed = false;
    for (Slot& slot : s) {
        TTBItemViewer* v = slot.v;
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

// ---------------------------------------------------------------------------------------------
// Selection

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

void TTBView::Select(TTBItemViewer* viewer, bool byMouse) {
    // 1. A selection in a child popup keeps the parent's open item selected.
    if (viewer && parentView_ && parentView_->selected_ != parentView_->openViewer_ &&
        parentView_->openViewer_) {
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
    if (capture_ && old != viewer) capture_ = false;
    bool over = false;
    (void)over;
    // 5.
    if (old == viewer) {
        selectedByMouse_ = byMouse;
        return;
    }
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
        if (window_ && timerRunning_[vtOpen]) {
            window_->StopTimer(vtOpen);
            timerRunning_[vtOpen] = false;
        }
        if (byMouse && (viewer->Item().ItemStyle() & isSubmenu) && window_) {
            window_->StartTimer(vtOpen, window_->MenuShowDelay());
            timerRunning_[vtOpen] = true;
        }
    } else if (dropDownMode_) {
        if (!byMouse && (viewer->Item().ItemStyle() & isNoAutoOpen)) return;
        OpenSubmenu(!byMouse);
    }
}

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
        if (IsPopup() && !(openView_ && selected_ && (selected_->Item().ItemStyle() & isSubmenu)))
            target = nullptr;
        for (TTBViewTimer t : {vtScrollUp, vtScrollDown})
            if (timerRunning_[t] && window_) {
                window_->StopTimer(t);
                timerRunning_[t] = false;
            }
    }
    Select(target, true);
    mouseOverSelected_ = over && target == selected_;
}

bool TTBView::selectableForKeys(const TTBItemViewer* v) const {
    return (v->Show || v->OffEdge) && v->Item().Visible() && (v->Item().ItemStyle() & isSelectable);
}

TTBItemViewer* TTBView::FirstSelectable() {
    return NextSelectable(nullptr, true);
}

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
    if (unique) {
        if (v->Item().Enabled())
            ExecuteSelected(true);
        else
            EndModal();
    }
    return true;
}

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
    if (parentView_ && parentView_->openViewer_)
        parentView_->PromoteViewer(parentView_->openViewer_);
}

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

// ---------------------------------------------------------------------------------------------
// Keys

bool TTBView::KeyDown(int key, unsigned shift) {
    // The toolbar view of the chain decides the direction of Left/Right/Up/Down.
    TTBView* root = RootView();
    const bool rootIsToolbar = root->IsToolbar();
    const bool horizontalToolbarRoot = rootIsToolbar && root->Orientation() != voVertical;
    const bool verticalToolbar = IsToolbar() && orientation_ == voVertical;
    ValidatePositions();
    switch (key) {
    case VK_TAB:
        SelectNextItem(!(shift & ssShift));
        return true;
    case VK_RETURN:
        ExecuteSelected(true);
        return true;
    case VK_ESCAPE:
        if (parentView_) {
            parentView_->CancelChildPopups();
        } else {
            EndModal();
        }
        return true;
    case VK_MENU:
    case VK_F10:
        EndModal();
        return true;
    case VK_HOME:
    case VK_END: {
        TTBItemViewer* v = NextSelectable(nullptr, key == VK_HOME);
        if (v) {
            Select(v, false);
            ScrollSelectedIntoView();
        }
        return true;
    }
    case VK_LEFT:
    case VK_RIGHT: {
        const bool right = key == VK_RIGHT;
        if (IsToolbar()) {
            if (verticalToolbar)
                OpenSubmenu(true);
            else
                SelectNextItem(right);
            return true;
        }
        if (!right) {
            if (parentView_ && parentView_->IsToolbar() &&
                parentView_->Orientation() != voVertical) {
                TTBView* bar = parentView_;
                bar->CloseSubmenus();
                bar->SelectNextItem(false);
                bar->SetDropDownMode(true);
                bar->OpenSubmenu(true);
            } else if (parentView_) {
                parentView_->CloseSubmenus();
            }
            return true;
        }
        if (selected_ && (selected_->Item().ItemStyle() & isSubmenu) &&
            selected_->Item().Enabled()) {
            OpenSubmenu(true);
        } else if (horizontalToolbarRoot) {
            // Walk to the toolbar and move to its next item.
            TTBView* bar = this;
            while (bar->parentView_ && !bar->parentView_->IsToolbar())
                bar = bar->parentView_;
            if (TTBView* tb = bar->parentView_) {
                tb->CloseSubmenus();
                tb->SelectNextItem(true);
                tb->SetDropDownMode(true);
                tb->OpenSubmenu(true);
            }
        }
        return true;
    }
    case VK_UP:
    case VK_DOWN:
        if (IsToolbar() && !verticalToolbar) {
            OpenSubmenu(true);
        } else {
            SelectNextItem(key == VK_DOWN);
        }
        return true;
    case VK_F1: {
        for (TTBView* v = this; v; v = v->parentView_)
            if (v->selected_ && v->selected_->Item().HelpContext() != 0) {
                EndModalWithHelp(v->selected_->Item().HelpContext());
                return true;
            }
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Menu loop records

void TTBView::EnterToolbarLoop(unsigned options) {
    if (inMenuLoop_ || !window_) return;
    noAnimation_ = false;
    doneAction_ = {};
    inMenuLoop_ = true;
    if (!window_->RunToolbarLoop(*this, options)) return; // the view is gone
    inMenuLoop_ = false;
    StopTimers();
    CloseSubmenus();
    Select(nullptr, false);
    SetDropDownMode(false);
    if (hideAccels_) SetAccelsVisibility(false);
    const TTBDoneActionData done = doneAction_;
    doneAction_ = {};
    ExecuteDoneAction(done, false);
}

namespace {
std::function<void(int)>& helpHandler() {
    static std::function<void(int)> handler;
    return handler;
}
} // namespace

void SetHelpContextHandler(std::function<void(int context)> handler) {
    helpHandler() = std::move(handler);
}

TTBCustomItem* ExecuteDoneAction(const TTBDoneActionData& done, bool returnClickedItemOnly) {
    switch (done.action) {
    case tbdaClickItem:
        if (done.clickItemLife.expired()) return nullptr;
        if (!returnClickedItemOnly) PostItemClick(done.clickItem);
        return done.clickItem;
    case tbdaHelpContext:
        if (helpHandler()) helpHandler()(done.helpContext);
        return nullptr;
    default:
        return nullptr;
    }
}

void TTBView::EndModal() {
    TTBDoneActionData& d = DoneAction();
    d = {};
    d.action = tbdaCancel;
}

void TTBView::EndModalWithClick(TTBItemViewer& viewer) {
    TTBDoneActionData& d = DoneAction();
    d = {};
    d.action = tbdaClickItem;
    d.clickItem = &viewer.Item();
    d.clickItemLife = viewer.Item().LifeToken();
    d.sound = viewer.View().IsPopup();
}

void TTBView::EndModalWithHelp(int context) {
    TTBDoneActionData& d = DoneAction();
    d = {};
    d.action = tbdaHelpContext;
    d.helpContext = context;
}

void TTBView::EndModalWithSystemMenu(const void* window, char key) {
    TTBDoneActionData& d = DoneAction();
    d = {};
    d.action = tbdaOpenSystemMenu;
    d.systemMenuWindow = window;
    d.systemMenuKey = key;
}

void TTBView::CancelMode() {
    EndModal();
    RootView()->CloseSubmenus();
}

void TTBView::SetAccelsVisibility(bool show) {
    if (hideAccels_ && !show) show = false;
    if (accelsVisible_ == show) return;
    accelsVisible_ = show;
    for (auto& v : viewers_)
        if (AccelCharOf(v->CaptionText())) Invalidate(v.get());
}

} // namespace quorvel
