#pragma once

// Toolbar items: every toolbar button and menu entry of the program. An item holds caption, hint,
// image, check and enable state, an optional action, its ordered children and its listeners; it
// has no window and draws nothing. Views (tb_view.h) show the children of one item and listen to
// it; a property change of a child reaches the listeners of its parent.
//
// Ownership: an item inserted into a parent is owned by it (Insert takes the unique_ptr, Delete
// hands it back); Clear and the destructor free the children, last first. An item that is freed
// tells its listeners first, so no view or popup keeps a pointer to it.

#include "toolbars/tb_common.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TTBCustomItem;
class TTBItemViewer;
class TTBView;

// The error of the item operations, with fixed English texts.
class ETBItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kItemIndexOutOfRange = "Toolbar item index out of range";
inline constexpr const char* kItemAlreadyInserted = "Toolbar item already inserted";

// Item options (a set is a bit mask).
enum TTBItemOption : unsigned {
    tboDefault = 1u << 0,
    tboDropdownArrow = 1u << 1,
    tboImageAboveCaption = 1u << 2,
    tboLongHintInMenuOnly = 1u << 3,
    tboNoAutoHint = 1u << 4,
    tboNoRotation = 1u << 5,
    tboSameWidth = 1u << 6,
    tboShowHint = 1u << 7,
    tboToolbarStyle = 1u << 8,
    tboToolbarSize = 1u << 9,
};
using TTBItemOptions = unsigned;
// tboToolbarSize counts only together with tboToolbarStyle.
constexpr TTBItemOptions NormalizeOptions(TTBItemOptions o) {
    return (o & tboToolbarStyle) ? o : (o & ~unsigned(tboToolbarSize));
}

// Item style flags, set by the classes and read by the views.
enum TTBItemStyleFlag : unsigned {
    isSubmenu = 1u << 0,
    isSelectable = 1u << 1,
    isSeparator = 1u << 2,
    isEmbeddedGroup = 1u << 3,
    isClicksTransparent = 1u << 4,
    isCombo = 1u << 5,
    isNoAutoOpen = 1u << 6,
    isSubitemsEditable = 1u << 7,
    isRedrawOnSelChange = 1u << 8,
    isRedrawOnMouseOverChange = 1u << 9,
};
using TTBItemStyle = unsigned;

enum TTBItemDisplayMode { nbdmDefault, nbdmTextOnly, nbdmTextOnlyInMenus, nbdmImageAndText };

enum TTBItemChangeKind {
    ickInserted,
    ickDeleting,
    ickSubitemsChanged,
    ickBeginUpdate,
    ickEndUpdate,
    ickInvalidate,
    ickInvalidateAndResize,
    ickNameChanged,
    ickSubMenuImagesChanged,
};

// Shortcuts: a key code in the low byte with shift bits above.
using TShortCut = std::uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
enum TBShiftState : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4 };

// Key codes the library reads (the usual virtual-key numbers; letters and digits are their
// upper-case characters).
enum TBKey : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    VK_F10 = 0x79,
    VK_F12 = 0x7B,
};

constexpr TShortCut ShortCut(int key, unsigned shift) {
    return static_cast<TShortCut>((key & 0xFF) | ((shift & ssShift) ? scShift : 0) |
                                  ((shift & ssCtrl) ? scCtrl : 0) | ((shift & ssAlt) ? scAlt : 0));
}
// "Ctrl+Shift+S", "F5", "Del"; empty for 0.
std::string ShortCutToText(TShortCut shortCut);

// Image lists as the items see them: a size and a change signal. The ui's image list with its
// pixmaps derives from this.
class TTBImageListBase {
public:
    class Client {
    public:
        virtual void ImageListChanged(TTBImageListBase& list) = 0;
        virtual void ImageListFreed(TTBImageListBase& list) = 0;

    protected:
        ~Client() = default;
    };

    TTBImageListBase(int width, int height) : width_(width), height_(height) {}
    virtual ~TTBImageListBase();
    TTBImageListBase(const TTBImageListBase&) = delete;
    TTBImageListBase& operator=(const TTBImageListBase&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    virtual int Count() const = 0;
    void SetSize(int width, int height);

    void AddClient(Client* client);
    void RemoveClient(Client* client);
    // Tells every client that the images changed.
    void Changed();

private:
    int width_;
    int height_;
    std::vector<Client*> clients_;
};

// A custom action: the properties it mirrors into its items and its execute event.
class TTBAction {
public:
    TTBAction() = default;
    ~TTBAction();
    TTBAction(const TTBAction&) = delete;
    TTBAction& operator=(const TTBAction&) = delete;

