/*
 * Checks the search for a program along a list of folders, and the message given when no mixer is
 * found. The search takes its list as an argument, while opening the mixer depends on the PATH of
 * the process, so that test replaces the variable and puts it back.
 */
#include "app/system_mixer.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(SystemMixer, FindsTheFirstExecutableOnThePath) {
    test::TempDir a, b;
    const fs::path plain = a.path() / "pavucontrol";
    std::ofstream(plain) << "#!/bin/sh\n";
    // Without an execute bit the name matches but the file has to be passed over.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path exec = b.path() / "pavucontrol";
    std::ofstream(exec) << "#!/bin/sh\n";
    fs::permissions(exec, fs::perms::owner_all);
    // The double colon leaves an empty entry, which must not end the search.
    const std::string path = a.path().string() + "::" + b.path().string();
    // The first one is not executable: the second is found.
    EXPECT_EQ(FindProgram("pavucontrol", path), exec.string());
    EXPECT_EQ(FindProgram("qpwgraph", path), "");
    EXPECT_EQ(FindProgram("pavucontrol", ""), "");
}

TEST(SystemMixer, SaysWhatToInstallWhenNoneIsFound) {
    test::TempDir empty;
    const char* old = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    setenv("PATH", empty.path().c_str(), 1);
    std::string message;
    EXPECT_FALSE(OpenSystemMixer(true, message));
    EXPECT_NE(message.find("qpwgraph"), std::string::npos);
    EXPECT_FALSE(OpenSystemMixer(false, message));
    EXPECT_NE(message.find("pavucontrol"), std::string::npos);
    setenv("PATH", saved.c_str(), 1);
}

} // namespace
} // namespace quorvel
