/*
 * Checks the list of recently used files: how entries are ordered, compared and trimmed, how they
 * become menu captions, and how they are stored under numbered keys of an INI section. New or
 * chosen entries go to the front, and entries beyond the maximum fall off the end. Paths are
 * compared by the file they lead to, not by their spelling, while the spelling of the latest call
 * is the one kept. The fixture supplies a temporary folder for the files and the settings file.
 */
#include "core/mru_list.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class MruListTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::string iniPath() const { return file("settings.ini"); }

    test::TempDir dir;
};

TEST_F(MruListTest, AddPutsNewestFirstAndTrimsTheOldest) {
    TTBMRUList list(3, "MRUFFT");
    int changes = 0;
    // Counts one call for each Add, including the fourth, which also drops "a.qld" because the
    // list holds three.
    list.OnChange = [&](TTBMRUList&) { ++changes; };
    for (const char* name : {"a.qld", "b.qld", "c.qld", "d.qld"})
        list.Add(file(name));
    EXPECT_EQ(list.Items(), (Names{file("d.qld"), file("c.qld"), file("b.qld")}));
    EXPECT_EQ(changes, 4);

    // The same file again moves up and takes the new spelling.
    list.Add(dir.path().string() + "/sub/../b.qld");
    EXPECT_EQ(list.Items(), (Names{file("b.qld"), file("d.qld"), file("c.qld")}));
    list.Add(dir.path().string() + "//./c.qld");
    EXPECT_EQ(list.Items(), (Names{file("c.qld"), file("b.qld"), file("d.qld")}));
}

TEST_F(MruListTest, NamesDifferingOnlyInLetterCaseAreDifferentFiles) {
    TTBMRUList list(4);
    list.Add(file("one.qld"));
    list.Add(file("two.qld"));
    list.Add(file("three.qld"));
    list.Add(file("ONE.qld"));
    EXPECT_EQ(list.Items(),
              (Names{file("ONE.qld"), file("three.qld"), file("two.qld"), file("one.qld")}));
    EXPECT_EQ(list.IndexOf(file("one.qld")), 3);
    EXPECT_EQ(list.IndexOf(file("One.qld")), -1);
}

TEST_F(MruListTest, LinksToTheSameFileAreOneEntry) {
    fs::create_directories(dir / "real");
    test::writeFile(dir / "real" / "x.qld", "x");
    // The two paths reach the same file through the link. The second Add therefore moves the
    // existing entry to the front under its new spelling instead of adding a third.
    fs::create_directory_symlink(dir / "real", dir / "link");
    TTBMRUList list;
    list.Add(file("real/x.qld"));
    list.Add(file("other.qld"));
    list.Add(file("link/x.qld"));
    EXPECT_EQ(list.Items(), (Names{file("link/x.qld"), file("other.qld")}));
}

TEST_F(MruListTest, RelativeNamesAreExpandedUnlessAsked) {
    const fs::path old = fs::current_path();
    // The current folder belongs to the whole process, so it is put back at the end, before the
    // temporary folder goes away.
    fs::current_path(dir.path());
    TTBMRUList list;
    list.Add("rel.qld");
    list.SetAddFullPath(false);
    list.Add("plain.qld");
    EXPECT_EQ(list.Items(), (Names{"plain.qld", fs::canonical(dir.path()).string() + "/rel.qld"}));
    // Both forms find the stored entry.
    EXPECT_EQ(list.IndexOf(fs::canonical(dir.path()).string() + "/plain.qld"), 0);
    EXPECT_EQ(list.IndexOf("rel.qld"), 1);
    list.Remove("./rel.qld");
    EXPECT_EQ(list.Items(), (Names{"plain.qld"}));
    list.Remove("missing.qld");
    EXPECT_EQ(list.Items().size(), 1u);
    fs::current_path(old);
}

TEST_F(MruListTest, CaptionsNumberEntriesAndShowAmpersands) {
    TTBMRUList list(40);
    Names names;
    for (int i = 0; i < 37; ++i)
        names.push_back("/data/f" + std::to_string(i) + ".qld");
    names[2] = "/data/Tom & Jerry.qld";
    list.SetItems(names);
    // The shortcut keys are 1 to 9 and then A to Z, enough for 35 entries: index 9 gets "A", index
    // 34 gets "Z", and index 35 has no key. An ampersand in a name is doubled so that it shows as
    // a character instead of marking a shortcut.
    const Names captions = list.Captions();
    ASSERT_EQ(captions.size(), 37u);
    EXPECT_EQ(captions[0], "&1 f0");
    EXPECT_EQ(captions[2], "&3 Tom && Jerry");
    EXPECT_EQ(captions[8], "&9 f8");
    EXPECT_EQ(captions[9], "&A f9");
    EXPECT_EQ(captions[34], "&Z f34");
    EXPECT_EQ(captions[35], "f35");
    list.SetHidePathExtension(false);
    EXPECT_EQ(list.Captions()[1], "&2 /data/f1.qld");
}

