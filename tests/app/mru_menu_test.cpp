#include "app/mru_menu_source.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

std::vector<std::string> captions(TTBCustomItem& item) {
    std::vector<std::string> out;
    for (int i = 0; i < item.Count(); ++i)
        out.push_back(item.Items(i)->Caption());
    return out;
}

TEST(MRUListItem, ShowsReordersAndRemovesTheEntries) {
    TTBMRUList list(4, "MRU");
    list.SetAddFullPath(false);
    int changes = 0;
    list.OnChange = [&](TTBMRUList&) { ++changes; }; // an earlier handler keeps running
    std::string clicked;
    list.OnClick = [&](TTBMRUList&, const std::string& f) { clicked = f; };
    TMRUListSource source(list);
    TTBMRUListMenu menu(source);

    TTBSubmenuItem file;
    auto* mru = file.AddNew<TTBMRUListItem>();
    EXPECT_EQ(mru->Caption(), "(MRU List)");
    EXPECT_TRUE(mru->ItemStyle() & isEmbeddedGroup);
    mru->SetMRUList(&menu);
    EXPECT_EQ(mru->LinkSubitems(), &menu.Container());

    // Entries show their names without the extension (the list hides it by default); a click
    // reads the file, so the files exist.
    test::TempDir dir;
    const std::string a = (dir / "a.qld").string();
    const std::string bc = (dir / "b&c.qld").string();
    std::ofstream(a) << "a";
    std::ofstream(bc) << "b";
    list.Add(a);
    list.Add(bc);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(captions(menu.Container()), (std::vector<std::string>{"&1 b&&c", "&2 a"}));
    // Choosing the second entry moves it to the top and reports it.
    menu.Container().Items(1)->Click();
    EXPECT_EQ(clicked, a);
    EXPECT_EQ(captions(menu.Container()), (std::vector<std::string>{"&1 a", "&2 b&&c"}));
    list.Remove(a);
    EXPECT_EQ(captions(menu.Container()), (std::vector<std::string>{"&1 b&&c"}));

    mru->SetMRUList(nullptr);
    EXPECT_EQ(mru->LinkSubitems(), nullptr);
}

TEST(MRUListItem, ItemsAreUnlinkedWhenTheMenuGoes) {
    TTBMRUList list;
    TMRUListSource source(list);
    TTBMRUListItem item;
    {
        TTBMRUListMenu menu(source);
        item.SetMRUList(&menu);
    }
    EXPECT_EQ(item.MRUList(), nullptr);
    EXPECT_EQ(item.LinkSubitems(), nullptr);
    EXPECT_FALSE(list.OnChange); // the list's handler is back as it was
}

TEST(MRUListItem, TenEntriesNumberOneToNineThenA) {
    TTBMRUList list(10);
    list.SetAddFullPath(false);
    TMRUListSource source(list);
    TTBMRUListMenu menu(source);
    for (int i = 10; i >= 1; --i)
        list.Add("/f" + std::to_string(i));
    ASSERT_EQ(menu.Container().Count(), 10);
    EXPECT_EQ(menu.Container().Items(8)->Caption(), "&9 f9");
    EXPECT_EQ(menu.Container().Items(9)->Caption(), "&A f10");
}

} // namespace
} // namespace quorvel
