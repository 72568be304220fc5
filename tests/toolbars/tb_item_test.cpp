/*
 * Builds small item trees under a root with no window at all, changes them, and checks both the
 * resulting state and what listeners were told. A Recorder registered on an item collects each
 * notification, and the tests empty its notes between steps so that an expectation covers one
 * change. Recorders are registered by address and destroyed before the root declared above them,
 * so they are removed first. Clicks, actions and shortcuts are observed through handlers that
 * count or log into locals. Two hooks, for handler exceptions and for posted clicks, are set
 * through free functions and have to be reset before those locals go.
 */
#include "toolbars/tb_item.h"
#include "toolbars/tb_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::addItem;

// One ItemNotification call. The field order follows the parameter order, because the recorder
// fills it by position. The pointers may outlive their items, so they are for comparing with other
// addresses, not for reading through.
struct Note {
    TTBCustomItem* notifier;
    TTBCustomItem* concerned;
    bool relayed;
    TTBItemChangeKind kind;
    int index;
    TTBCustomItem* item;
};

class Recorder : public TTBItemListener {
public:
    void ItemNotification(TTBCustomItem& notifier, TTBCustomItem* concerned, bool relayed,
                          TTBItemChangeKind kind, int index, TTBCustomItem* item) override {
        notes.push_back({&notifier, concerned, relayed, kind, index, item});
        // The note is stored before the hook runs, so a hook that unregisters the recorder still
        // leaves this delivery counted.
        if (onNote) onNote();
    }
    void ItemFreeing(TTBCustomItem& item) override { freed.push_back(&item); }
    // Reduces the notes to their kinds, so that a whole sequence can be compared in order with one
    // expected list.
    std::vector<TTBItemChangeKind> kinds() const {
        std::vector<TTBItemChangeKind> k;
        for (const Note& n : notes)
            k.push_back(n.kind);
        return k;
    }
    std::vector<Note> notes;
    std::vector<TTBCustomItem*> freed;
    std::function<void()> onNote;
};

TEST(TBItemTree, InsertDeleteMoveAndTheirNotifications) {
    TTBRootItem root;
    Recorder rec;
    root.AddListener(&rec);
    TTBCustomItem* a = addItem(root, "A");
    // addItem causes two changes: the insertion, bracketed by an update, and then the caption
    // going from empty to "A", which asks for a new layout. The insertion itself is therefore note
    // 1.
    EXPECT_EQ(rec.kinds(),
              (std::vector{ickBeginUpdate, ickInserted, ickEndUpdate, ickInvalidateAndResize}));
    EXPECT_EQ(rec.notes[1].index, 0);
    EXPECT_EQ(rec.notes[1].item, a);
    TTBCustomItem* b = addItem(root, "B");
    rec.notes.clear();

    // A move is a deletion and an insertion inside one outer update. The insertion brings its own
    // begin and end, which is why two ends close the sequence.
    root.Move(1, 0);
    EXPECT_EQ(root.Items(0), b);
    EXPECT_EQ(rec.kinds(), (std::vector{ickBeginUpdate, ickDeleting, ickBeginUpdate, ickInserted,
                                        ickEndUpdate, ickEndUpdate}));
    rec.notes.clear();
    root.Move(0, 0); // equal indexes do nothing
    EXPECT_TRUE(rec.notes.empty());

    // After the move A is at index 1. Delete hands the item over instead of freeing it, so its
    // parent can still be read below. It sends a single note with no update around it, unlike an
    // insertion.
    std::unique_ptr<TTBCustomItem> taken = root.Delete(1);
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(a->Parent(), nullptr);
    ASSERT_EQ(rec.notes.size(), 1u);
    EXPECT_EQ(rec.notes[0].kind, ickDeleting);
    EXPECT_EQ(root.IndexOf(a), -1);
    root.RemoveListener(&rec);
}

