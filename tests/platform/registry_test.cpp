#include "platform/log_capture.h"
#include "platform/registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetRegistryFile(file().string());
        TakeRegistryNote();
    }
    void TearDown() override { SetRegistryFile(""); }

    fs::path file() const { return dir / "registry.txt"; }
    // Makes the next access read the file again, as a new start of the program would.
    void reload() { SetRegistryFile(file().string()); }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
};

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

using test::ScopedEnv;

TEST_F(RegistryTest, FilePathComesFromOverrideEnvironmentOrConfigFolder) {
    EXPECT_EQ(RegistryFilePath(), file().string());
    SetRegistryFile("");
    {
        const ScopedEnv variable(kRegistryFileVariable, (dir / "from-env.txt").c_str());
        EXPECT_EQ(RegistryFilePath(), (dir / "from-env.txt").string());
    }
    const ScopedEnv variable(kRegistryFileVariable, nullptr);
    const ScopedEnv config("XDG_CONFIG_HOME", "/xdg-config");
    EXPECT_EQ(RegistryFilePath(), "/xdg-config/Dravwerk/Quorvel/registry.txt");
}

// ---------------------------------------------------------------------------------------------
// Typed values

TEST_F(RegistryTest, StringsRoundTripByteExact) {
    const std::string values[] = {
        "",
        "12.01.2025 10:00:00",
        "C:\\Programme\\Dravwerk\\Quorvel",
        "quotes \" and \\\" escapes \\x41 %41",
        "Jörg Müller – Größe €",
        std::string("with\0zero", 9),
        "line\r\nbreaks\tand\ttabs\x01\x7f",
        "\xff\xfe not UTF-8 \xe4",
        "  blanks kept  ",
        "[Software\\Fake]",
        "\"name\"=int:5",
    };
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Dravwerk\\ZOR140", true));
    for (std::size_t i = 0; i < std::size(values); ++i)
        ASSERT_TRUE(reg.WriteString("Text " + std::to_string(i), values[i]));
    reload();
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto read = reg.ReadString("Text " + std::to_string(i));
        ASSERT_TRUE(read.has_value()) << i;
        EXPECT_EQ(*read, values[i]) << i;
        EXPECT_EQ(reg.GetDataType("Text " + std::to_string(i)), RegistryDataType::String);
        EXPECT_EQ(reg.GetDataSize("Text " + std::to_string(i)), values[i].size());
    }
}

TEST_F(RegistryTest, IntegersAndBooleansRoundTrip) {
    const std::int32_t values[] = {0,
                                   1,
                                   -1,
                                   -50,
                                   2048,
                                   16384,
                                   std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max()};
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\ZOR140", true));
    for (const std::int32_t v : values)
        ASSERT_TRUE(reg.WriteInteger("I" + std::to_string(v), v));
    ASSERT_TRUE(reg.WriteBool("Yes", true));
    ASSERT_TRUE(reg.WriteBool("No", false));
    reload();
    for (const std::int32_t v : values) {
        EXPECT_EQ(reg.ReadInteger("I" + std::to_string(v)), v);
        EXPECT_EQ(reg.GetDataSize("I" + std::to_string(v)), 4u);
        EXPECT_EQ(reg.GetDataType("I" + std::to_string(v)), RegistryDataType::Integer);
    }
    EXPECT_EQ(reg.ReadBool("Yes"), true);
    EXPECT_EQ(reg.ReadBool("No"), false);
    EXPECT_EQ(reg.ReadInteger("Yes"), 1) << "booleans are integers 0 and 1";
    EXPECT_EQ(reg.ReadBool("I-50"), true) << "any integer not 0 reads as true";
}