TEST_F(MruListTest, ChoosingAnEntryMovesItUpAndTellsItsFile) {
    for (const char* name : {"a", "b", "c"})
        test::writeFile(dir / name, name);
    TTBMRUList list;
    list.SetItems({file("a"), file("b"), file("c")});
    std::vector<std::string> clicked;
    list.OnClick = [&](TTBMRUList& sender, const std::string& name) {
        EXPECT_EQ(&sender, &list);
        clicked.push_back(name);
    };
    // Index 2 moves "c" to the front. Index 0 is then "c" again, which is reported a second time
    // without changing the order; 3 and -1 are outside the list and do nothing.
    list.ItemClick(2);
    list.ItemClick(0);
    list.ItemClick(3);
    list.ItemClick(-1);
    EXPECT_EQ(clicked, (Names{file("c"), file("c")}));
    EXPECT_EQ(list.Items(), (Names{file("c"), file("a"), file("b")}));
}

TEST_F(MruListTest, LoadSkipsEmptyKeysAndSaveDeletesTheRest) {
    test::writeFile(iniPath(), "[Zeit Dateien]\nMRTTime1=/one\nMRTTime2=\nMRTTime3=/three\n"
                               "MRTTime9=/beyond\nOther=kept\n");
    platform::IniFile ini(iniPath());
    TTBMRUList list(8, "MRTTime");
    // The section is found despite its different letter case. The empty second key is skipped and
    // closes up, and key 9 is not read because the list holds 8.
    list.LoadFromIni(ini, "zeit dateien");
    EXPECT_EQ(list.Items(), (Names{"/one", "/three"}));

    // Two entries are written as keys 1 and 2, and the old key 3 is deleted. Key 9 lies beyond the
    // maximum and stays, like the unrelated "Other".
    list.SaveToIni(ini, "Zeit Dateien");
    EXPECT_EQ(test::readFile(iniPath()),
              "[Zeit Dateien]\nMRTTime1=/one\nMRTTime2=/three\nMRTTime9=/beyond\nOther=kept\n");
}

TEST_F(MruListTest, DefaultListUsesFourMruKeys) {
    TTBMRUList list;
    EXPECT_EQ(list.MaxItems(), 4);
    EXPECT_EQ(list.Prefix(), "MRU");
    list.SetItems({"/x", "/y"});
    platform::IniFile ini(iniPath());
    ini.WriteString("S", "MRU3", "/old3");
    ini.WriteString("S", "MRU4", "/old4");
    ini.WriteString("S", "MRU5", "/not ours");
    // The list owns keys 1 to 4: 3 and 4 are deleted as it has just two entries, while 5 survives.
    // That one comes first in the result because 1 and 2 are added after it.
    list.SaveToIni(ini, "S");
    EXPECT_EQ(ini.ReadSectionValues("S"),
              (platform::IniKeyValues{{"MRU5", "/not ours"}, {"MRU1", "/x"}, {"MRU2", "/y"}}));
}

TEST_F(MruListTest, NoMaximumMeansNoKeysAndNoEntries) {
    test::writeFile(iniPath(), "[S]\nMRU1=/a\n");
    platform::IniFile ini(iniPath());
    TTBMRUList list(2);
    list.SetItems({"/x", "/y"});
    // Lowering the maximum trims the entries already held. With 0, loading and adding leave the
    // list empty, and saving does not delete the key in the file.
    list.SetMaxItems(0);
    EXPECT_TRUE(list.Items().empty());
    list.LoadFromIni(ini, "S");
    EXPECT_TRUE(list.Items().empty());
    list.Add("/z");
    EXPECT_TRUE(list.Items().empty());
    list.SaveToIni(ini, "S");
    EXPECT_EQ(test::readFile(iniPath()), "[S]\nMRU1=/a\n");

    list.SetMaxItems(1);
    list.SetItems({"/p", "/q"});
    EXPECT_EQ(list.Items(), (Names{"/p"}));
}

} // namespace
} // namespace quorvel
