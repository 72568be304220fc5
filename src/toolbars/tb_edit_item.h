#pragma once

// The edit item: a menu or toolbar entry that shows a small text box. Executing it (a click,
// Enter, its accelerator) opens an in-place edit control over the box (the ui's edit loop);
// Enter or Tab hands the typed text to the item through OnAcceptText.

#include "toolbars/tb_view.h"

#include <functional>
#include <string>

namespace quorvel {

class TTBEditItemViewer;

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TTBEditItemOption : unsigned { tboUseEditWhenVertical = 1 };
using TTBEditItemOptions = unsigned;

// Editing states of an edit viewer.
enum TTBEditStatus { esEditing, esAcceptedByTab, esAcceptedAndClose, esClose, esNone };

class TTBEditItem : public TTBCustomItem {
public:
    using AcceptTextEvent =
        std::function<void(TTBEditItemViewer& sender, std::string& newText, bool& accept)>;
    // The ui passes its edit control as an opaque pointer.
    using BeginEditEvent =
        std::function<void(TTBEditItem& sender, TTBEditItemViewer& viewer, void* editControl)>;

    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase v);
    const std::string& EditCaption() const { return editCaption_; }
    void SetEditCaption(const std::string& v);
    TTBEditItemOptions EditOptions() const { return editOptions_; }
    void SetEditOptions(TTBEditItemOptions v);
    int EditWidth() const { return editWidth_; }
    void SetEditWidth(int v);
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int v);
    const std::string& Text() const { return text_; }
    // Converted by CharCase first; stored only when it differs.
    void SetText(const std::string& v);

    AcceptTextEvent OnAcceptText;
    BeginEditEvent OnBeginEdit;

    virtual void BeginEditNotify(TTBEditItemViewer& viewer, void* editControl);
    std::unique_ptr<TTBItemViewer> CreateViewer(TTBView& view, int groupLevel) override;
    bool ViewerNeedsReplacing(const TTBItemViewer& viewer) const override;

private:
    bool usesEditViewer(const TTBView& view) const;

    TEditCharCase charCase_ = ecNormal;
    std::string editCaption_;
    TTBEditItemOptions editOptions_ = 0;
    int editWidth_ = 64;
    int maxLength_ = 0;
    std::string text_;
};

// Case conversion of the edit item (ASCII and Latin-1 letters of UTF-8 text).
std::string ConvertCharCase(const std::string& text, TEditCharCase charCase);

class TTBEditItemViewer : public TTBItemViewer {
public:
    TTBEditItemViewer(TTBView& view, TTBEditItem& item, int groupLevel);

    TTBEditItem& EditItem() const { return static_cast<TTBEditItem&>(Item()); }
    std::string CaptionText() const override;
    bool CaptionShown() const override;
    void Measure(int& width, int& height) override;
    // The box, in viewer coordinates: in menus right of the edit caption.
    virtual TBRect GetEditControlRect() const;
    // The whole rectangle is the button part.
    bool OnButtonPart(int x, int y) const override { return true; }
    // Over the box of an enabled item: the I-beam.
    void GetCursor(TBPoint p, TTBCursorKind& cursor) const override;
    void MouseDown(unsigned shift, int x, int y, bool doubleClick, bool& mouseDownOnMenu) override;
    void MouseUp(int x, int y, bool mouseWasDownOnMenu) override;
    void Execute(bool givePriority) override;

    TTBEditStatus EditStatus() const { return status_; }
    void SetEditStatus(TTBEditStatus s) { status_ = s; }
    // Offers the typed text to OnAcceptText; stores it unless refused. True when stored.
    bool AcceptText(const std::string& typed);
    // After the ui's edit loop: Tab moves on, close ends the menu loop.
    void FinishEdit(bool loopHoldsCapture, bool shiftTab);

private:
    TTBEditStatus status_ = esNone;
};

} // namespace quorvel
