// The crash library's core services.

#include "crash/crash_services.h"
#include "platform/date_time.h"
#include "support/oracle.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace quorvel::crash;

TEST(CrashServices, Versions) {
    EXPECT_EQ(NormalizeVersion("1.40.26.1"), "00001.00040.00026.00001");
    EXPECT_EQ(NormalizeVersion("7.2.32"), "00007.00002.00032.00000");
    EXPECT_EQ(NormalizeVersion("5.0 beta"), "00005.00000 beta.00000.00000");
    EXPECT_TRUE(IsNewerVersion("7.9", "7.10"));
    EXPECT_FALSE(IsNewerVersion("7.10", "7.9"));
    EXPECT_FALSE(IsNewerVersion("", "7.9"));
    EXPECT_FALSE(IsNewerVersion("7.2.32", "7.2.32"));
}

TEST(CrashServices, TextHelpers) {
    EXPECT_EQ(PosFrom("b", "abcabc", 1), 2u);
    EXPECT_EQ(PosFrom("b", "abcabc", 3), 5u);
    EXPECT_EQ(PosFrom("x", "abcabc", 1), 0u);
    EXPECT_EQ(ReplaceAllText("a-b-c", "-", "--"), "a--b--c");
    EXPECT_EQ(ReplaceAllText("aaa", "aa", "b"), "ba");
    std::vector<std::string> list;
    SplitBySeparators("  a, b,,c ", list, MakeCharSet(","), false, false);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
    list.clear();
    SplitBySeparators("a,,b", list, MakeCharSet(","), false, true);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    list.clear();
    SplitBySeparators("a, b;c", list, MakeCharSet(",;"), true, false);
    EXPECT_EQ(list, (std::vector<std::string>{"a,", " b;", "c"}));
    list.clear();
    SplitTrimmedToList(MakeCharSet(";"), ";;a ; ;b;", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(FloatToDotStr(1.5), "1.5");
    EXPECT_EQ(DotStrToFloat(" 2.25 "), 2.25);
    EXPECT_EQ(DotStrToFloat("x"), 0.0);
}

TEST(CrashServices, WideToUtf8) {
    const std::u16string text = u"A\u00e9\u20ac"; // 1, 2 and 3 bytes
    EXPECT_EQ(WideToUtf8(text, nullptr, 0), 7u);
    char buffer[16];
    EXPECT_EQ(WideToUtf8(text, buffer, sizeof buffer), 7u);
    EXPECT_STREQ(buffer, "A\xC3\xA9\xE2\x82\xAC");
    char small[4]; // room for "A", the two bytes and the zero; the euro sign does not fit
    EXPECT_EQ(WideToUtf8(text, small, sizeof small), 4u);
    EXPECT_STREQ(small, "A\xC3\xA9");
}

TEST(CrashServices, Variables) {
    setenv("QV_CRASH_VAR", "value", 1);
    unsetenv("date");
    unsetenv("QV_UNDEFINED");
    struct Case {
        const char* text;
        std::string expanded;
    };
    const Case cases[] = {
        {"a %QV_CRASH_VAR% b", "a value b"},
        {"%QV_UNDEFINED%x", "x"},         // undefined: empty
        {"100%% sure", "100 sure"},       // an empty name disappears
        {"at the end %", "at the end %"}, // a lone "%" stays
        {"50% of %QV_CRASH_VAR%", "50% of value"},
        {"%not a name%", "%not a name%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandVariables(c.text), c.expanded) << c.text;
    EXPECT_EQ(ExpandVariables("%date%"), quorvel::platform::DateToStr(quorvel::platform::Now()));
    setenv("QV_SELF", "%QV_CRASH_VAR%", 1);
    EXPECT_EQ(ExpandVariables("%QV_SELF%"), "%QV_CRASH_VAR%"); // values are not expanded again
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    EXPECT_EQ(ExpandVariable("CD"), cwd);
}

TEST(CrashServices, ReadableMemory) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* block = static_cast<char*>(
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    ASSERT_EQ(mprotect(block + page, page, PROT_NONE), 0); // a guard page in the middle
    EXPECT_TRUE(IsReadableMemory(block, page));
    EXPECT_EQ(ReadableBytes(block, 3 * page), static_cast<std::size_t>(page));
    EXPECT_FALSE(IsReadableMemory(block + page - 8, 16));
    EXPECT_FALSE(IsReadableMemory(block + page, 1));
    EXPECT_TRUE(IsReadableMemory(block + 2 * page, page));
    EXPECT_FALSE(IsReadableMemory(nullptr, 1));
    munmap(block, 3 * page);
}

TEST(CrashServices, SkipJumpThunk) {
    // FF 25 with a displacement of 2: the pointer lies 2 bytes behind the 6-byte jump.
    alignas(8) unsigned char thunk[16] = {0xFF, 0x25, 2, 0, 0, 0, 0x90, 0x90};
    const void* target = &thunk[15];
    std::memcpy(thunk + 8, &target, sizeof target);
    EXPECT_EQ(SkipJumpThunk(thunk), target);
    unsigned char plain[16] = {0x55, 0x48, 0x89, 0xE5};
    EXPECT_EQ(SkipJumpThunk(plain), plain);
    // endbr64 and a bnd prefix before the jump, as in a procedure linkage table entry.
    alignas(8) unsigned char plt[24] = {0xF3, 0x0F, 0x1E, 0xFA, 0xF2, 0xFF, 0x25, 1, 0, 0, 0, 0x90};
    std::memcpy(plt + 12, &target, sizeof target);
    EXPECT_EQ(SkipJumpThunk(plt), target);
}

TEST(CrashServices, TimeZoneOffsetsRoundToEvenHours) {
    const auto lines = quorvel::test::readLines(std::filesystem::path(QUORVEL_TEST_DIR) /
                                                "data/crash/time_zones.txt");
    ASSERT_FALSE(lines.empty());
    const char* saved = std::getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string zone;
        std::int64_t moment = 0;
        int hours = 0;
        in >> zone >> moment >> hours;
        setenv("TZ", zone.c_str(), 1);
        tzset();
        EXPECT_EQ(LocalUTCOffsetHoursAt(moment), hours) << line;
    }
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CrashServices, ComputerNameAndIdeHost) {
    EXPECT_EQ(SanitizeComputerName("a\"b*c/d:e<f>g?h\\i|j"), "a_b_c_d_e_f_g_h_i_j");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(SafeComputerName(), SanitizeComputerName(host));
    EXPECT_TRUE(IsIDEHostName("C:/Program Files/bds.exe"));
    EXPECT_FALSE(IsIDEHostName("/usr/bin/quorvel"));
    EXPECT_FALSE(IsIDEHostProcess());
}

TEST(CrashServices, Folders) {
    quorvel::test::TempDir dir;
    setenv("QV_CRASH_DIR", dir.path().c_str(), 1);
    EXPECT_TRUE(ForceFolders("%QV_CRASH_DIR%/a/b/c/"));
    EXPECT_TRUE(PathIsFolder((dir / "a/b/c").string()));
    EXPECT_EQ(WithTrailingDelimiter("x"), "x/");
    EXPECT_EQ(WithoutTrailingDelimiter("x/"), "x");
    EXPECT_EQ(WithoutTrailingDelimiter(""), "/");
    EXPECT_EQ(StripVSHost("prog.vshost.exe"), "prog.exe");
    const std::string file = (dir / "probe.txt").string();
    EXPECT_TRUE(CanWriteFile(file));
    EXPECT_FALSE(std::filesystem::exists(file)); // made for the test, removed again
    EXPECT_FALSE(CanReadFile(file));
    quorvel::test::writeFile(file, "x");
    EXPECT_TRUE(CanReadFile(file));
    EXPECT_TRUE(CanReadFile(file));
    EXPECT_EQ(GetFileModifiedTime((dir / "missing").string()), 0.0);
    const double modified = GetFileModifiedTime(file);
    EXPECT_NEAR(modified, quorvel::platform::Now(), 1.0 / 24 / 60); // within a minute
}

TEST(CrashServices, MakeWritableFilePathMovesOutOfAnUnwritablePlace) {
    // A "folder" that is a file cannot take the file, whoever runs the test.
    quorvel::test::TempDir dir, data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    quorvel::test::writeFile(dir / "program", "not a folder");
    std::string path = (dir / "program" / "report.log").string();
    EXPECT_TRUE(MakeWritableFilePath(path, false, false));
    EXPECT_EQ(path, (data.path() / "ZidezoVer" / "report.log").string());
    std::string perProgram = (dir / "program" / "report.log").string();
    EXPECT_TRUE(MakeWritableFilePath(perProgram, true, false));
    EXPECT_EQ(perProgram, (data.path() / "ZidezoVer" / "crash_tests" / "report.log").string());
    std::string readOnly = (dir / "program" / "missing.log").string();
    EXPECT_FALSE(MakeWritableFilePath(readOnly, false, true)); // nothing to read anywhere
    // A program that names its data folder finds its files there; the library's own (the
    // dialogs' coordinates) stay in the library's folder.
    quorvel::test::TempDir own;
    SetProgramDataFolder(own.path().string());
    std::string report = (dir / "program" / "report.elf").string();
    EXPECT_TRUE(MakeWritableFilePath(report, true, false));
    EXPECT_EQ(report, (own.path() / "report.elf").string());
    std::string shared = (dir / "program" / "report.log").string();
    EXPECT_TRUE(MakeWritableFilePath(shared, false, false));
    EXPECT_EQ(shared, (data.path() / "ZidezoVer" / "report.log").string());
    SetProgramDataFolder({});
    unsetenv("XDG_DATA_HOME");
}

TEST(CrashServices, PrivateTempFolderIsPrivate) {
    const std::string& folder = PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(&PrivateTempFolder(), &folder); // one folder per process
}

// A process holds its private folder while it runs, however it ends the system lets it go: the
// folders of ended processes are handed over and removed, with what they hold; those of running
// processes stay theirs.
TEST(CrashServices, FoldersOfEndedProcessesAreTakenOverAndRunningOnesKept) {
    quorvel::test::TempDir dir;
    const quorvel::test::ScopedEnv temporary("TMPDIR", dir.path().string());
    // Each child writes its folder's name into `named` and, when `wait` is open, stays until it
    // is closed.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const auto start = [&](const std::string& named, int wait) {
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[1]); // the parent's end: its close is what the child waits for
            const std::string& folder = PrivateTempFolder();
            if (folder.empty()) _exit(90);
            std::ofstream(folder + "/left") << "something";
            std::ofstream(dir.path() / named) << folder;
            char byte = 0;
            if (wait >= 0) (void)!read(wait, &byte, 1);
            _exit(0); // without removing anything, as a killed process
        }
        return child;
    };
    const pid_t ended = start("ended", -1);
    const pid_t running = start("running", pipeEnds[0]);
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(ended, &status, 0), ended);
    ASSERT_TRUE(quorvel::test::PollUntil(
        [&] { return !quorvel::test::readFile(dir.path() / "running").empty(); }));
    const std::string endedFolder = quorvel::test::readFile(dir.path() / "ended");
    const std::string runningFolder = quorvel::test::readFile(dir.path() / "running");
    ASSERT_NE(endedFolder, runningFolder);

    std::vector<std::string> handed;
    auto removed = TakeOverPrivateFoldersOfEndedProcesses([&](const std::string& folder) {
        handed.push_back(folder);
        EXPECT_EQ(quorvel::test::readFile(std::filesystem::path(folder) / "left"), "something");
    });
    EXPECT_EQ(handed, std::vector<std::string>{endedFolder});
    EXPECT_EQ(removed, std::vector<std::string>{endedFolder});
    EXPECT_FALSE(std::filesystem::exists(endedFolder));
    EXPECT_TRUE(std::filesystem::exists(runningFolder + "/left"));

    close(pipeEnds[1]);
    ASSERT_EQ(waitpid(running, &status, 0), running);
    removed = TakeOverPrivateFoldersOfEndedProcesses({});
    EXPECT_EQ(removed, std::vector<std::string>{runningFolder});
    EXPECT_FALSE(std::filesystem::exists(runningFolder));
}

// Switching the library off removes the empty folder; switched on again, the library must have
// it back, or the crash dialog's own process has nowhere to put its request.
TEST(CrashServices, PrivateTempFolderComesBackAfterItWasRemoved) {
    const std::string folder = PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    RemovePrivateTempFolder();
    struct stat info {};
    EXPECT_NE(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(PrivateTempFolder(), folder);
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A file in it keeps it.
    const std::string file = folder + "/kept";
    ASSERT_TRUE(std::ofstream(file).good());
    RemovePrivateTempFolder();
    EXPECT_EQ(stat(file.c_str(), &info), 0);
    std::remove(file.c_str());
}

} // namespace