TEST(TBItemTree, ErrorsCarryTheFixedTexts) {
    TTBRootItem root;
    TTBRootItem other;
    TTBCustomItem* a = addItem(root, "A");
    // Catches only ETBItemError, so an exception of another type fails the test. The text is
    // copied because the exception object is gone after the catch block.
    const auto message = [](auto f) {
        try {
            f();
        } catch (const ETBItemError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // The root holds one item, so 0 is its only valid index and 1 is already out of range, also as
    // the target of a move.
    EXPECT_EQ(message([&] { root.Items(1); }), "Toolbar item index out of range");
    EXPECT_EQ(message([&] { root.Items(-1); }), "Toolbar item index out of range");
    EXPECT_EQ(message([&] { root.Insert(3, std::make_unique<TTBItem>()); }),
              "Toolbar item index out of range");
    EXPECT_EQ(message([&] { root.Move(0, 1); }), "Toolbar item index out of range");
    // Inserting an item that has a parent: take it back first.
    std::unique_ptr<TTBCustomItem> owned = root.Delete(0);
    // The address is kept because owned is empty once the item has been moved into the other root.
    TTBCustomItem* raw = owned.get();
    other.Insert(0, std::move(owned));
    EXPECT_EQ(raw, a);
    EXPECT_EQ(a->Parent(), &other);
}

TEST(TBItemTree, FreeingAChildTellsListenersAndLeavesTheParent) {
    TTBRootItem root;
    TTBSubmenuItem* sub = addItem<TTBSubmenuItem>(root, "Sub");
    addItem(*sub, "x");
    Recorder parentRec;
    Recorder subRec;
    root.AddListener(&parentRec);
    sub->AddListener(&subRec);
    // Clearing frees the submenu. Its own listener hears that it is being freed, while the
    // parent's listener hears a deletion. The freeing of the nested "x" is not reported to the
    // submenu's listener, hence exactly one entry.
    root.Clear();
    EXPECT_EQ(root.Count(), 0);
    ASSERT_EQ(subRec.freed.size(), 1u);
    EXPECT_EQ(subRec.freed[0], sub);
    ASSERT_FALSE(parentRec.notes.empty());
    EXPECT_EQ(parentRec.notes.back().kind, ickDeleting);
    // Only this recorder is removed: the submenu the other one was registered with no longer
    // exists.
    root.RemoveListener(&parentRec);
}

TEST(TBItemTree, ListenersMayLeaveDuringDeliveryAndCountRegistrations) {
    TTBRootItem root;
    Recorder first;
    Recorder second;
    root.AddListener(&first);
    root.AddListener(&first); // counted twice: one removal keeps it
    root.AddListener(&second);
    // Unregisters from inside the delivery, one registration at a time. The second listener must
    // still be reached in the same round.
    first.onNote = [&] { root.RemoveListener(&first); };
    // The registrations of the first recorder go 2, 1, 0 over the three rounds. It gets one note
    // per round while registered, not one per registration, so it ends with 2 notes and the second
    // recorder with 3.
    root.Notify(ickInvalidate, -1, &root);
    EXPECT_EQ(first.notes.size(), 1u);
    EXPECT_EQ(second.notes.size(), 1u);
    root.Notify(ickInvalidate, -1, &root);
    EXPECT_EQ(first.notes.size(), 2u); // still registered once
    EXPECT_EQ(second.notes.size(), 2u);
    root.Notify(ickInvalidate, -1, &root);
    EXPECT_EQ(first.notes.size(), 2u);
    EXPECT_EQ(second.notes.size(), 3u);
    root.RemoveListener(&second);
}

TEST(TBItemProperties, UnchangedValuesNotifyNothingAndImageIndexDecidesTheResize) {
    TTBRootItem root;
    TTBCustomItem* a = addItem(root, "A");
    Recorder rec;
    root.AddListener(&rec);
    // These are the values the item already has: the caption from addItem, and the enabled and
    // visible state it starts with.
    a->SetCaption("A");
    a->SetEnabled(true);
    a->SetVisible(true);
    EXPECT_TRUE(rec.notes.empty());

    struct Case {
        int from;
        int to;
        TTBItemChangeKind kind;
    };
    // Going from one image index to another only needs a repaint. Going to or from -1 changes the
    // room the item takes, so it needs a new layout.
    for (const Case& c : {Case{3, 5, ickInvalidate}, Case{5, -1, ickInvalidateAndResize},
                          Case{-1, 3, ickInvalidateAndResize}}) {
        a->SetImageIndex(c.from);
        // Setting the starting index can notify as well, so the notes are emptied before the
        // change under test.
        rec.notes.clear();
        a->SetImageIndex(c.to);
        ASSERT_EQ(rec.notes.size(), 1u) << c.from << "->" << c.to;
        EXPECT_EQ(rec.notes[0].kind, c.kind) << c.from << "->" << c.to;
        EXPECT_EQ(rec.notes[0].item, a);
    }
    rec.notes.clear();
    a->SetChecked(true);
    a->SetEnabled(false);
    EXPECT_EQ(rec.kinds(), (std::vector{ickInvalidate, ickInvalidate}));
    a->SetCaption("B");
    a->SetVisible(false);
    EXPECT_EQ(rec.notes.back().kind, ickInvalidateAndResize);
    root.RemoveListener(&rec);
}

TEST(TBItemProperties, OptionsAreNormalisedAndInherited) {
    TTBRootItem root;
    TTBSubmenuItem* sub = addItem<TTBSubmenuItem>(root, "Sub");
    TTBCustomItem* child = addItem(*sub, "c");
    sub->SetOptions(tboToolbarSize);
    EXPECT_EQ(sub->Options(), 0u); // tboToolbarSize without tboToolbarStyle is dropped
    sub->SetOptions(tboDefault | tboShowHint | tboToolbarStyle | tboToolbarSize);
    // The child has set no options itself: all three come from its parent. tboDefault is not
    // passed down.
    EXPECT_EQ(child->EffectiveOptions(), unsigned(tboShowHint | tboToolbarStyle | tboToolbarSize));
    child->SetMaskOptions(tboToolbarStyle);
    EXPECT_EQ(child->EffectiveOptions(), unsigned(tboShowHint)); // size dropped with the style
    child->SetInheritOptions(false);
    // With inheritance off only the child's own options count, and it has none.
    EXPECT_EQ(child->EffectiveOptions(), 0u);
}

TEST(TBItemRadioGroups, OnlyTheSameGroupIsUnchecked) {
    TTBRootItem root;
    std::vector<TTBCustomItem*> items;
    for (int group : {0, 67, 67, 5, 67, 0}) {
        TTBCustomItem* i = addItem(root, "i");
        i->SetGroupIndex(group);
        // The group is set before the check, so each check competes at once: item 2 unchecks item
        // 1, then item 4 unchecks item 2.
        i->SetChecked(true);
        items.push_back(i);
    }
    // The last 67 checked wins; groups 0 and 5 keep their checks.
    const std::vector<bool> after{true, false, false, true, true, true};
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->Checked(), after[i]) << i;
    items[1]->SetChecked(true);
    EXPECT_FALSE(items[4]->Checked());
    // Items 0 and 5 share index 0 and are both still checked, since 0 means no radio group.
    EXPECT_TRUE(items[0]->Checked());
    EXPECT_TRUE(items[5]->Checked());
    // A new group index on a checked item unchecks its new group.
    items[3]->SetGroupIndex(67);
    EXPECT_FALSE(items[1]->Checked());
    EXPECT_TRUE(items[3]->Checked());
}

TEST(TBItemLinks, LinkSubitemsToItselfStoresNoneAndAFreedTargetUnlinks) {
    TTBRootItem root;
    TTBSubmenuItem* sub = addItem<TTBSubmenuItem>(root, "Sub");
    // An item linked to itself would be its own source, so the link is stored as null and
    // SubitemsSource falls back to the item.
    sub->SetLinkSubitems(sub);
    EXPECT_EQ(sub->LinkSubitems(), nullptr);
    EXPECT_EQ(SubitemsSource(sub), sub);
    // Held by pointer so that the target can be destroyed while the submenu linking to it lives
    // on.
    auto shared = std::make_unique<TTBRootItem>();
    addItem(*shared, "shared entry");
    sub->SetLinkSubitems(shared.get());
    EXPECT_EQ(SubitemsSource(sub), shared.get());
    shared.reset();
    EXPECT_EQ(sub->LinkSubitems(), nullptr);
}

TEST(TBItemLinks, EmbeddedGroupsRelayUpToTenLevels) {
    // An item style only derived classes set: a chain of embedded groups, each inside the last.
    struct Embedded : TTBCustomItem {
        Embedded() { SetItemStyle(ItemStyle() | isEmbeddedGroup); }
    };
    TTBRootItem root;
    Recorder rec;
    root.AddListener(&rec);
    TTBCustomItem* level = &root;
    std::vector<TTBCustomItem*> chain;
    for (int i = 0; i < 13; ++i) {
        level = level->AddNew<Embedded>();
        chain.push_back(level);
    }
    // A change at depth d is relayed d levels up to the root; beyond 11 levels it stops.
    for (int depth : {1, 10, 11, 12, 13}) {
        rec.notes.clear();
        // chain[0] is a child of the root, so chain[depth - 1] lies depth levels down. The only
        // recorder is on the root, and its count shows whether the change got all the way up.
        chain[depth - 1]->Notify(ickInvalidate, -1, chain[depth - 1]);
        EXPECT_EQ(rec.notes.size(), depth <= 11 ? 1u : 0u) << depth;
        if (!rec.notes.empty()) {
            EXPECT_TRUE(rec.notes[0].relayed);
        }
    }
    root.RemoveListener(&rec);
}

TEST(TBItemLinks, AListLinkedByAnEmbeddedItemUpdatesItsParentMenu) {
    struct Embedded : TTBCustomItem {
        Embedded() { SetItemStyle(ItemStyle() | isEmbeddedGroup); }
    };
    TTBRootItem fileMenu;
    TTBRootItem container;
    Embedded* mru = fileMenu.AddNew<Embedded>();
    // The container is not below the file menu. An insertion into it reaches the menu only through
    // this link, and from there up from the embedded item to its parent.
    mru->SetLinkSubitems(&container);
    Recorder rec;
    fileMenu.AddListener(&rec);
    TTBCustomItem* entry = addItem(container, "&1 a.qld");
    bool sawInsert = false;
    // The flag takes the value of relayed, so an insertion reported as the menu's own would not
    // satisfy the test.
    for (const Note& n : rec.notes)
        if (n.kind == ickInserted && n.item == entry) sawInsert = n.relayed;
    EXPECT_TRUE(sawInsert);
    fileMenu.RemoveListener(&rec);
}

TEST(TBItemClick, AutoCheckOnClickAndActions) {
    TTBRootItem root;
    TTBCustomItem* a = addItem(root, "A");
    int clicks = 0;
    a->OnClick = [&](TTBCustomItem&) { ++clicks; };
    a->SetAutoCheck(true);
    a->Click();
    EXPECT_TRUE(a->Checked());
    EXPECT_EQ(clicks, 1);
    a->SetEnabled(false);
    // A disabled item ignores the click, so the count stays at 1.
    a->Click();
    EXPECT_EQ(clicks, 1);

    TTBAction action;
    int executed = 0;
    action.OnExecute = [&](TTBAction&) { ++executed; };
    action.SetCaption("Run");
    action.SetShortCut(ShortCut('R', ssCtrl));
    TTBCustomItem* b = addItem(root, "old");
    // Linking takes over the action's caption and shortcut, so "old" is replaced. The item has no
    // OnClick here, and its click runs the action.
    b->SetAction(&action);
    EXPECT_EQ(b->Caption(), "Run");
    EXPECT_EQ(b->ShortCutText(), "Ctrl+R");
    b->Click();
    EXPECT_EQ(executed, 1);
    // A linked caption follows the action; one changed on the item stays.
    action.SetCaption("Go");
    EXPECT_EQ(b->Caption(), "Go");
    b->SetCaption("Own");
    action.SetCaption("Again");
    EXPECT_EQ(b->Caption(), "Own");
    // The link is kept per property: the caption was detached above, but the enabled state still
    // follows the action.
    action.SetEnabled(false);
    EXPECT_FALSE(b->Enabled());
}

TEST(TBItemClick, AFreedActionUnlinks) {
    TTBRootItem root;
    TTBCustomItem* b = addItem(root, "b");
    {
        TTBAction action;
        b->SetAction(&action);
        action.SetCaption("linked");
        EXPECT_EQ(b->Caption(), "linked");
    }
    EXPECT_EQ(b->Action(), nullptr);
    b->Click(); // nothing left to run
}

TEST(TBItemClick, BeforePopupClicksPlainSubmenusButNotCombos) {
    TTBRootItem root;
    TTBSubmenuItem* plain = addItem<TTBSubmenuItem>(root, "Plain");
    TTBSubmenuItem* combo = addItem<TTBSubmenuItem>(root, "Combo");
    combo->SetDropdownCombo(true);
    std::vector<std::string> log;
    for (TTBSubmenuItem* s : {plain, combo}) {
        s->OnClick = [&log](TTBCustomItem& i) { log.push_back("click " + i.Caption()); };
        s->OnPopup = [&log](TTBCustomItem& i, bool fromLink) {
            log.push_back("popup " + i.Caption() + (fromLink ? " link" : ""));
        };
        // Opening a plain submenu reports the popup first and then counts as a click. A combo
        // reports only the popup.
        s->BeforePopup(*s, false);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"popup Plain", "click Plain", "popup Combo"}));
}