TEST_F(RegistryTest, BinaryBlocksRoundTripByteExact) {
    std::vector<std::uint8_t> everyByte(256);
    for (int i = 0; i < 256; ++i)
        everyByte[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    const std::vector<std::uint8_t> blocks[] = {
        {},
        bytes({0}),
        bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),                         // "TFL"
        bytes({1, 0, 0, 0, 0xEC, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 1, 1, 0, 0, 0}), // "FBF"
        std::vector<std::uint8_t>(270, 0),                                      // "Timinginfo"
        everyByte,
    };
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\ZOR140", true));
    for (std::size_t i = 0; i < std::size(blocks); ++i)
        ASSERT_TRUE(reg.WriteBinary("B" + std::to_string(i), blocks[i]));
    reload();
    for (std::size_t i = 0; i < std::size(blocks); ++i) {
        EXPECT_EQ(reg.ReadBinary("B" + std::to_string(i)), blocks[i]) << i;
        EXPECT_EQ(reg.GetDataSize("B" + std::to_string(i)), blocks[i].size());
        EXPECT_EQ(reg.GetDataType("B" + std::to_string(i)), RegistryDataType::Binary);
    }
}

TEST_F(RegistryTest, DoublesAreEightByteBinaryValues) {
    const double values[] = {20.0,
                             -2.5,
                             0.1,
                             -0.0,
                             1e-310,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity()};
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\ZOR140", true));
    for (std::size_t i = 0; i < std::size(values); ++i)
        ASSERT_TRUE(reg.WriteFloat("D" + std::to_string(i), values[i]));
    reload();
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto read = reg.ReadFloat("D" + std::to_string(i));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(values[i]));
        EXPECT_EQ(reg.GetDataType("D" + std::to_string(i)), RegistryDataType::Binary);
    }
    // The IEEE bytes, little-endian: 20.0 is 0x4034000000000000.
    EXPECT_EQ(reg.ReadBinary("D0"), bytes({0, 0, 0, 0, 0, 0, 0x34, 0x40}));
}

TEST_F(RegistryTest, ReadsOfAnotherTypeOrMissingValuesGiveNothing) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\ZOR140", true));
    ASSERT_TRUE(reg.WriteString("Text", "12"));
    ASSERT_TRUE(reg.WriteInteger("Number", 12));
    ASSERT_TRUE(reg.WriteBinary("Short", bytes({1, 2, 3})));

    EXPECT_FALSE(reg.ReadInteger("Text").has_value());
    EXPECT_FALSE(reg.ReadBool("Text").has_value());
    EXPECT_FALSE(reg.ReadString("Number").has_value());
    EXPECT_FALSE(reg.ReadBinary("Number").has_value());
    EXPECT_FALSE(reg.ReadFloat("Short").has_value()) << "a double needs exactly 8 bytes";
    EXPECT_FALSE(reg.ReadFloat("Number").has_value());
    EXPECT_FALSE(reg.ReadString("Missing").has_value());
    EXPECT_EQ(reg.GetDataType("Missing"), RegistryDataType::None);
    EXPECT_FALSE(reg.GetDataSize("Missing").has_value());
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_TRUE(reg.ValueExists("Short"));

    // A write of another type replaces the value.
    ASSERT_TRUE(reg.WriteInteger("Text", 7));
    EXPECT_EQ(reg.GetDataType("Text"), RegistryDataType::Integer);
    EXPECT_EQ(reg.ReadInteger("Text"), 7);
}

// ---------------------------------------------------------------------------------------------
// Names and keys

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Dravwerk\\ZOR140", true));
    ASSERT_TRUE(reg.WriteBool("PeakSync", true));
    ASSERT_TRUE(reg.WriteBool("Peaksync", false)); // the saver's spelling
    ASSERT_TRUE(reg.WriteInteger("NGres", 3));
    ASSERT_TRUE(reg.WriteInteger("NGRes", 5));
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"PeakSync", "NGres"}));
    EXPECT_EQ(reg.ReadBool("PEAKSYNC"), false);
    EXPECT_EQ(reg.ReadInteger("ngres"), 5);

    Registry other;
    EXPECT_TRUE(other.OpenKeyReadOnly("software\\DRAVWERK\\zor140"));
    EXPECT_EQ(other.ReadInteger("NGRES"), 5);
    EXPECT_TRUE(other.KeyExists("SOFTWARE\\dravwerk"));
    ASSERT_TRUE(other.OpenKeyReadOnly("\\"));
    EXPECT_EQ(other.GetKeyNames(), (std::vector<std::string>{"Software"}));
}

