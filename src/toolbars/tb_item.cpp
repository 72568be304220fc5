/*
 * Keeps the tree of toolbar items, carries their changes to listeners and runs their clicks. A
 * setter that affects the display stores its value and calls Changed, which notifies the parent;
 * Notify relays through embedded groups and links before it delivers to listeners. Actions and
 * image lists hold plain pointers back to the items they serve, so the link is cut when either end
 * is freed. Clicks arrive directly, by shortcut search or through posted slots, and the latter two
 * pass handler exceptions to HandleItemException. Posted slots belong to one thread, while the
 * popup runner and the exception handler are shared by the process.
 */
#include "toolbars/tb_item.h"

#include "platform/log.h"
#include "platform/text.h"
#include "toolbars/tb_view.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace quorvel {

namespace {

// Per-thread posted-click slots. A slot holds the waiting item, or none once it was delivered or
// its item was freed (the cancellation).
struct PostedClicks {
    std::vector<TTBCustomItem*> slots;
    // Runs parallel to slots. A cancelled slot is null but stays used until its delivery arrives,
    // so its number cannot go to another item that the late delivery would then click.
    std::vector<bool> used;
    TTBClickPoster poster;
};

PostedClicks& postedClicks() {
    thread_local PostedClicks clicks;
    return clicks;
}

// Clears all matches, because an item posted twice waits in two slots. The used marks stay set for
// the deliveries still on their way.
void cancelPostedClicks(TTBCustomItem* item) {
    for (auto& slot : postedClicks().slots)
        if (slot == item) slot = nullptr;
}

TTBPopupRunner& popupRunner() {
    static TTBPopupRunner runner;
    return runner;
}

std::function<void(const std::exception&)>& exceptionHandler() {
    static std::function<void(const std::exception&)> handler;
    return handler;
}

struct KeyName {
    int key;
    const char* name;
};
constexpr std::array<KeyName, 17> kKeyNames{{{VK_BACK, "BkSp"},
                                             {VK_TAB, "Tab"},
                                             {VK_RETURN, "Enter"},
                                             {VK_ESCAPE, "Esc"},
                                             {VK_SPACE, "Space"},
                                             {VK_PRIOR, "PgUp"},
                                             {VK_NEXT, "PgDn"},
                                             {VK_END, "End"},
                                             {VK_HOME, "Home"},
                                             {VK_LEFT, "Left"},
                                             {VK_UP, "Up"},
                                             {VK_RIGHT, "Right"},
                                             {VK_DOWN, "Down"},
                                             {VK_INSERT, "Ins"},
                                             {VK_DELETE, "Del"},
                                             {0xBD, "-"},
                                             {0xBB, "+"}}};

} // namespace

// The low byte selects the name and the modifiers go in front in the fixed order Shift, Ctrl, Alt:
// 0x6053 has key 0x53 ('S') and the bits 0x4000 and 0x2000, which gives "Shift+Ctrl+S".
std::string ShortCutToText(TShortCut shortCut) {
    const int key = shortCut & 0xFF;
    std::string name;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
        name = std::string(1, static_cast<char>(key));
    } else if (key >= VK_F1 && key < VK_F1 + 24) {
        // The range covers F1 to F24; for example 0x74 - 0x70 + 1 gives "F5".
        name = platform::Concat("F", std::to_string(key - VK_F1 + 1));
    } else {
        for (const KeyName& k : kKeyNames)
            if (k.key == key) name = k.name;
    }
    // A key without a name yields no text at all, even with modifiers set, so a bare "Ctrl+" is
    // not returned.
    if (name.empty()) return {};
    std::string text;
    if (shortCut & scShift) text += "Shift+";
    if (shortCut & scCtrl) text += "Ctrl+";
    if (shortCut & scAlt) text += "Alt+";
    return text + name;
}

// ---------------------------------------------------------------------------------------------
// Image lists and actions

TTBImageListBase::~TTBImageListBase() {
    // A client removes itself while it is told, so walk a copy.
    const std::vector<Client*> clients = clients_;
    // The derived list is already destroyed at this point, so a client may still unregister but
    // must not call the pure virtual Count().
    for (Client* c : clients)
        c->ImageListFreed(*this);
}

void TTBImageListBase::SetSize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    Changed();
}

void TTBImageListBase::AddClient(Client* client) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end())
        clients_.push_back(client);
}

void TTBImageListBase::RemoveClient(Client* client) {
    std::erase(clients_, client);
}