TEST(TBItemShortCuts, FoundThroughSubmenusAndLinksButNotPastDisabledItems) {
    TTBRootItem root;
    TTBSubmenuItem* file = addItem<TTBSubmenuItem>(root, "File");
    TTBCustomItem* save = addItem(*file, "Save");
    save->SetShortCut(ShortCut('S', ssCtrl));
    int saves = 0;
    int popups = 0;
    save->OnClick = [&](TTBCustomItem&) { ++saves; };
    file->OnPopup = [&](TTBCustomItem&, bool) { ++popups; };
    EXPECT_TRUE(root.HandleShortCut('S', ssCtrl));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(popups, 1); // the submenu on the way prepared itself
    // The modifiers have to match exactly: S without Ctrl finds nothing.
    EXPECT_FALSE(root.HandleShortCut('S', 0));
    // A disabled submenu blocks the search below it, although Save itself is still enabled.
    file->SetEnabled(false);
    EXPECT_FALSE(root.HandleShortCut('S', ssCtrl));
    EXPECT_EQ(saves, 1);

    // A chain of links is followed at most 25 deep.
    for (int depth : {24, 26}) {
        TTBRootItem menu;
        std::vector<std::unique_ptr<TTBRootItem>> hops;
        TTBCustomItem* from = addItem<TTBSubmenuItem>(menu, "start");
        // Each round links the current item to a new root whose only child is the next item to
        // link from. The target, a plain child of the last hop, is thus reached after exactly
        // depth links: 24 stays within the limit, 26 goes past it.
        for (int i = 0; i < depth; ++i) {
            hops.push_back(std::make_unique<TTBRootItem>());
            TTBSubmenuItem* next = addItem<TTBSubmenuItem>(*hops.back(), "hop");
            from->SetLinkSubitems(hops.back().get());
            from = next;
        }
        TTBCustomItem* target = addItem(*from, "target");
        target->SetShortCut(ShortCut(VK_F12, 0));
        int hits = 0;
        target->OnClick = [&](TTBCustomItem&) { ++hits; };
        menu.HandleShortCut(VK_F12, 0);
        EXPECT_EQ(hits, depth <= 24 ? 1 : 0) << depth;
    }
}