TEST_F(RegistryTest, LeadingAndDoubledSeparatorsDoNotMatter) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\Quorvel\\", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Dravwerk\\Quorvel");
    for (const char* path : {"\\Software\\Dravwerk\\Quorvel", "Software\\\\Dravwerk\\Quorvel",
                             "\\\\Software\\Dravwerk\\Quorvel\\\\"})
        EXPECT_TRUE(reg.KeyExists(path)) << path;
}

TEST_F(RegistryTest, OpenWithoutCreateNeedsAnExistingKey) {
    Registry reg;
    EXPECT_FALSE(reg.OpenKey("Software\\Dravwerk\\ZOR133", false));
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\Dravwerk\\ZOR133"));
    EXPECT_FALSE(reg.HasOpenKey());
    EXPECT_FALSE(reg.WriteString("x", "y")) << "no key open";
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_FALSE(fs::exists(file())) << "reading creates no file";

    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\ZOR140", true));
    EXPECT_TRUE(reg.KeyExists("Software\\Dravwerk\\ZOR140"));
    EXPECT_FALSE(reg.KeyExists("Software\\Dravwerk\\ZOR133"));
    EXPECT_FALSE(reg.OpenKey("Software\\Dravwerk\\ZOR133", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Dravwerk\\ZOR140") << "a failed open keeps the key";
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseWrites) {
    Registry writer;
    ASSERT_TRUE(writer.OpenKey("Software\\Dravwerk\\ZOR140", true));
    ASSERT_TRUE(writer.WriteString("IniPath", "/data"));
    Registry reader;
    ASSERT_TRUE(reader.OpenKeyReadOnly("Software\\Dravwerk\\ZOR140"));
    EXPECT_EQ(reader.ReadString("IniPath"), "/data");
    EXPECT_FALSE(reader.WriteString("IniPath", "/other"));
    EXPECT_FALSE(reader.DeleteValue("IniPath"));
    EXPECT_EQ(writer.ReadString("IniPath"), "/data");
}

TEST_F(RegistryTest, KeysListDeleteAndRecurse) {
    Registry reg;
    for (const char* toolbar : {"Toolbar", "SMToolbar", "FFT Toolbar", "rta Toolbar"}) {
        ASSERT_TRUE(reg.OpenKey(std::string("Software\\Dravwerk\\Quorvel\\") + toolbar, true));
        ASSERT_TRUE(reg.WriteInteger("DockRow", 1));
    }
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\Quorvel\\Toolbar\\Deeper", true));
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\Quorvel", false));
    EXPECT_EQ(reg.GetKeyNames(),
              (std::vector<std::string>{"FFT Toolbar", "rta Toolbar", "SMToolbar", "Toolbar"}));
    EXPECT_TRUE(reg.HasSubKeys());

    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\Quorvel\\SMToolbar", false));
    ASSERT_TRUE(reg.WriteString("DockedTo", "Top"));
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"DockRow", "DockedTo"}));
    EXPECT_TRUE(reg.DeleteValue("dockrow"));
    EXPECT_FALSE(reg.DeleteValue("dockrow"));
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"DockedTo"}));
    EXPECT_FALSE(reg.HasSubKeys());

    // The reset of window positions deletes the whole branch.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Dravwerk\\Quorvel"));
    EXPECT_FALSE(reg.KeyExists("Software\\Dravwerk\\Quorvel\\Toolbar\\Deeper"));
    EXPECT_FALSE(reg.KeyExists("Software\\Dravwerk\\Quorvel"));
    EXPECT_TRUE(reg.KeyExists("Software\\Dravwerk"));
    EXPECT_FALSE(reg.DeleteKey("Software\\Dravwerk\\Quorvel"));
    EXPECT_FALSE(reg.DeleteKey("\\")) << "the root stays";

    // The open key was deleted under it: reads find nothing, writes fail.
    EXPECT_FALSE(reg.ReadString("DockedTo").has_value());
    EXPECT_FALSE(reg.WriteString("DockedTo", "Left"));
    EXPECT_FALSE(reg.KeyExists("Software\\Dravwerk\\Quorvel\\SMToolbar"));
    reload();
    EXPECT_FALSE(reg.KeyExists("Software\\Dravwerk\\Quorvel"));
    EXPECT_TRUE(reg.KeyExists("Software\\Dravwerk"));
}