void TTBImageListBase::Changed() {
    // The copy keeps the loop valid when a client registers or leaves during the call.
    const std::vector<Client*> clients = clients_;
    for (Client* c : clients)
        c->ImageListChanged(*this);
}

TTBAction::~TTBAction() {
    // actionFreed ends in SetAction(nullptr), which erases the item from clients_, hence the copy.
    // The items keep the values they last took from the action.
    const std::vector<TTBCustomItem*> clients = clients_;
    for (TTBCustomItem* item : clients)
        item->actionFreed();
}

// A linked item follows the action only while its value still equals the action's.
template <class V, class Apply>
void TTBAction::change(V& field, const V& value, Apply apply) {
    if (field == value) return;
    // The old value is needed after the field is overwritten, to tell which items still follow.
    // When the caption goes from "Save" to "Store", an item showing "Save" changes too, while one
    // that was given "Save all" keeps its own text.
    const V old = field;
    field = value;
    const std::vector<TTBCustomItem*> clients = clients_;
    for (TTBCustomItem* item : clients)
        apply(*item, old, value);
}

void TTBAction::SetCaption(const std::string& v) {
    change(caption_, v, [](TTBCustomItem& i, const std::string& o, const std::string& n) {
        if (i.Caption() == o) i.SetCaption(n);
    });
}
void TTBAction::SetChecked(bool v) {
    change(checked_, v, [](TTBCustomItem& i, bool o, bool n) {
        if (i.Checked() == o) i.SetChecked(n);
    });
}
void TTBAction::SetEnabled(bool v) {
    change(enabled_, v, [](TTBCustomItem& i, bool o, bool n) {
        if (i.Enabled() == o) i.SetEnabled(n);
    });
}
void TTBAction::SetHelpContext(int v) {
    change(helpContext_, v, [](TTBCustomItem& i, int o, int n) {
        if (i.HelpContext() == o) i.SetHelpContext(n);
    });
}
void TTBAction::SetHint(const std::string& v) {
    change(hint_, v, [](TTBCustomItem& i, const std::string& o, const std::string& n) {
        if (i.Hint() == o) i.SetHint(n);
    });
}
void TTBAction::SetImageIndex(int v) {
    change(imageIndex_, v, [](TTBCustomItem& i, int o, int n) {
        if (i.ImageIndex() == o) i.SetImageIndex(n);
    });
}
void TTBAction::SetShortCut(TShortCut v) {
    change(shortCut_, v, [](TTBCustomItem& i, TShortCut o, TShortCut n) {
        if (i.ShortCut() == o) i.SetShortCut(n);
    });
}
void TTBAction::SetVisible(bool v) {
    change(visible_, v, [](TTBCustomItem& i, bool o, bool n) {
        if (i.Visible() == o) i.SetVisible(n);
    });
}
void TTBAction::SetAutoCheck(bool v) {
    change(autoCheck_, v, [](TTBCustomItem& i, bool o, bool n) {
        if (i.AutoCheck() == o) i.SetAutoCheck(n);
    });
}