TEST(TBItemShortCuts, TextComesFromTheTabOrTheShortCut) {
    TTBItem item;
    EXPECT_EQ(item.ShortCutText(), "");
    // The text names Shift before Ctrl by its own fixed order. The flags are combined as bits, so
    // their order here does not matter.
    item.SetShortCut(ShortCut(VK_DELETE, ssShift | ssCtrl));
    EXPECT_EQ(item.ShortCutText(), "Shift+Ctrl+Del");
    // Text after a tab in the caption wins over the shortcut, which is still set to Delete.
    item.SetCaption("Zoom\tCtrl+Wheel");
    EXPECT_EQ(item.ShortCutText(), "Ctrl+Wheel");
    EXPECT_EQ(ShortCutToText(ShortCut(VK_F1 + 4, ssAlt)), "Alt+F5");
}

TEST(TBItemShortCuts, AHandlerThatThrowsIsReportedAndTheItemStaysUsable) {
    TTBRootItem root;
    TTBCustomItem* a = addItem(root, "A");
    a->SetShortCut(ShortCut('A', ssCtrl));
    int calls = 0;
    a->OnClick = [&](TTBCustomItem&) {
        // Throws on the first call only, so that the second key press shows the item still reacts.
        if (++calls == 1) throw std::runtime_error("boom");
    };
    std::vector<std::string> reported;
    SetItemExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
    // The key counts as handled even though the handler threw.
    EXPECT_TRUE(root.HandleShortCut('A', ssCtrl));
    EXPECT_TRUE(root.HandleShortCut('A', ssCtrl));
    // The handler refers to a local vector, so it must not stay installed after this test.
    SetItemExceptionHandler(nullptr);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(reported, std::vector<std::string>{"boom"});
}