TEST_F(RegistryTest, EmptyKeysSurviveAReload) {
    Registry reg;
    ASSERT_TRUE(reg.CreateKey("Software\\Dravwerk\\Empty"));
    ASSERT_TRUE(reg.OpenKey("\\", false));
    ASSERT_TRUE(reg.WriteString("", "default value of the root"));
    reload();
    EXPECT_TRUE(reg.KeyExists("Software\\Dravwerk\\Empty"));
    EXPECT_EQ(reg.ReadString(""), "default value of the root");
}

TEST_F(RegistryTest, KeyNamesWithOddCharactersRoundTrip) {
    const std::string names[] = {"50% [A]",          "Semi;colon", " blank ", "Tab\tand\nbreak",
                                 "Jörg's \xff byte", "\"quoted\"", "=equals="};
    Registry reg;
    for (const std::string& name : names) {
        ASSERT_TRUE(reg.OpenKey("Software\\Odd\\" + name, true)) << name;
        ASSERT_TRUE(reg.WriteString(name, name));
    }
    reload();
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Odd"));
    EXPECT_EQ(reg.GetKeyNames().size(), std::size(names));
    for (const std::string& name : names) {
        ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Odd\\" + name)) << name;
        EXPECT_EQ(reg.ReadString(name), name);
        EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{name});
    }
    EXPECT_EQ(TakeRegistryNote(), "");
}

struct MachineRoot {
    RegistryRoot root;
    const char* name;
};

TEST_F(RegistryTest, MachineWideRootsAreEmptyAndReadOnly) {
    Registry user;
    ASSERT_TRUE(user.OpenKey("Software\\asio", true)); // the same path under the user's root
    ASSERT_TRUE(user.WriteString("clsid", "{00000000-0000-0000-0000-000000000000}"));
    for (const MachineRoot& c : {MachineRoot{RegistryRoot::LocalMachine, "HKLM"},
                                 MachineRoot{RegistryRoot::ClassesRoot, "HKCR"}}) {
        SCOPED_TRACE(c.name);
        Registry reg(c.root);
        EXPECT_EQ(reg.Root(), c.root);
        EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\asio"));
        EXPECT_FALSE(reg.OpenKeyReadOnly("\\"));
        EXPECT_FALSE(reg.OpenKey("Software\\asio", true));
        EXPECT_FALSE(reg.KeyExists("Software\\asio"));
        EXPECT_FALSE(reg.CreateKey("Software\\Test"));
        EXPECT_FALSE(reg.DeleteKey("Software\\asio"));
        EXPECT_FALSE(reg.WriteString("clsid", "x"));
        EXPECT_FALSE(reg.ReadString("clsid").has_value());
        EXPECT_TRUE(reg.GetKeyNames().empty());
        EXPECT_TRUE(reg.GetValueNames().empty());
    }
    EXPECT_EQ(user.ReadString("clsid"), "{00000000-0000-0000-0000-000000000000}");
}

// ---------------------------------------------------------------------------------------------
// The file

TEST_F(RegistryTest, EveryChangeReachesTheFileAtomically) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk", true));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(reg.WriteInteger("Counter", i));
        EXPECT_NE(test::readFile(file()).find("\"Counter\"=int:" + std::to_string(i)),
                  std::string::npos);
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"registry.txt"})
        << "no temporary file is left behind";
}

