#include "platform/paths.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// ---------------------------------------------------------------------------------------------
// File names

struct NameCase {
    const char* path;
    const char* name;
    // filePath keeps its trailing separator, so filePath followed by name gives path again in
    // every row.
    const char* filePath;
    // The same folder without the trailing separator, except that the root stays "/".
    const char* dir;
    const char* ext;
};

TEST(FileNames, SplitsIntoNameFolderAndExtension) {
    // The cut is at the last separator of either kind, and the extension runs from the last dot
    // after it, dot included. A dot in a folder name (dir.v2/noext) therefore gives no extension.
    // ".hidden" counts as all extension, unlike in std::filesystem, whose extension() is empty for
    // it.
    const NameCase cases[] = {
        {"/data/x/Trace.QLD", "Trace.QLD", "/data/x/", "/data/x", ".QLD"},
        {"C:\\Daten\\Messung.qfr", "Messung.qfr", "C:\\Daten\\", "C:\\Daten", ".qfr"},
        {"mixed/sep\\file.tar.gz", "file.tar.gz", "mixed/sep\\", "mixed/sep", ".gz"},
        {"noext", "noext", "", "", ""},
        {"dir.v2/noext", "noext", "dir.v2/", "dir.v2", ""},
        {"/rootfile.ini", "rootfile.ini", "/", "/", ".ini"},
        {"folder/", "", "folder/", "folder", ""},
        {"trailing.", "trailing.", "", "", "."},
        {".hidden", ".hidden", "", "", ".hidden"},
        {"", "", "", "", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
        EXPECT_EQ(ExtractFileDir(c.path), c.dir);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    }
}

TEST(FileNames, ChangeFileExtReplacesOnlyTheNamesExtension) {
    // Each input pair is a path and the new extension with its dot. Without an extension in the
    // name the new one is appended, even if a folder has a dot; an empty one removes just the last
    // part, so x.tar.gz becomes x.tar.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"/p/x.qpp", ".QPN"}, "/p/x.QPN"},         {{"/p/x", ".QLD"}, "/p/x.QLD"},
        {{"/p.d/x", ".QLD"}, "/p.d/x.QLD"},         {{"x.tar.gz", ""}, "x.tar"},
        {{"C:\\a.b\\c", ".ini"}, "C:\\a.b\\c.ini"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ChangeFileExt(input.first, input.second), expected) << input.first;
}

TEST(FileNames, TrailingDelimiters) {
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b"), "/a/b/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/b/"), "/a/b/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\x\\"), "C:\\x\\");
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/b/"), "/a/b");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\x\\"), "C:\\x");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/b"), "/a/b");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/") << "the root stays the root";
    EXPECT_EQ(ExcludeTrailingPathDelimiter(""), "");
}

TEST(FileNames, BackslashIsASeparatorOnUse) {
    EXPECT_EQ(NativePath("\\home\\u\\Dravwerk\\Quorvel Common\\ZORSettings140.ini"),
              "/home/u/Dravwerk/Quorvel Common/ZORSettings140.ini");
    EXPECT_EQ(NativePath("/already/native"), "/already/native");
}

TEST(FileNames, ExtensionsCompareWithoutCase) {
    // The wanted extension may be given with or without its dot. It has to be the last one of the
    // name itself: a name that is just "qld" has none, and in x.qld/y it belongs to the folder.
    EXPECT_TRUE(HasFileExt("x.QpP", ".qpp"));
    EXPECT_TRUE(HasFileExt("dir\\x.qld", "QLD"));
    EXPECT_FALSE(HasFileExt("x.qldx", ".qld"));
    EXPECT_FALSE(HasFileExt("qld", ".qld"));
    EXPECT_FALSE(HasFileExt("x.qld/y", ".qld"));
}

// ---------------------------------------------------------------------------------------------
// Masks

struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