TEST(TBPostedClicks, RunLaterOnceAndNotAtAllForAFreedItem) {
    std::vector<int> posted;
    // Records the slot numbers instead of posting messages, so the test decides when each click
    // arrives. The expected slots 0 and 1 rely on no click being pending from before.
    SetPostedClickPoster([&](int slot) { posted.push_back(slot); });
    TTBRootItem root;
    TTBCustomItem* a = addItem(root, "A");
    TTBCustomItem* b = addItem(root, "B");
    int aClicks = 0;
    int bClicks = 0;
    a->OnClick = [&](TTBCustomItem&) { ++aClicks; };
    b->OnClick = [&](TTBCustomItem&) { ++bClicks; };
    PostItemClick(a);
    PostItemClick(b);
    EXPECT_EQ(posted, (std::vector{0, 1}));
    EXPECT_EQ(aClicks, 0);
    EXPECT_EQ(PendingPostedClicks(), 2);
    root.Remove(b); // freed before its message arrives: cancelled
    EXPECT_EQ(PendingPostedClicks(), 1);
    // Slot 1 is delivered too, although its click was cancelled: a message already posted may
    // still arrive and must then do nothing.
    for (int slot : posted)
        DeliverPostedClick(slot);
    DeliverPostedClick(0); // a second delivery of the slot finds it empty
    EXPECT_EQ(aClicks, 1);
    EXPECT_EQ(bClicks, 0);
    EXPECT_EQ(PendingPostedClicks(), 0);
    SetPostedClickPoster(nullptr);
}

} // namespace
} // namespace quorvel