// ---------------------------------------------------------------------------------------------
// Updates: many changes, one replace of the file

ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(RegistryTest, AnUpdateWritesEveryChangeInOneReplace) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\ZOR140", true));
    ASSERT_TRUE(reg.WriteInteger("Gone", 1));
    const std::string before = test::readFile(file());
    const ino_t inode = inodeOf(file()); // every replace is a new file

    reg.BeginUpdate();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(reg.WriteInteger("Int " + std::to_string(i), i * 3 - 70));
    ASSERT_TRUE(reg.WriteString("Text", "caf\xC3\xA9"));
    ASSERT_TRUE(reg.WriteFloat("Double", -2.5));
    ASSERT_TRUE(reg.WriteBinary("Block", bytes({0, 1, 0xFF})));
    ASSERT_TRUE(reg.DeleteValue("Gone"));
    ASSERT_TRUE(reg.CreateKey("Software\\Dravwerk\\ZOR140\\Sub"));
    EXPECT_FALSE(reg.DeleteValue("Never there")) << "refused at once, as without an update";
    // Reads through the object see its pending changes; the file has none of them yet.
    EXPECT_EQ(reg.ReadInteger("Int 49"), 77);
    EXPECT_FALSE(reg.ValueExists("Gone"));
    EXPECT_TRUE(reg.HasSubKeys());
    EXPECT_EQ(test::readFile(file()), before);
    EXPECT_EQ(inodeOf(file()), inode);

    ASSERT_TRUE(reg.EndUpdate());
    EXPECT_NE(inodeOf(file()), inode);
    reload();
    Registry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\Dravwerk\\ZOR140"));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(fresh.ReadInteger("Int " + std::to_string(i)), i * 3 - 70) << i;
    EXPECT_EQ(fresh.ReadString("Text"), "caf\xC3\xA9");
    EXPECT_EQ(fresh.ReadFloat("Double"), -2.5);
    EXPECT_EQ(fresh.ReadBinary("Block"), bytes({0, 1, 0xFF}));
    EXPECT_FALSE(fresh.ValueExists("Gone"));
    EXPECT_TRUE(fresh.KeyExists("Software\\Dravwerk\\ZOR140\\Sub"));
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"registry.txt"});
}

TEST_F(RegistryTest, UpdatesNestAndSaveAtTheOuterEnd) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk", true));
    reg.BeginUpdate();
    reg.BeginUpdate();
    ASSERT_TRUE(reg.WriteInteger("Inner", 1));
    ASSERT_TRUE(reg.EndUpdate());
    EXPECT_EQ(test::readFile(file()).find("Inner"), std::string::npos);
    ASSERT_TRUE(reg.EndUpdate());
    EXPECT_NE(test::readFile(file()).find("\"Inner\"=int:1"), std::string::npos);
    EXPECT_TRUE(reg.EndUpdate()) << "an end without a beginning changes nothing";
}

// An exit that never reaches EndUpdate (an exception on the way, say) loses nothing either.
TEST_F(RegistryTest, AnObjectGoneInsideAnUpdateSavesIt) {
    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk", true));
        reg.BeginUpdate();
        ASSERT_TRUE(reg.WriteString("Left", "behind"));
    }
    reload();
    Registry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\Dravwerk"));
    EXPECT_EQ(fresh.ReadString("Left"), "behind");
}

TEST_F(RegistryTest, AnObjectReplacedInsideAnUpdateSavesIt) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk", true));
    reg.BeginUpdate();
    ASSERT_TRUE(reg.WriteInteger("Before", 1));
    reg = Registry();
    EXPECT_FALSE(reg.HasOpenKey());
    reload();
    Registry fresh;
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\Dravwerk"));
    EXPECT_EQ(fresh.ReadInteger("Before"), 1);
}

TEST_F(RegistryTest, AnUpdateKeepsWhatOthersChangedMeanwhile) {
    Registry other;
    ASSERT_TRUE(other.OpenKey("Software\\Other", true));
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk", true));
    ASSERT_TRUE(reg.WriteInteger("Same", 1));
    reg.BeginUpdate();
    ASSERT_TRUE(reg.WriteInteger("Mine", 1));
    ASSERT_TRUE(reg.WriteInteger("Same", 1)); // no change to the copy, yet replayed
    ASSERT_TRUE(other.WriteInteger("Theirs", 2));
    Registry third;
    ASSERT_TRUE(third.OpenKey("Software\\Dravwerk", false));
    ASSERT_TRUE(third.WriteInteger("Same", 5));
    ASSERT_TRUE(reg.EndUpdate());

    reload();
    EXPECT_EQ(other.ReadInteger("Theirs"), 2);
    EXPECT_EQ(reg.ReadInteger("Mine"), 1);
    EXPECT_EQ(reg.ReadInteger("Same"), 1) << "the update's own write comes last";
}