    const std::string& Caption() const { return caption_; }
    bool Checked() const { return checked_; }
    bool Enabled() const { return enabled_; }
    int HelpContext() const { return helpContext_; }
    const std::string& Hint() const { return hint_; }
    int ImageIndex() const { return imageIndex_; }
    TShortCut ShortCut() const { return shortCut_; }
    bool Visible() const { return visible_; }
    bool AutoCheck() const { return autoCheck_; }
    void SetCaption(const std::string& v);
    void SetChecked(bool v);
    void SetEnabled(bool v);
    void SetHelpContext(int v);
    void SetHint(const std::string& v);
    void SetImageIndex(int v);
    void SetShortCut(TShortCut v);
    void SetVisible(bool v);
    void SetAutoCheck(bool v);

    std::function<void(TTBAction&)> OnExecute;
    // Runs the execute event (an AutoCheck action toggles Checked first); false when disabled or
    // without an event.
    bool Execute();

private:
    friend class TTBCustomItem;
    template <class V, class Apply>
    void change(V& field, const V& value, Apply apply);

    std::string caption_;
    bool checked_ = false;
    bool enabled_ = true;
    int helpContext_ = 0;
    std::string hint_;
    int imageIndex_ = -1;
    TShortCut shortCut_ = 0;
    bool visible_ = true;
    bool autoCheck_ = false;
    std::vector<TTBCustomItem*> clients_;
};

// A window control placed on a toolbar by a control item. The ui wraps a widget in it.
class TTBControl {
public:
    virtual ~TTBControl() = default;
    virtual TBSize ControlSize() const = 0;
    virtual bool ControlVisible() const = 0;
    // The window the control is a child of (compared with a view's window).
    virtual const void* ControlParentWindow() const = 0;
    virtual void SetControlBounds(const TBRect& bounds) = 0;
    // Its window is gone already: forget it, so that freeing the wrapper frees nothing more.
    virtual void ControlGone() {}
};

// Receives the change notifications of an item it registered with.
class TTBItemListener {
public:
    // `concerned`: the item the change is about; `relayed`: it is not the notifying item;
    // `item`: the child for ickInserted/ickDeleting, the changed item for the invalidations.
    virtual void ItemNotification(TTBCustomItem& notifier, TTBCustomItem* concerned, bool relayed,
                                  TTBItemChangeKind kind, int index, TTBCustomItem* item) = 0;
    // The item is being freed; forget every pointer to it.
    virtual void ItemFreeing(TTBCustomItem& item) {}

protected:
    ~TTBItemListener() = default;
};

using TTBPopupEvent = std::function<void(TTBCustomItem& sender, bool fromLink)>;
using TTBSelectEvent =
    std::function<void(TTBCustomItem& sender, TTBItemViewer* viewer, bool selecting)>;
using TTBNotifyEvent = std::function<void(TTBCustomItem& sender)>;

enum TTBPopupAlignment { tbpaLeft, tbpaRight, tbpaCenter };

class TTBCustomItem : private TTBImageListBase::Client {
public:
    TTBCustomItem();
    virtual ~TTBCustomItem();
    TTBCustomItem(const TTBCustomItem&) = delete;
    TTBCustomItem& operator=(const TTBCustomItem&) = delete;

    // --- children ---
    int Count() const { return static_cast<int>(children_.size()); }
    TTBCustomItem* Items(int index) const;
    TTBCustomItem* Add(std::unique_ptr<TTBCustomItem> item);
    TTBCustomItem* Insert(int index, std::unique_ptr<TTBCustomItem> item);
    template <class T, class... Args>
    T* AddNew(Args&&... args) {
        auto item = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = item.get();
        Add(std::move(item));
        return raw;
    }
    // Removes without freeing: the caller gets the item back.
    std::unique_ptr<TTBCustomItem> Delete(int index);
    int IndexOf(const TTBCustomItem* item) const;
    std::unique_ptr<TTBCustomItem> Remove(TTBCustomItem* item);
    void Clear();
    void Move(int curIndex, int newIndex);
    TTBCustomItem* Parent() const { return parent_; }