TEST(Masks, WildcardsAndCase) {
    // "?" needs exactly one character, so T.QLD fails T?.QLD, and Ü counts as one although UTF-8
    // stores it in two bytes. "*.*" also takes names without a dot, as on Windows, and square
    // brackets are literal. The long row of a's can't match for lack of a c; a matcher that
    // retried every split between the stars would take very long to find that out.
    const MaskCase cases[] = {
        {"Trace.QLD", "*.qld", true},
        {"trace.qld", "*.QLD", true},
        {"trace.qldx", "*.qld", false},
        {"trace.qfr", "*.qld", false},
        {"T1.QLD", "T?.QLD", true},
        {"T12.QLD", "T?.QLD", false},
        {"T.QLD", "T?.QLD", false},
        {"Ü1.qld", "?1.qld", true},      // "?" takes a whole character, not a byte
        {"über.QLD", "ÜBER.qld", false}, // only ASCII letters fold
        {"über.QLD", "über.qld", true},
        {"a.b.c", "*.c", true},
        {"abc", "a*b*c", true},
        {"abbbc", "a*b*c", true},
        {"acb", "a*b*c", false},
        {"", "*", true},
        {"", "?", false},
        {"noext", "*.*", true},
        {"x.y", "*.*", true},
        {"lit[1].qld", "lit[1].qld", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

TEST(Masks, ListsSeparatedBySemicolons) {
    // Blanks around an entry are ignored, and empty entries match nothing, so an empty list
    // refuses every name instead of letting all through.
    EXPECT_TRUE(MatchesMaskList("a.qfr", "*.QLD;*.QFR"));
    EXPECT_TRUE(MatchesMaskList("a.QLD", " *.qld ; *.qfr "));
    EXPECT_FALSE(MatchesMaskList("a.qmr", "*.QLD;*.QFR"));
    EXPECT_FALSE(MatchesMaskList("a.qld", ""));
    EXPECT_FALSE(MatchesMaskList("a.qld", ";;"));
}

// ---------------------------------------------------------------------------------------------
// Per-user folders and the data folder rule

TEST(UserFolders, FollowXdgVariablesAndFallBackToHome) {
    const ScopedEnv home("HOME", "/home/tester");
    {
        // nullopt stands for a variable that isn't set, as opposed to the empty value tried
        // further down; both lead to the folders below HOME.
        const ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        const ScopedEnv data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(HomeDir(), "/home/tester");
        EXPECT_EQ(UserConfigHome(), "/home/tester/.config");
        EXPECT_EQ(UserDataHome(), "/home/tester/.local/share");
    }
    {
        // The trailing slash is removed from the result, so callers can append "/name" without
        // doubling it.
        const ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config/");
        const ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(UserConfigHome(), "/xdg/config");
        EXPECT_EQ(UserDataHome(), "/xdg/data");
    }
    {
        // Relative values are not valid base directories and are ignored.
        const ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
        const ScopedEnv data("XDG_DATA_HOME", "");
        EXPECT_EQ(UserConfigHome(), "/home/tester/.config");
        EXPECT_EQ(UserDataHome(), "/home/tester/.local/share");
    }
}

TEST(UserFolders, RuntimeDirIsTheVariableOrAPrivateFolder) {
    test::TempDir dir;
    {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
        EXPECT_EQ(RuntimeDir(), dir.path().string());
    }
    // Declared after the block above has closed, so the earlier setting of the same variable has
    // already ended.
    const ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string fallback = RuntimeDir();
    ASSERT_TRUE(DirectoryExists(fallback)) << fallback;
    struct stat st {};
    // ASSERT matters here: st starts zeroed, so after a failed stat the permission check below
    // would pass on a mode of 0.
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    // 077 covers the rights of group and others: a mode of 0700 leaves 0, while 0755 would leave
    // 055.
    EXPECT_EQ(st.st_mode & 077, 0u) << "nobody else may reach the lock files";
}

TEST(UserFolders, ProgramFolderHoldsThisTestProgram) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(DirectoryExists(folder));
    // Ties the test to the name of its executable; renaming the build target breaks this line.
    EXPECT_TRUE(FileExists(folder + "/platform_tests"));
}

TEST(DataFolderRule, StoredFolderWinsWhenItExists) {
    test::TempDir dir;
    // This folder is deliberately not created, so the last check can tell whether the fallback was
    // touched.
    const ScopedEnv data("XDG_DATA_HOME", (dir / "xdg").string());
    const std::string stored = (dir / "stored").string();
    fs::create_directory(stored);

    DataBaseChoice choice = ChooseDataBase(stored, "/program");
    EXPECT_EQ(choice.base, stored);
    // False because the stored folder is the one in use; both fallbacks tested below set it to
    // true.
    EXPECT_FALSE(choice.storeIniPath);

    // Older installations stored the folder with "\" and a trailing separator.
    std::string windowsStyle = stored + "\\";
    // Turns /x/stored into \x\stored\. The result must still equal stored, so both the separators
    // and the trailing delimiter have to be normalised.
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    choice = ChooseDataBase(windowsStyle, "/program");
    EXPECT_EQ(choice.base, stored);
    EXPECT_FALSE(choice.storeIniPath);
    EXPECT_FALSE(DirectoryExists((dir / "xdg").string())) << "fallback folder not touched";
}

TEST(DataFolderRule, MissingOrEmptyStoredFolderFallsBackToUserDataHome) {
    test::TempDir dir;
    // Two levels are missing, so creating just the last one would fail.
    const std::string dataHome = (dir / "fresh" / "share").string();
    const ScopedEnv data("XDG_DATA_HOME", dataHome);
    // Nothing stored, a folder that is gone, and a Windows path that names nothing here must all
    // end the same way. Creation is exercised by the first round; later rounds find dataHome in
    // place.
    for (const std::string& stored :
         {std::string(), (dir / "gone").string(), std::string("C:\\Users\\x\\AppData\\Roaming")}) {
        SCOPED_TRACE(stored);
        const DataBaseChoice choice = ChooseDataBase(stored, "/program");
        EXPECT_EQ(choice.base, dataHome);
        EXPECT_TRUE(choice.storeIniPath);
        EXPECT_TRUE(DirectoryExists(dataHome)) << "a fresh account's data folder is created";
    }
}

TEST(DataFolderRule, ProgramFolderIsTheLastResort) {
    test::TempDir dir;
    // A regular file where a parent folder should be makes the data home impossible to create,
    // even for root, whom missing permissions wouldn't stop.
    test::writeFile(dir / "plainfile", "x");
    const ScopedEnv data("XDG_DATA_HOME", (dir / "plainfile" / "share").string());
    // The program folder is never created in this test, so it is expected back without a check for
    // existence, merely without its trailing slash.
    const DataBaseChoice choice = ChooseDataBase("", (dir / "program/").string());
    EXPECT_EQ(choice.base, (dir / "program").string());
    EXPECT_TRUE(choice.storeIniPath);
}

TEST(DataFolderRule, DataDirIsBelowTheCompanyFolder) {
    EXPECT_EQ(CompanyFolderOf("/home/u/.local/share"), "/home/u/.local/share/Dravwerk");
    EXPECT_EQ(DataDirOf("/home/u/.local/share/"), "/home/u/.local/share/Dravwerk/Quorvel Common");
    EXPECT_EQ(DataDirOf("D:\\Daten"), "D:/Daten/Dravwerk/Quorvel Common");
}

// ---------------------------------------------------------------------------------------------
// File system

TEST(FileSystem, ExistsCreateCopyDelete) {
    test::TempDir dir;
    const std::string nested = (dir / "a" / "b" / "c").string();
    EXPECT_FALSE(DirectoryExists(nested));
    EXPECT_TRUE(ForceDirectories(nested));
    EXPECT_TRUE(ForceDirectories(nested)) << "an existing folder is fine";
    EXPECT_TRUE(DirectoryExists(nested));
    EXPECT_FALSE(FileExists(nested)) << "a folder is no file";
    EXPECT_FALSE(ForceDirectories(""));

    const std::string file = nested + "/f.txt";
    test::writeFile(file, "one");
    EXPECT_TRUE(FileExists(file));
    std::string backslashed = file;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    EXPECT_TRUE(FileExists(backslashed)) << "stored paths with \\ are used as they are";
    EXPECT_FALSE(ForceDirectories(file + "/below")) << "a file is in the way";

    const std::string copy = (dir / "copy.txt").string();
    // The third argument means overwrite. The Windows function of the same name reads its third
    // argument the other way round, as fail if the target exists.
    EXPECT_TRUE(CopyFile(file, copy, false));
    // Changing the source makes the copy's text show which of the calls really wrote: "one" after
    // the refused copy, "two" after the allowed one.
    test::writeFile(file, "two");
    EXPECT_FALSE(CopyFile(file, copy, false)) << "never overwriting";
    EXPECT_EQ(test::readFile(copy), "one");
    EXPECT_TRUE(CopyFile(file, copy, true));
    EXPECT_EQ(test::readFile(copy), "two");
    EXPECT_FALSE(CopyFile((dir / "missing").string(), copy, true));

    EXPECT_TRUE(DeleteFile(copy));
    EXPECT_FALSE(FileExists(copy));
    // Deleting a file that is already gone reports false, so the result tells whether something
    // was removed.
    EXPECT_FALSE(DeleteFile(copy));
    EXPECT_FALSE(DeleteFile(nested)) << "folders are not deleted as files";
}

TEST(FileSystem, CopyFolderFilesCopiesTheFolderIntoTheTarget) {
    test::TempDir dir;
    const fs::path old = dir / "old" / "Quorvel Common";
    fs::create_directories(old / "TraceLatch");
    test::writeFile(old / "ZORSettings133.ini", "[Allgemein]\n");
    // The length is given because the first byte is zero, which would otherwise end the text at
    // once. It also shows that file contents are copied as bytes, not as text.
    test::writeFile(old / "TraceLatch" / "FFTMem.QLD", std::string("\0\1\2", 3));
    // Neither this folder nor its parent exists yet; the copy has to create them, and then puts
    // the source folder itself, not just its files, below it.
    const fs::path company = dir / "new" / "Dravwerk";

    ASSERT_TRUE(CopyFolderFiles(old.string(), company.string()));
    EXPECT_EQ(test::readFile(company / "Quorvel Common" / "ZORSettings133.ini"), "[Allgemein]\n");
    EXPECT_EQ(test::readFile(company / "Quorvel Common" / "TraceLatch" / "FFTMem.QLD"),
              std::string("\0\1\2", 3));

    // A second copy keeps what the user has at the target.
    test::writeFile(company / "Quorvel Common" / "ZORSettings133.ini", "mine");
    // With the trailing slash the last path part is empty under std::filesystem; taken as it is,
    // the files would land directly in company. Files already there are skipped, yet the call
    // still reports success.
    EXPECT_TRUE(CopyFolderFiles(old.string() + "/", company.string()));
    EXPECT_EQ(test::readFile(company / "Quorvel Common" / "ZORSettings133.ini"), "mine");

    EXPECT_FALSE(CopyFolderFiles((dir / "nothing").string(), company.string()));
    EXPECT_FALSE(CopyFolderFiles(old.string(), old.string())) << "never into itself";
    // The refusal must come before anything is written: a copy inside its own source could be
    // found again by the walk that makes it.
    EXPECT_FALSE(fs::exists(old / "Quorvel Common"));
}

TEST(FileSystem, FindFilesByMaskList) {
    test::TempDir dir;
    for (const char* name : {"b.QLD", "a.qld", "c.QFR", "d.qmr", "noext"})
        test::writeFile(dir / name, "x");
    // Its name fits the mask, so it would show up in the results if folders weren't left out.
    fs::create_directory(dir / "folder.qld");
    // Bare names are returned, sorted: b.QLD was written before a.qld but comes after it.
    EXPECT_EQ(FindFiles(dir.path().string(), "*.qld;*.QFR"),
              (std::vector<std::string>{"a.qld", "b.QLD", "c.QFR"}));
    // Five are the files above, including noext; the folder isn't counted.
    EXPECT_EQ(FindFiles(dir.path().string(), "*.*").size(), 5u);
    EXPECT_TRUE(FindFiles((dir / "missing").string(), "*.*").empty());
}

TEST(FileSystem, FindPathIgnoreCase) {
    test::TempDir dir;
    fs::create_directories(dir / "Quorvel Common");
    test::writeFile(dir / "Quorvel Common" / "AudioError.txt", "x");
    const std::string real = (dir / "Quorvel Common" / "AudioError.txt").string();
    EXPECT_EQ(FindPathIgnoreCase(real), real);
    // Folder and file name both differ in case here, so each part of the path has to be looked up,
    // and the spelling found on disk is returned.
    EXPECT_EQ(FindPathIgnoreCase((dir / "quorvel common" / "Audioerror.txt").string()), real);
    EXPECT_EQ(FindPathIgnoreCase((dir / "Quorvel Common" / "missing.txt").string()), "");

    // Two names that differ only in case: only an exact match decides.
    test::writeFile(dir / "Quorvel Common" / "audioerror.TXT", "y");
    // Neither name is an exact match, so the result is empty rather than an arbitrary pick; the
    // exact spelling below still finds its file.
    EXPECT_EQ(FindPathIgnoreCase((dir / "Quorvel Common" / "AUDIOERROR.txt").string()), "");
    EXPECT_EQ(FindPathIgnoreCase(real), real);
}

} // namespace
} // namespace quorvel::platform