TEST_F(RegistryTest, AnUpdateSavesWhatItCanAndSaysWhenSomethingFailed) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk\\Doomed", true));
    Registry keep;
    ASSERT_TRUE(keep.OpenKey("Software\\Dravwerk\\Kept", true));
    reg.BeginUpdate();
    keep.BeginUpdate();
    ASSERT_TRUE(reg.WriteInteger("Lost", 1));
    ASSERT_TRUE(keep.WriteInteger("Saved", 2));
    Registry remover;
    ASSERT_TRUE(remover.DeleteKey("Software\\Dravwerk\\Doomed"));
    EXPECT_FALSE(reg.EndUpdate()) << "its key went meanwhile";
    EXPECT_TRUE(keep.EndUpdate());
    reload();
    Registry fresh;
    EXPECT_FALSE(fresh.KeyExists("Software\\Dravwerk\\Doomed"));
    ASSERT_TRUE(fresh.OpenKeyReadOnly("Software\\Dravwerk\\Kept"));
    EXPECT_EQ(fresh.ReadInteger("Saved"), 2);
}

TEST_F(RegistryTest, MissingFoldersAreCreated) {
    const fs::path nested = dir / "config" / "Dravwerk" / "Quorvel" / "registry.txt";
    SetRegistryFile(nested.string());
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk", true));
    EXPECT_TRUE(reg.WriteString("Test", "now"));
    EXPECT_TRUE(fs::exists(nested));
}

TEST_F(RegistryTest, UnwritableLocationFailsAndChangesNothing) {
    test::writeFile(dir / "plainfile", "in the way");
    SetRegistryFile((dir / "plainfile" / "registry.txt").string());
    Registry reg;
    EXPECT_FALSE(reg.OpenKey("Software\\Dravwerk", true)) << "the start-up test must see this";
    EXPECT_FALSE(reg.KeyExists("Software\\Dravwerk")) << "nothing half-done in memory";
}