    // --- listeners and notifications ---
    void AddListener(TTBItemListener* listener);
    void RemoveListener(TTBItemListener* listener);
    void Notify(TTBItemChangeKind kind, int index, TTBCustomItem* item);
    void BeginViewUpdate();
    void EndViewUpdate();

    // --- properties ---
    TTBAction* Action() const { return action_; }
    void SetAction(TTBAction* action);
    bool AutoCheck() const { return autoCheck_; }
    void SetAutoCheck(bool v) { autoCheck_ = v; }
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& v);
    bool Checked() const { return checked_; }
    void SetChecked(bool v);
    TTBItemDisplayMode DisplayMode() const { return displayMode_; }
    void SetDisplayMode(TTBItemDisplayMode v);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int v);
    // What F1 on the item in an open menu shows.
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int v) { helpContext_ = v; }
    // The value an item of a group stands for (a width, a mode, a slot), read by the one
    // handler that serves the group. Kept apart from the help context, so that F1 on such an
    // item still opens its help.
    int Tag() const { return tag_; }
    void SetTag(int v) { tag_ = v; }
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& v) { hint_ = v; }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v);
    TTBImageListBase* Images() const { return images_; }
    void SetImages(TTBImageListBase* v);
    bool InheritOptions() const { return inheritOptions_; }
    void SetInheritOptions(bool v);
    TTBCustomItem* LinkSubitems() const { return linkSubitems_; }
    void SetLinkSubitems(TTBCustomItem* v);
    TTBItemOptions MaskOptions() const { return maskOptions_; }
    void SetMaskOptions(TTBItemOptions v);
    TTBItemOptions Options() const { return options_; }
    void SetOptions(TTBItemOptions v);
    bool RadioItem() const { return radioItem_; }
    void SetRadioItem(bool v);
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut v) { shortCut_ = v; }
    TTBImageListBase* SubMenuImages() const { return subMenuImages_; }
    void SetSubMenuImages(TTBImageListBase* v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    const std::string& Name() const { return name_; }
    void SetName(const std::string& v);

    TTBNotifyEvent OnClick;
    TTBPopupEvent OnPopup;
    TTBSelectEvent OnSelect;

    TTBItemStyle ItemStyle() const { return itemStyle_; }
    TTBItemOptions EffectiveOptions() const { return effectiveOptions_; }

    // --- operations ---
    virtual void Changed(bool needResize);
    virtual void BeforePopup(TTBCustomItem& sender, bool fromLink);
    virtual void EnabledStateChanged();
    // The toolbar view a chevron item stands for; none for ordinary items.
    virtual TTBView* ChevronParentView() { return nullptr; }
    virtual std::unique_ptr<TTBItemViewer> CreateViewer(TTBView& view, int groupLevel);
    virtual bool ViewerNeedsReplacing(const TTBItemViewer& viewer) const { return false; }
    virtual void Click();
    void UpdateFromAction();
    // Finds and clicks the item of this tree whose ShortCut is the key with the shift state.
    bool HandleShortCut(int key, unsigned shift);
    std::string ShortCutText() const;
    // Shows the children as a popup menu at a screen point and runs the menu loop (through the
    // ui's popup runner); the clicked item, or none.
    TTBCustomItem* Popup(int x, int y, bool trackRightButton,
                         TTBPopupAlignment alignment = tbpaLeft,
                         bool returnClickedItemOnly = false);

    // Expires when the item is freed; holders of a pointer that may outlive the item keep this.
    std::weak_ptr<const char> LifeToken() const { return life_; }

    // What owns a root item (a toolbar or popup menu); none otherwise.
    void* ParentComponent() const { return parentComponent_; }
    void SetParentComponent(void* owner) { parentComponent_ = owner; }

protected:
    void SetItemStyle(TTBItemStyle style) { itemStyle_ = style; }
    // Stores a property and tells the views (nothing when the value is unchanged).
    template <class T>
    void ChangeProperty(T& field, const T& value, bool needResize) {
        if (field == value) return;
        field = value;
        Changed(needResize);
    }
    void RecomputeEffectiveOptions();

private:
    friend class TTBAction;
    void ImageListChanged(TTBImageListBase& list) override;
    void ImageListFreed(TTBImageListBase& list) override;
    void notifyFrom(TTBCustomItem* concerned, TTBItemChangeKind kind, int index,
                    TTBCustomItem* item, int depth);
    void deliver(TTBCustomItem* concerned, TTBItemChangeKind kind, int index, TTBCustomItem* item);
    void uncheckGroupSiblings();
    void applyAction();
    void actionFreed();
    void setImageList(TTBImageListBase*& field, TBSize& seen, TTBImageListBase* value);

    struct ListenerEntry {
        TTBItemListener* listener;
        int refCount;
    };

    std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
    TTBCustomItem* parent_ = nullptr;
    std::vector<std::unique_ptr<TTBCustomItem>> children_;
    std::unique_ptr<std::vector<TTBCustomItem*>> linkParents_;
    std::unique_ptr<std::vector<ListenerEntry>> listeners_;
    void* parentComponent_ = nullptr;

    TTBAction* action_ = nullptr;
    bool autoCheck_ = false;
    std::string caption_;
    bool checked_ = false;
    TTBItemDisplayMode displayMode_ = nbdmDefault;
    bool enabled_ = true;
    int groupIndex_ = 0;
    int helpContext_ = 0;
    int tag_ = 0;
    std::string hint_;
    int imageIndex_ = -1;
    TTBImageListBase* images_ = nullptr;
    TBSize imagesSeen_;
    TTBImageListBase* subMenuImages_ = nullptr;
    TBSize subMenuImagesSeen_;
    bool inheritOptions_ = true;
    TTBCustomItem* linkSubitems_ = nullptr;
    TTBItemOptions maskOptions_ = 0;
    TTBItemOptions options_ = 0;
    TTBItemOptions effectiveOptions_ = 0;
    bool radioItem_ = false;
    TShortCut shortCut_ = 0;
    bool visible_ = true;
    std::string name_;
    TTBItemStyle itemStyle_ = isSelectable | isRedrawOnSelChange | isRedrawOnMouseOverChange;
};