bool TTBAction::Execute() {
    if (!enabled_ || !OnExecute) return false;
    // SetChecked also passes the new state to the linked items that still match, so the handler
    // sees the action and those items already switched.
    if (autoCheck_) SetChecked(!checked_);
    OnExecute(*this);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Items

TTBCustomItem::TTBCustomItem() = default;

TTBCustomItem::~TTBCustomItem() {
    // A click delivered later would otherwise reach a freed item.
    cancelPostedClicks(this);
    // Listeners (views, popups) forget the item before anything of it goes.
    if (listeners_) {
        // A listener may well unregister in ItemFreeing, which changes or even frees the list, so
        // the loop walks a copy.
        const std::vector<ListenerEntry> entries = *listeners_;
        for (const ListenerEntry& e : entries)
            e.listener->ItemFreeing(*this);
    }
    Clear();
    if (parent_) {
        // Leave the parent through Delete so that its views drop this item's viewer.
        const int index = parent_->IndexOf(this);
        // Delete clears parent_ before it gives an item back, so parent_ is still set here when
        // the item is destroyed through a plain pointer. release() is essential: the parent's
        // unique_ptr would otherwise run this destructor a second time.
        if (index >= 0) parent_->Delete(index).release();
    }
    // Items linked here are unlinked; the link target forgets this link parent.
    if (linkParents_) {
        // SetLinkSubitems(nullptr) edits linkParents_ through ListRemoveAndFree, so the loop needs
        // its own copy. It also sends ickSubitemsChanged, which tells the listeners of the link
        // parent that the linked children are gone.
        const std::vector<TTBCustomItem*> parents = *linkParents_;
        for (TTBCustomItem* p : parents)
            p->SetLinkSubitems(nullptr);
    }
    if (linkSubitems_) ListRemoveAndFree(linkSubitems_->linkParents_, this);
    if (action_) std::erase(action_->clients_, this);
    if (images_) images_->RemoveClient(this);
    if (subMenuImages_) subMenuImages_->RemoveClient(this);
}

// Valid indexes run from 0 to Count() - 1; others throw. The parent keeps ownership of the
// returned item.
TTBCustomItem* TTBCustomItem::Items(int index) const {
    if (index < 0 || index >= Count()) throw ETBItemError(kItemIndexOutOfRange);
    return children_[index].get();
}

TTBCustomItem* TTBCustomItem::Add(std::unique_ptr<TTBCustomItem> item) {
    return Insert(Count(), std::move(item));
}

// An index equal to Count() appends. The item is taken by value, so when a check throws it is
// freed with the parameter and does not return to the caller.
TTBCustomItem* TTBCustomItem::Insert(int index, std::unique_ptr<TTBCustomItem> item) {
    if (!item) throw ETBItemError(kItemIndexOutOfRange);
    if (item->parent_) throw ETBItemError(kItemAlreadyInserted);
    if (index < 0 || index > Count()) throw ETBItemError(kItemIndexOutOfRange);
    TTBCustomItem* raw = item.get();
    children_.insert(children_.begin() + index, std::move(item));
    // Set before any notification, so that listeners already find the item in its place in the
    // tree.
    raw->parent_ = this;
    Notify(ickBeginUpdate, -1, nullptr);
    try {
        Notify(ickInserted, index, raw);
        // Inherited options depend on the new parent and are therefore worked out now. Doing it
        // inside the update bracket keeps a resulting resize in the same update as the insertion.
        raw->RecomputeEffectiveOptions();
    } catch (...) {
        // Listeners must see an end for the begin they were sent, even on failure. The item stays
        // inserted when the exception goes on to the caller.
        Notify(ickEndUpdate, -1, nullptr);
        throw;
    }
    Notify(ickEndUpdate, -1, nullptr);
    return raw;
}

std::unique_ptr<TTBCustomItem> TTBCustomItem::Delete(int index) {
    if (index < 0 || index >= Count()) throw ETBItemError(kItemIndexOutOfRange);
    TTBCustomItem* child = children_[index].get();
    // Sent while the child is still at its index and still has its parent, so listeners can look
    // it up. They must not add or remove children during this call, because index is used again
    // below.
    Notify(ickDeleting, index, child);
    child->parent_ = nullptr;
    // Ownership moves out first, so erase removes only an empty pointer and the child survives for
    // the caller.
    std::unique_ptr<TTBCustomItem> owned = std::move(children_[index]);
    children_.erase(children_.begin() + index);
    return owned;
}

int TTBCustomItem::IndexOf(const TTBCustomItem* item) const {
    for (int i = 0; i < Count(); ++i)
        if (children_[i].get() == item) return i;
    return -1;
}

std::unique_ptr<TTBCustomItem> TTBCustomItem::Remove(TTBCustomItem* item) {
    const int index = IndexOf(item);
    if (index < 0) return nullptr;
    return Delete(index);
}

// Going through Delete reports each removal. A child is freed only after it has left children_ and
// lost its parent_, so its destructor does not call back into this item.
void TTBCustomItem::Clear() {
    while (!children_.empty())
        Delete(Count() - 1); // last first; the returned owner frees it
}

// newIndex is the final position, counted after the removal. With A B C D, Move(0, 2) first leaves
// B C D and then inserts at 2, giving B C A D. Insert sends its own begin and end inside the outer
// pair, so listeners have to count nested updates.
void TTBCustomItem::Move(int curIndex, int newIndex) {
    if (curIndex < 0 || curIndex >= Count() || newIndex < 0 || newIndex >= Count())
        throw ETBItemError(kItemIndexOutOfRange);
    if (curIndex == newIndex) return;
    Notify(ickBeginUpdate, -1, nullptr);
    std::unique_ptr<TTBCustomItem> item = Delete(curIndex);
    Insert(newIndex, std::move(item));
    Notify(ickEndUpdate, -1, nullptr);
}

// Registrations are counted: a listener added twice is called once per change and needs two
// RemoveListener calls. The list is only allocated for items that have listeners.
void TTBCustomItem::AddListener(TTBItemListener* listener) {
    if (!listeners_) listeners_ = std::make_unique<std::vector<ListenerEntry>>();
    for (ListenerEntry& e : *listeners_)
        if (e.listener == listener) {
            ++e.refCount;
            return;
        }
    listeners_->push_back({listener, 1});
}

void TTBCustomItem::RemoveListener(TTBItemListener* listener) {
    if (!listeners_) return;
    for (size_t i = 0; i < listeners_->size(); ++i) {
        if ((*listeners_)[i].listener != listener) continue;
        if (--(*listeners_)[i].refCount == 0) listeners_->erase(listeners_->begin() + i);
        break;
    }
    // The list itself goes away with its last entry, which is why deliver tests listeners_ again
    // after each call.
    if (listeners_->empty()) listeners_.reset();
}

void TTBCustomItem::Notify(TTBItemChangeKind kind, int index, TTBCustomItem* item) {
    notifyFrom(this, kind, index, item, 0);
}

// Relays go out first and the item's own listeners are told last. Depths 0 to 10 relay further and
// depth 11 only delivers, which ends the recursion when links form a ring.
void TTBCustomItem::notifyFrom(TTBCustomItem* concerned, TTBItemChangeKind kind, int index,
                               TTBCustomItem* item, int depth) {
    // Embedded groups (MRU lists) show inline in their parent's views: relay there, and from a
    // linked container to every embedded item that links to it.
    if ((itemStyle_ & isEmbeddedGroup) && parent_ && depth <= 10)
        parent_->notifyFrom(concerned, kind, index, item, depth + 1);
    if (linkParents_ && depth <= 10) {
        const std::vector<TTBCustomItem*> parents = *linkParents_;
        for (TTBCustomItem* lp : parents) {
            if (lp == parent_ || !(lp->itemStyle_ & isEmbeddedGroup) || !lp->parent_) continue;
            // In the views of the other parent the embedded item stands for this container, so it
            // becomes the concerned item. If group G in toolbar T links to list L, an insertion
            // into L reaches T's listeners with G as concerned and an index that counts in L. A
            // change that was already relayed keeps its concerned item.
            lp->parent_->notifyFrom(concerned == this ? lp : concerned, kind, index, item,
                                    depth + 1);
        }
    }
    deliver(concerned, kind, index, item);
}

void TTBCustomItem::deliver(TTBCustomItem* concerned, TTBItemChangeKind kind, int index,
                            TTBCustomItem* item) {
    // A listener may unregister itself or others while it is called: advance only when the
    // entry just called is still at the index.
    size_t i = 0;
    while (listeners_ && i < listeners_->size()) {
        TTBItemListener* listener = (*listeners_)[i].listener;
        listener->ItemNotification(*this, concerned, concerned != this, kind, index, item);
        // With listeners A, B, C and B being called at index 1, B may remove A or itself; either
        // way C slides to index 1, no longer equals B, and is called next without a skip. The list
        // may also have been freed by the call.
        if (listeners_ && i < listeners_->size() && (*listeners_)[i].listener == listener) ++i;
    }
}

void TTBCustomItem::BeginViewUpdate() {
    Notify(ickBeginUpdate, -1, nullptr);
}
void TTBCustomItem::EndViewUpdate() {
    Notify(ickEndUpdate, -1, nullptr);
}

// A view shows the children of one item, so the parent's listeners are the ones to tell. An item
// without a parent has nobody to inform and the call does nothing.
void TTBCustomItem::Changed(bool needResize) {
    if (parent_) parent_->Notify(needResize ? ickInvalidateAndResize : ickInvalidate, -1, this);
}

void TTBCustomItem::SetCaption(const std::string& v) {
    ChangeProperty(caption_, v, true);
}

void TTBCustomItem::SetChecked(bool v) {
    if (checked_ == v) return;
    checked_ = v;
    Changed(false);
    // checked_ is set before the siblings are visited, and they are only switched off, so the
    // recursion ends after one level. Unchecking an item leaves its siblings alone, so a group can
    // have nothing checked.
    if (checked_) uncheckGroupSiblings();
}

void TTBCustomItem::uncheckGroupSiblings() {
    // Group 0 means no group. Otherwise only children of the same parent with the same number
    // exclude each other.
    if (groupIndex_ == 0 || !parent_) return;
    for (int i = 0; i < parent_->Count(); ++i) {
        TTBCustomItem* sibling = parent_->Items(i);
        if (sibling != this && sibling->groupIndex_ == groupIndex_) sibling->SetChecked(false);
    }
}

void TTBCustomItem::SetDisplayMode(TTBItemDisplayMode v) {
    ChangeProperty(displayMode_, v, true);
}

void TTBCustomItem::SetEnabled(bool v) {
    if (enabled_ == v) return;
    enabled_ = v;
    EnabledStateChanged();
}

void TTBCustomItem::EnabledStateChanged() {
    Changed(false);
}

void TTBCustomItem::SetGroupIndex(int v) {
    if (groupIndex_ == v) return;
    groupIndex_ = v;
    // A checked item that joins a group wins: the siblings already checked there are switched off.
    if (checked_) uncheckGroupSiblings();
}

void TTBCustomItem::SetImageIndex(int v) {
    if (imageIndex_ == v) return;
    // A negative index means no image. Going from -1 to 3 makes the image appear and needs new
    // layout, while 3 to 5 only needs a repaint because the list has one size for its images.
    const bool resize = (imageIndex_ < 0) != (v < 0);
    imageIndex_ = v;
    Changed(resize);
}

// Serves both image list fields. `seen` records the size at the time of linking, which later
// changes are compared with; it keeps its last value when the list is set to null.
void TTBCustomItem::setImageList(TTBImageListBase*& field, TBSize& seen, TTBImageListBase* value) {
    if (field) field->RemoveClient(this);
    field = value;
    if (field) {
        field->AddClient(this);
        seen = {field->Width(), field->Height()};
    }
}

void TTBCustomItem::SetImages(TTBImageListBase* v) {
    if (images_ == v) return;
    // Read before setImageList overwrites it. Swapping a 16 by 16 list for another of that size
    // only repaints, while a 24 by 24 list, or gaining or losing a list, asks for new layout.
    const TBSize old = imagesSeen_;
    const bool hadList = images_ != nullptr;
    setImageList(images_, imagesSeen_, v);
    const bool resize =
        hadList != (v != nullptr) || (v && (old.cx != v->Width() || old.cy != v->Height()));
    Changed(resize);
}

void TTBCustomItem::SetSubMenuImages(TTBImageListBase* v) {
    if (subMenuImages_ == v) return;
    setImageList(subMenuImages_, subMenuImagesSeen_, v);
    // These images concern the children of this item, so its own listeners are told rather than
    // those of the parent.
    Notify(ickSubMenuImagesChanged, -1, nullptr);
}

void TTBCustomItem::ImageListChanged(TTBImageListBase& list) {
    if (&list == subMenuImages_) {
        subMenuImagesSeen_ = {list.Width(), list.Height()};
        Notify(ickSubMenuImagesChanged, -1, nullptr);
    }
    if (&list == images_) {
        const TBSize now{list.Width(), list.Height()};
        // A list that grows from 16 by 16 to 24 by 24 differs from the recorded size and leads to
        // a new layout.
        if (now != imagesSeen_) {
            imagesSeen_ = now;
            Changed(true);
        }
    }
}

void TTBCustomItem::ImageListFreed(TTBImageListBase& list) {
    if (&list == images_) SetImages(nullptr);
    if (&list == subMenuImages_) SetSubMenuImages(nullptr);
}

void TTBCustomItem::SetInheritOptions(bool v) {
    if (inheritOptions_ == v) return;
    inheritOptions_ = v;
    RecomputeEffectiveOptions();
}

void TTBCustomItem::SetMaskOptions(TTBItemOptions v) {
    v = NormalizeOptions(v);
    if (maskOptions_ == v) return;
    maskOptions_ = v;
    RecomputeEffectiveOptions();
}

void TTBCustomItem::SetOptions(TTBItemOptions v) {
    // Normalizing before the comparison matches the stored form: tboToolbarSize without
    // tboToolbarStyle becomes 0 and, on an item with no options, changes nothing.
    v = NormalizeOptions(v);
    if (options_ == v) return;
    options_ = v;
    RecomputeEffectiveOptions();
}

void TTBCustomItem::RecomputeEffectiveOptions() {
    TTBItemOptions inherited = 0;
    if (inheritOptions_ && parent_) inherited = parent_->effectiveOptions_ & ~unsigned(tboDefault);
    // The mask removes inherited options only, so an item's own options win. With 0x140 from the
    // parent (tboToolbarStyle and tboSameWidth), mask 0x40 and own option 0x01, the result is
    // 0x101. tboDefault is not inherited, as the line above strips it.
    const TTBItemOptions now = NormalizeOptions((inherited & ~maskOptions_) | options_);
    // Children read nothing but the parent's effective options, so an unchanged result also ends
    // the walk for the whole subtree.
    if (now == effectiveOptions_) return;
    constexpr TTBItemOptions kLayoutOptions = tboDefault | tboDropdownArrow | tboImageAboveCaption |
                                              tboNoRotation | tboSameWidth | tboToolbarStyle |
                                              tboToolbarSize;
    // The exclusive or leaves the bits that differ. A change in the hint options alone is stored
    // and passed to the children, but causes no notification here.
    const bool resize = ((now ^ effectiveOptions_) & kLayoutOptions) != 0;
    effectiveOptions_ = now;
    if (resize) Changed(true);
    for (auto& child : children_)
        if (child->inheritOptions_) child->RecomputeEffectiveOptions();
}

// Keeps both ends in step: the link here and the entry in the target's linkParents_. Only a direct
// link to itself is refused; longer rings are possible, and the depth limits in notifyFrom and
// findShortCut bound them.
void TTBCustomItem::SetLinkSubitems(TTBCustomItem* v) {
    if (v == this) v = nullptr; // an item cannot show its own children through a link
    if (linkSubitems_ == v) return;
    if (linkSubitems_) ListRemoveAndFree(linkSubitems_->linkParents_, this);
    linkSubitems_ = v;
    if (v) ListAddUnique(v->linkParents_, this);
    Notify(ickSubitemsChanged, -1, nullptr);
}

void TTBCustomItem::SetRadioItem(bool v) {
    ChangeProperty(radioItem_, v, false);
}

void TTBCustomItem::SetVisible(bool v) {
    ChangeProperty(visible_, v, true);
}

void TTBCustomItem::SetName(const std::string& v) {
    if (name_ == v) return;
    name_ = v;
    if (parent_) parent_->Notify(ickNameChanged, -1, this);
}

// The action is not owned. Linking copies all its mirrored values over the item's own, while
// unlinking leaves the item as it is.
void TTBCustomItem::SetAction(TTBAction* action) {
    if (action_ == action) return;
    if (action_) std::erase(action_->clients_, this);
    action_ = action;
    if (action_) {
        action_->clients_.push_back(this);
        applyAction();
    }
}

// Unlike TTBAction::change, this overwrites values that the item had set for itself, after which
// it follows the action again.
void TTBCustomItem::applyAction() {
    TTBAction& a = *action_;
    SetAutoCheck(a.AutoCheck());
    SetCaption(a.Caption());
    SetChecked(a.Checked());
    SetEnabled(a.Enabled());
    SetHelpContext(a.HelpContext());
    SetHint(a.Hint());
    SetImageIndex(a.ImageIndex());
    SetShortCut(a.ShortCut());
    SetVisible(a.Visible());
}

void TTBCustomItem::UpdateFromAction() {
    if (action_) applyAction();
}

void TTBCustomItem::actionFreed() {
    SetAction(nullptr);
}

void TTBCustomItem::Click() {
    if (!enabled_) return;
    // When the item and its action agree on AutoCheck, the item does not toggle itself; Execute,
    // if it runs below, toggles the action and carries the state to the item.
    const bool autoCheckLinked = action_ && action_->AutoCheck() == autoCheck_;
    if (autoCheck_ && !autoCheckLinked) SetChecked(!checked_);
    // The item's own OnClick takes precedence: the action is executed only when there is none.
    if (action_ && !OnClick) {
        action_->Execute();
        return;
    }
    if (OnClick) OnClick(*this);
}

void TTBCustomItem::BeforePopup(TTBCustomItem& sender, bool fromLink) {
    // OnPopup comes first, so it can fill or adjust the children before the popup shows them.
    // Opening an ordinary submenu also counts as a click on it, whereas a combo opens without
    // being clicked.
    if (OnPopup) OnPopup(sender, fromLink);
    if (!(itemStyle_ & isCombo)) Click();
}

std::unique_ptr<TTBItemViewer> TTBCustomItem::CreateViewer(TTBView& view, int groupLevel) {
    return std::make_unique<TTBItemViewer>(view, *this, groupLevel);
}

std::string TTBCustomItem::ShortCutText() const {
    const size_t tab = caption_.find('\t');
    // Text after the first tab replaces the real shortcut in the display: "Open\tCtrl+O" gives
    // "Ctrl+O" whatever shortCut_ holds, and a tab at the end gives an empty text.
    if (tab != std::string::npos) return caption_.substr(tab + 1);
    return shortCut_ ? ShortCutToText(shortCut_) : std::string();
}

namespace {

// Depth-first search of the children for the shortcut, following links at most 25 deep.
// Returns the found item and sets `via` to the child of `from` on the way to it.
TTBCustomItem* findShortCut(TTBCustomItem* from, TShortCut sc, TTBCustomItem*& via, int links) {
    TTBCustomItem* source = from;
    if (from->LinkSubitems()) {
        // The count is passed by value, so the limit applies to each path and stops a ring of
        // links. Ordinary nesting is not counted.
        if (links >= 25) return nullptr;
        source = from->LinkSubitems();
        ++links;
    }
    for (int i = 0; i < source->Count(); ++i) {
        TTBCustomItem* child = source->Items(i);
        // A child is tested before its own subtree and the first match wins. Disabled and hidden
        // items match too; the caller checks Enabled.
        if (child->ShortCut() == sc) {
            via = child;
            return child;
        }
        // The caller needs only the first step of the path, so the steps found deeper down are
        // dropped.
        TTBCustomItem* ignored = nullptr;
        if (TTBCustomItem* found = findShortCut(child, sc, ignored, links)) {
            via = child;
            return found;
        }
    }
    return nullptr;
}

template <class F>
void guarded(F&& f) {
    // Only exceptions derived from std::exception are caught; others pass through to the caller.
    try {
        f();
    } catch (const std::exception& e) {
        HandleItemException(e);
    }
}

} // namespace

bool TTBCustomItem::HandleShortCut(int key, unsigned shift) {
    const TShortCut sc = quorvel::ShortCut(key, shift);
    // Items without a shortcut hold 0, so a search for 0 would match the first of them.
    if ((sc & 0xFF) == 0) return false;
    TTBCustomItem* current = this;
    // Each round goes down one level and searches again, because preparing a popup may change the
    // children. For Save inside File, the first round finds Save by way of File and prepares File;
    // the second starts at File, finds Save directly and clicks it. The guard ends the walk if the
    // levels never run out.
    for (int guard = 0; guard < 1000; ++guard) {
        TTBCustomItem* via = nullptr;
        TTBCustomItem* found = findShortCut(current, sc, via, 0);
        if (!found) return false;
        if (via == found) {
            // A disabled match ends the search, even if another item has the same shortcut.
            if (!found->Enabled()) return false;
            guarded([&] { found->Click(); });
            return true;
        }
        // Walk down: a submenu on the way prepares its popup as if it were opened.
        if (!via->Enabled()) return false;
        TTBCustomItem* source = SubitemsSource(via);
        // Refreshes the children from their actions, so that the next round judges their shortcuts
        // and enabled states by current values.
        for (int i = 0; i < source->Count(); ++i)
            source->Items(i)->UpdateFromAction();
        if (!(via->ItemStyle() & isEmbeddedGroup)) {
            // The link target is prepared before the item that links to it, and its handler can
            // tell the case by fromLink being true.
            if (via->LinkSubitems())
                guarded([&] { via->LinkSubitems()->BeforePopup(*via->LinkSubitems(), true); });
            guarded([&] { via->BeforePopup(*via, false); });
        }
        current = via;
    }
    return false;
}

TTBCustomItem* TTBCustomItem::Popup(int x, int y, bool trackRightButton,
                                    TTBPopupAlignment alignment, bool returnClickedItemOnly) {
    if (!popupRunner()) return nullptr;
    return popupRunner()(*this, x, y, trackRightButton, alignment, returnClickedItemOnly);
}

// Follows a single link only: if the target links on to a third item, the target itself is
// returned. Null is passed through.
TTBCustomItem* SubitemsSource(TTBCustomItem* item) {
    if (item && item->LinkSubitems()) return item->LinkSubitems();
    return item;
}

TTBSubmenuItem::TTBSubmenuItem() {
    SetItemStyle(ItemStyle() | isSubmenu | isSubitemsEditable);
}

void TTBSubmenuItem::SetDropdownCombo(bool v) {
    if (DropdownCombo() == v) return;
    // The style flag is the only place the setting is kept. It also stops BeforePopup from
    // clicking the item.
    SetItemStyle(v ? (ItemStyle() | isCombo) : (ItemStyle() & ~unsigned(isCombo)));
    Changed(true);
}

TTBSeparatorItem::TTBSeparatorItem() {
    SetItemStyle(
        (ItemStyle() & ~unsigned(isSelectable | isRedrawOnSelChange | isRedrawOnMouseOverChange)) |
        isSeparator | isClicksTransparent);
}

void TTBSeparatorItem::SetBlank(bool v) {
    if (blank_ == v) return;
    blank_ = v;
    Changed(false);
}

std::unique_ptr<TTBItemViewer> TTBSeparatorItem::CreateViewer(TTBView& view, int groupLevel) {
    return std::make_unique<TTBSeparatorItemViewer>(view, *this, groupLevel);
}

TTBControlItem::TTBControlItem() {
    SetItemStyle((ItemStyle() & ~unsigned(isSelectable)) | isClicksTransparent);
}

TTBControlItem::~TTBControlItem() = default;

void TTBControlItem::SetControl(std::unique_ptr<TTBControl> control) {
    // The assignment frees the previous control. Null is allowed and leaves the item without one.
    control_ = std::move(control);
    Changed(true);
}

void TTBControlItem::ControlDestroyed() {
    if (!control_) return;
    // Must come before reset, which destroys the wrapper: the wrapper has to forget its window
    // first. A repeated call finds no control and returns at the top.
    control_->ControlGone();
    control_.reset();
    Changed(true);
}

// ---------------------------------------------------------------------------------------------
// Posted clicks

void SetPostedClickPoster(TTBClickPoster poster) {
    postedClicks().poster = std::move(poster);
}

void PostItemClick(TTBCustomItem* item) {
    PostedClicks& pc = postedClicks();
    int slot = -1;
    // Takes the lowest free slot. Posting the same item again uses another slot, so it is clicked
    // once per post.
    for (size_t i = 0; i < pc.used.size(); ++i)
        if (!pc.used[i]) {
            slot = static_cast<int>(i);
            break;
        }
    if (slot < 0) {
        slot = static_cast<int>(pc.slots.size());
        pc.slots.push_back(nullptr);
        pc.used.push_back(false);
    }
    // Filled in before the poster is called, since a poster is free to deliver the slot at once.
    pc.slots[slot] = item;
    pc.used[slot] = true;
    if (pc.poster)
        pc.poster(slot);
    else
        DeliverPostedClick(slot); // no message loop to post through: run it now
}

void DeliverPostedClick(int slot) {
    PostedClicks& pc = postedClicks();
    // A number that is out of range or already delivered is ignored.
    if (slot < 0 || slot >= static_cast<int>(pc.slots.size()) || !pc.used[slot]) return;
    TTBCustomItem* item = pc.slots[slot];
    // The slot is released before the click runs, so a handler that posts again finds consistent
    // lists.
    pc.slots[slot] = nullptr;
    pc.used[slot] = false;
    // Only unused slots at the end are dropped, because waiting deliveries refer to slots by
    // number. With slots 0 and 2 in use, delivering 2 removes 2 and 1 and keeps 0.
    while (!pc.used.empty() && !pc.used.back()) {
        pc.used.pop_back();
        pc.slots.pop_back();
    }
    if (item) guarded([&] { item->Click(); });
}

int PendingPostedClicks() {
    const PostedClicks& pc = postedClicks();
    return static_cast<int>(std::count_if(pc.slots.begin(), pc.slots.end(),
                                          [](TTBCustomItem* i) { return i != nullptr; }));
}

TTBPopupRunner SetPopupRunner(TTBPopupRunner runner) {
    // The previous runner may be empty; handing it back later then makes Popup return null again.
    return std::exchange(popupRunner(), std::move(runner));
}

// Setting an empty handler brings back the logging in HandleItemException.
void SetItemExceptionHandler(std::function<void(const std::exception&)> handler) {
    exceptionHandler() = std::move(handler);
}

void HandleItemException(const std::exception& e) {
    if (exceptionHandler()) {
        exceptionHandler()(e);
        return;
    }
    platform::LogLine(std::string("Toolbar item handler failed: ") + e.what());
}

} // namespace quorvel