TEST_F(RegistryTest, ReadsAHandWrittenFile) {
    // Written by hand, with the liberties an editor takes: byte-order mark, CRLF, comments,
    // blank lines, upper-case hex, a parent key that only exists through its child.
    test::writeFile(file(),
                    "\xEF\xBB\xBFQuorvel registry 1\r\n"
                    "; my notes\r\n"
                    "\r\n"
                    "[Software\\Dravwerk\\ZOR140]\r\n"
                    "\"VERSION\"=text:\"1.40.0.0\"\r\n"
                    "\"LFDB\"=int:-50\r\n"
                    "  \"FBF\"=binary:01 00 00 00 EC FF FF FF 01 00 00 00 01 01 00 00 00  \r\n"
                    "\"Mic Cal Data\"=text:\"C:\\\\Mic\\\\cal \\\"A\\\".qmc\"\r\n"
                    "[Software\\Dravwerk\\Quorvel\\FFT%20Toolbar]\r\n"
                    "\"Visible\"=text:\"1\"\r\n");
    Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Dravwerk\\ZOR140"));
    EXPECT_EQ(reg.ReadString("VERSION"), "1.40.0.0");
    EXPECT_EQ(reg.ReadInteger("LFDB"), -50);
    EXPECT_EQ(reg.ReadBinary("FBF"),
              bytes({1, 0, 0, 0, 0xEC, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(reg.ReadString("Mic Cal Data"), "C:\\Mic\\cal \"A\".qmc");
    EXPECT_TRUE(reg.KeyExists("Software\\Dravwerk\\Quorvel\\FFT Toolbar"));
    EXPECT_EQ(TakeRegistryNote(), "");
}

TEST_F(RegistryTest, AnEscapedSeparatorInAKeyNameSurvivesARewrite) {
    // "%5C" puts a backslash into the name of one key; writing the file again must not split it.
    test::writeFile(file(), "Quorvel registry 1\n[Keys\\Back%5Cslash]\n\"Kept\"=int:7\n");
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Keys", true));
    ASSERT_TRUE(reg.WriteInteger("Added", 1));
    reload();
    ASSERT_TRUE(reg.OpenKeyReadOnly("Keys"));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Back\\slash"});
    EXPECT_EQ(reg.ReadInteger("Added"), 1);
    EXPECT_FALSE(reg.KeyExists("Keys\\Back"));
    EXPECT_NE(test::readFile(file()).find("[Keys\\Back%5cslash]\n\"Kept\"=int:7\n"),
              std::string::npos);
    EXPECT_EQ(TakeRegistryNote(), "");
}

TEST_F(RegistryTest, SeesChangesMadeByAnotherProcess) {
    Registry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk", true));
    ASSERT_TRUE(reg.WriteInteger("Value", 1));
    ASSERT_TRUE(reg.WriteInteger("Mine", 7));
    // Another instance rewrites the file (same size, so only the content tells).
    std::string text = test::readFile(file());
    text.replace(text.find("\"Value\"=int:1"), 13, "\"Value\"=int:2");
    test::writeFile(file(), text);
    EXPECT_EQ(reg.ReadInteger("Value"), 2);
    ASSERT_TRUE(reg.WriteInteger("After", 3));
    EXPECT_EQ(reg.ReadInteger("Value"), 2) << "a write keeps the other instance's change";
    EXPECT_EQ(reg.ReadInteger("Mine"), 7);
}

TEST_F(RegistryTest, DamagedFilesAreKeptAsideAndTheRegistryStartsEmpty) {
    const std::string damaged[] = {
        "not a registry at all",
        "Quorvel registry 1\n\"orphan\"=int:1\n",                  // value before any key
        "Quorvel registry 1\n[Software]\n\"x\"=int:99999999999\n", // beyond 32 bits
        "Quorvel registry 1\n[Software]\n\"x\"=binary:0\n",        // half a byte
        "Quorvel registry 1\n[Software]\n\"x\"=text:\"bad \\q escape\"\n",
        "Quorvel registry 1\n[Software]\n\"x\"=float:1.5\n", // no such type
        "Quorvel registry 1\n[Software\\\\Twice]\n",         // empty key name
        "Quorvel registry 1\n[Soft%zzware]\n",
        std::string("\0\0\0\xff", 4),
    };
    for (const std::string& content : damaged) {
        SCOPED_TRACE(content);
        for (const auto& entry : fs::directory_iterator(dir.path()))
            fs::remove(entry.path());
        test::writeFile(file(), content);
        reload();

        test::LogCapture log;
        Registry reg;
        EXPECT_FALSE(reg.KeyExists("Software"));
        const std::string note = TakeRegistryNote();
        EXPECT_EQ(log.Lines(), std::vector<std::string>{note}) << "and logged";
        EXPECT_NE(note.find("kept as"), std::string::npos) << note;
        EXPECT_EQ(TakeRegistryNote(), "") << "told once";

        std::vector<std::string> names = folderEntries();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rfind("registry.txt.corrupt-", 0), 0u) << names[0];
        EXPECT_EQ(test::readFile(dir / names[0]), content) << "the user's data is kept as it was";

        ASSERT_TRUE(reg.OpenKey("Software\\Dravwerk", true));
        ASSERT_TRUE(reg.WriteString("Test", "fresh"));
        EXPECT_EQ(folderEntries().size(), 2u);
        EXPECT_EQ(test::readFile(dir / names[0]), content);
    }
}

TEST_F(RegistryTest, UnreadableFileIsNeverOverwritten) {
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    Registry reg;
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_NE(TakeRegistryNote().find("cannot be read"), std::string::npos);
    EXPECT_FALSE(reg.OpenKey("Software\\Dravwerk", true));
    EXPECT_TRUE(fs::is_fifo(file()));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            Registry reg;
            if (!reg.OpenKey("Software\\Dravwerk\\Thread" + std::to_string(t), true)) return;
            for (int i = 0; i < kWrites; ++i)
                reg.WriteInteger("V" + std::to_string(i), t * 100 + i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    reload();
    Registry reg;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Dravwerk\\Thread" + std::to_string(t)));
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(reg.ReadInteger("V" + std::to_string(i)), t * 100 + i);
    }
}

} // namespace
} // namespace quorvel::platform