// SubitemsSource: the item named by LinkSubitems, or the item itself.
TTBCustomItem* SubitemsSource(TTBCustomItem* item);

class TTBItem : public TTBCustomItem {};
class TTBRootItem : public TTBCustomItem {};

class TTBSubmenuItem : public TTBCustomItem {
public:
    TTBSubmenuItem();
    bool DropdownCombo() const { return (ItemStyle() & isCombo) != 0; }
    void SetDropdownCombo(bool v);
};

class TTBSeparatorItem : public TTBCustomItem {
public:
    TTBSeparatorItem();
    bool Blank() const { return blank_; }
    void SetBlank(bool v);
    std::unique_ptr<TTBItemViewer> CreateViewer(TTBView& view, int groupLevel) override;

private:
    bool blank_ = false;
};

class TTBControlItem : public TTBCustomItem {
public:
    TTBControlItem();
    ~TTBControlItem() override;
    TTBControl* Control() const { return control_.get(); }
    // The item owns the control and frees it with itself.
    void SetControl(std::unique_ptr<TTBControl> control);
    // The control went away on its own (its window was destroyed): forget it.
    void ControlDestroyed();

private:
    std::unique_ptr<TTBControl> control_;
};

// --- posted clicks ---
// A click chosen in a menu runs after the menu loop has returned: PostItemClick queues it in a
// per-thread slot list and asks the poster (the ui posts a queued call) to deliver the slot.
using TTBClickPoster = std::function<void(int slot)>;
void SetPostedClickPoster(TTBClickPoster poster);
void PostItemClick(TTBCustomItem* item);
// Delivers a posted slot: clicks the item still waiting there, nothing when it was cancelled.
void DeliverPostedClick(int slot);
// Number of targets still waiting (cancelled ones not counted).
int PendingPostedClicks();

// The ui's popup menu runner behind TTBCustomItem::Popup.
using TTBPopupRunner =
    std::function<TTBCustomItem*(TTBCustomItem& item, int x, int y, bool trackRightButton,
                                 TTBPopupAlignment, bool returnClickedItemOnly)>;
// Returns the runner it replaces, so that a stand-in can give it back.
TTBPopupRunner SetPopupRunner(TTBPopupRunner runner);

// Exceptions of handlers that run outside a caller (shortcut clicks, posted clicks) go here; the
// default logs them.
void SetItemExceptionHandler(std::function<void(const std::exception&)> handler);
void HandleItemException(const std::exception& e);

} // namespace quorvel
