/*
 * Checks the answers the program gets about its system and its own version when it runs on Linux.
 * The Windows version questions are answered with yes and DirectX is reported as absent. File
 * versions are packed into one 64-bit number, and the system's name is put together from the
 * kernel release and the text of an os-release file.
 */
#include "core/os_info.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quorvel {
namespace {

TEST(OsInfoTest, LinuxAnswersTheVersionQuestionsAsAModernSystem) {
    EXPECT_TRUE(IsVistaOrLater());
    EXPECT_TRUE(IsWin2KOrLater());
    EXPECT_TRUE(CheckWin2KOrLater());
    EXPECT_TRUE(IsXPOrLater());
    EXPECT_TRUE(IsWindows7());
    EXPECT_EQ(GetDXVersion(), 0);
    EXPECT_EQ(DirectXVersionText(), "No DirectX");
}

TEST(OsInfoTest, VersionsPackFourSixteenBitParts) {
    EXPECT_EQ(MakeVersion(1, 40, 0, 0), 0x0001'0028'0000'0000ull);
    EXPECT_EQ(MakeVersion(0xFFFF, 2, 3, 0xFFFF), 0xFFFF'0002'0003'FFFFull);
    EXPECT_EQ(VersionText(MakeVersion(4, 8, 1, 881)), "4.8.1.881");
    EXPECT_EQ(VersionText(ProgramFileVersion()), "1.40.0.0");
}

TEST(OsInfoTest, OnlyTheRunningProgramHasAFileVersion) {
    test::TempDir dir;
    const auto plain = dir / "plain.dll";
    {
        std::filesystem::path p = plain;
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("MZ", f);
        std::fclose(f);
    }
    EXPECT_EQ(GetFileVersion(plain.string()), 0u);
    EXPECT_EQ(GetFileVersion((dir / "missing.exe").string()), 0u);
    // The link leads to the running test program itself, whose path is what earns it a version;
    // other files, existing or not, give 0.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetFileVersion(self.string()), ProgramFileVersion());
}

TEST(OsInfoTest, VersionTextNamesKernelAndDistribution) {
    struct Case {
        const char* kernel;
        const char* osRelease;
        const char* expected;
    };
    // PRETTY_NAME is used when present, otherwise NAME followed by VERSION. Quotes are removed and
    // escaped ones resolved; without a usable name the brackets are left out.
    const Case cases[] = {
        {"6.1.0-18-amd64",
         "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))"},
        {"5.15.0", "# comment\nNAME=Fedora\nVERSION='39 (Workstation Edition)'\n",
         "Linux 5.15.0 (Fedora 39 (Workstation Edition))"},
        {"5.15.0", "PRETTY_NAME=\"Say \\\"hi\\\"\"", "Linux 5.15.0 (Say \"hi\")"},
        {"4.19", "", "Linux 4.19"},
        {"", "garbage without equals\n=\n", "Linux"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxVersionText(c.kernel, c.osRelease), c.expected) << c.osRelease;
    EXPECT_TRUE(WindowsVersionText().starts_with("Linux "));
}

} // namespace
} // namespace quorvel
