// The item viewers: what a viewer shows of its item (caption, image, arrow), its size, which part
// of it a point hits, and what it does with clicks and hints.

#include "toolbars/tb_view.h"

#include "toolbars/tb_access.h"
#include "toolbars/tb_edit_item.h"

#include <algorithm>

namespace quorvel {

TTBItemViewer::TTBItemViewer(TTBView& view, TTBCustomItem& item, int groupLevel)
    : view_(&view), item_(&item), groupLevel_(groupLevel) {}

// By now a derived viewer's own part is already destroyed, so a receiver of ViewerGone has to rely
// on the address alone.
TTBItemViewer::~TTBItemViewer() {
    if (TTBAccEvents* e = AccEvents()) e->ViewerGone(*this);
}

// Decides the look. IsToolbarSize follows an option of its own, so an item in a menu can have one
// without the other.
bool TTBItemViewer::IsToolbarStyle() const {
    return view_->LaysOutAsToolbar() || (item_->EffectiveOptions() & tboToolbarStyle);
}

bool TTBItemViewer::IsToolbarSize() const {
    return view_->LaysOutAsToolbar() || (item_->EffectiveOptions() & tboToolbarSize);
}

bool TTBItemViewer::IsRotated() const {
    return view_->Orientation() == voVertical &&
           !(item_->EffectiveOptions() & (tboNoRotation | tboImageAboveCaption));
}

std::string TTBItemViewer::CaptionText() const {
    return std::string(CaptionBeforeTab(item_->Caption()));
}

// The caption gives way to the image only at toolbar size: an item with image 0 in nbdmDefault
// shows just the image there, but both in a menu. tboImageAboveCaption shows the caption
// regardless.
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

// The item's own list wins, otherwise the nearest view up the parent chain that supplies one, with
// CurrentParentItem asked before ParentItem at each level. Null if none does.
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

// Toolbar example, not rotated: text of 30 by 13 and an image of 16 by 16 give a width of 6 + 36 +
// 17 = 59 and a height of max(19, 22) = 22. A drop-down arrow on a horizontal toolbar makes the
// width 67.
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
    // The image column grows in proportion to the row: a 16 by 16 image takes 19 * 19 / 19 = 19 in
    // a row 19 high, and 38 in a row 38 high. Multiplying first keeps the integer division from
    // dropping the fraction too early.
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

// Relative to the viewer's own corner, as OnButtonPart needs it, not to the view. A toolbar combo
// 60 wide has its arrow from x = 49 to 60, the 11 that Measure adds.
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

// x and y are relative to the viewer. A press on the button part only prepares the click, which
// MouseUp carries out. A disabled item on a top-level toolbar records a cancel, while in a popup
// the press is ignored.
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
            // The first enabled, visible and selectable default item wins. Its token is stored
            // beside the pointer so that ExecuteDoneAction can tell whether the item was freed.
            // With no such item the press goes on as a single one.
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
    // Capture marks the button as held, and UpdateSelection then keeps it selected while the
    // pointer wanders. Menu-style items go without it, as MouseUp accepts a release in a popup
    // anyway.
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
    // Press a toolbar button, drag off it and release: the selection stayed but the mouse-over
    // flag is off, so over is false and nothing is clicked. In a popup no press is needed first,
    // so dragging from the toolbar into a menu and releasing runs the item.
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

// The hint is split at its first bar: "Save|Saves the file" gives "Save" here and "Saves the file"
// from LongHint. If the short part is empty the caption serves instead, except with tboNoAutoHint
// or for a plain submenu whose caption is visible already.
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
    // Without a bar, the whole hint serves as both the short and the long text.
    return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

} // namespace quorvel
