/*
 * Implements an item holding a text and the viewer that shows it as a box and starts the editing.
 * A press or Execute marks the viewer as editing and hands it to the window's RunEdit. Typed text
 * comes back through AcceptText, which may pass it to the item's SetText, where the case
 * conversion is applied. FinishEdit then turns the status left by the edit into a move to another
 * item or the end of the menu loop.
 */
#include "toolbars/tb_edit_item.h"

#include <cctype>

namespace quorvel {

// Works in place on UTF-8 bytes and never changes the length. Characters other than ASCII and the
// two-byte letters led by 0xC3 stay as they are.
std::string ConvertCharCase(const std::string& text, TEditCharCase charCase) {
    if (charCase == ecNormal) return text;
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            out[i] = static_cast<char>(charCase == ecUpperCase ? std::toupper(c) : std::tolower(c));
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // Latin-1 letters: U+00C0..U+00DE upper, U+00E0..U+00FE lower (not × and ÷).
            unsigned char& d = reinterpret_cast<unsigned char&>(out[i + 1]);
            const bool upper = d >= 0x80 && d <= 0x9E && d != 0x97;
            const bool lower = d >= 0xA0 && d <= 0xBE && d != 0xB7;
            // The two cases lie 0x20 apart in the second byte: é is C3 A9 and becomes C3 89, É.
            if (charCase == ecUpperCase && lower) d -= 0x20;
            if (charCase == ecLowerCase && upper) d += 0x20;
            ++i;
        }
    }
    return out;
}

void TTBEditItem::SetCharCase(TEditCharCase v) {
    if (charCase_ == v) return;
    charCase_ = v;
    // Runs the stored text through the new case, so charCase_ must be set first. Going back to
    // ecNormal does not restore the earlier letters.
    SetText(text_);
}

void TTBEditItem::SetEditCaption(const std::string& v) {
    ChangeProperty(editCaption_, v, true);
}

void TTBEditItem::SetEditOptions(TTBEditItemOptions v) {
    ChangeProperty(editOptions_, v, true);
}

void TTBEditItem::SetEditWidth(int v) {
    ChangeProperty(editWidth_, v, true);
}

void TTBEditItem::SetMaxLength(int v) {
    ChangeProperty(maxLength_, v, false);
}

void TTBEditItem::SetText(const std::string& v) {
    const std::string converted = ConvertCharCase(v, charCase_);
    // Compares after conversion: with ecUpperCase and "ABC" stored, setting "abc" raises no
    // change.
    if (text_ == converted) return;
    text_ = converted;
    Changed(false);
}

void TTBEditItem::BeginEditNotify(TTBEditItemViewer& viewer, void* editControl) {
    if (OnBeginEdit) OnBeginEdit(*this, viewer, editControl);
}

// CreateViewer and ViewerNeedsReplacing both decide by this test; if they differed, a newly made
// viewer could at once count as needing replacement.
bool TTBEditItem::usesEditViewer(const TTBView& view) const {
    return view.Orientation() != voVertical || (editOptions_ & tboUseEditWhenVertical);
}

std::unique_ptr<TTBItemViewer> TTBEditItem::CreateViewer(TTBView& view, int groupLevel) {
    if (!usesEditViewer(view)) return TTBCustomItem::CreateViewer(view, groupLevel);
    return std::make_unique<TTBEditItemViewer>(view, *this, groupLevel);
}

bool TTBEditItem::ViewerNeedsReplacing(const TTBItemViewer& viewer) const {
    const bool isEditViewer = dynamic_cast<const TTBEditItemViewer*>(&viewer) != nullptr;
    return isEditViewer != usesEditViewer(viewer.View());
}

TTBEditItemViewer::TTBEditItemViewer(TTBView& view, TTBEditItem& item, int groupLevel)
    : TTBItemViewer(view, item, groupLevel) {}

std::string TTBEditItemViewer::CaptionText() const {
    return EditItem().EditCaption();
}

bool TTBEditItemViewer::CaptionShown() const {
    return !IsToolbarStyle() && !EditItem().EditCaption().empty();
}

void TTBEditItemViewer::Measure(int& width, int& height) {
    const TTBMetrics& m = View().Window()->Metrics();
    // The box plus, in menus, the caption and a gap of 10: a box of 64 and a caption of 40 measure
    // 114. GetEditControlRect takes off the same 50, so both must change together.
    width = EditItem().EditWidth();
    height = m.TextHeight(false) + 7;
    if (!IsToolbarStyle() && !EditItem().EditCaption().empty())
        width += m.TextWidth(RemoveAccelMarks(EditItem().EditCaption()), false) + 10;
}

TBRect TTBEditItemViewer::GetEditControlRect() const {
    TBRect r{0, 0, BoundsRect.Width(), BoundsRect.Height()};
    if (!IsToolbarStyle() && !EditItem().EditCaption().empty())
        r.left += View().Window()->Metrics().TextWidth(RemoveAccelMarks(EditItem().EditCaption()),
                                                       false) +
                  10;
    return r;
}

void TTBEditItemViewer::GetCursor(TBPoint p, TTBCursorKind& cursor) const {
    // The outer 2 pixels of the box do not count, and outside it the caller's cursor is left as it
    // was.
    if (Item().Enabled() && GetEditControlRect().Inflate(-2).Contains(p)) cursor = tbcIBeam;
}

// Editing starts on the press, not on the release, which is why MouseUp does nothing. A press on a
// disabled item ends the menu loop only in a toolbar without a parent view.
void TTBEditItemViewer::MouseDown(unsigned shift, int x, int y, bool doubleClick,
                                  bool& mouseDownOnMenu) {
    if (!Item().Enabled()) {
        if (View().IsToolbar() && !View().ParentView()) View().EndModal();
        return;
    }
    Execute(true);
}

void TTBEditItemViewer::MouseUp(int x, int y, bool mouseWasDownOnMenu) {}

void TTBEditItemViewer::Execute(bool givePriority) {
    View().CloseSubmenus();
    if (GetEditControlRect().IsEmpty() || !View().Window()) return;
    // Set before RunEdit so that the edit starts from a known status; an empty box returns earlier
    // and leaves the status alone.
    status_ = esEditing;
    View().Window()->RunEdit(*this);
}

bool TTBEditItemViewer::AcceptText(const std::string& typed) {
    std::string text = typed;
    bool accept = true;
    // The handler gets a copy it may rewrite as well as refuse; a refusal leaves the item's text
    // unchanged.
    if (EditItem().OnAcceptText) EditItem().OnAcceptText(*this, text, accept);
    if (accept) EditItem().SetText(text);
    return accept;
}

void TTBEditItemViewer::FinishEdit(bool loopHoldsCapture, bool shiftTab) {
    const TTBEditStatus status = status_;
    // Reset before acting on the saved value, so the viewer no longer counts as editing while the
    // selection moves or the loop ends.
    status_ = esNone;
    // Tab moves on only while the loop holds the capture; Shift+Tab goes backwards.
    if (status == esAcceptedByTab && loopHoldsCapture) View().SelectNextItem(!shiftTab);
    if (status == esClose || status == esAcceptedAndClose) View().EndModal();
}

} // namespace quorvel
