/*
 * Exercises whole-file reads and writes and the lock on a folder against a real temporary
 * directory. Writes must replace a file in one step, keep its mode and links, and leave no helper
 * file behind; failures must come back as an error code or a read result. The lock tests cover
 * waiting for another holder, giving up after a time limit, and what is logged in either case.
 */
#include "platform/file_io.h"

#include "platform/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// Looks for ".tmp-" in the names directly inside the folder; subfolders are not searched.
bool noTemporaryFilesIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) return false;
    return true;
}

TEST(AtomicFiles, WriteReplacesAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const std::string file = (dir / "settings.ini").string();
    std::error_code error;
    ASSERT_TRUE(WriteFileAtomic(file, "first", error)) << error.message();
    // The length is given because the text holds a zero byte: 3 + 1 + 2 = 6. Built from the bare
    // literal, the string would end after "sec".
    ASSERT_TRUE(WriteFileAtomic(file, std::string("sec\0nd", 6), error)) << error.message();
    EXPECT_EQ(test::readFile(file), std::string("sec\0nd", 6));
    EXPECT_TRUE(noTemporaryFilesIn(dir.path()));

    std::string bytes;
    EXPECT_EQ(ReadFileBytes(file, bytes, error), FileReadResult::Ok);
    EXPECT_EQ(bytes, std::string("sec\0nd", 6));
}

TEST(AtomicFiles, KeepsPermissionsAndFollowsLinks) {
    test::TempDir dir;
    // Moving a fresh file over the path would lose the mode and turn the link into a plain file,
    // so both are set up here to be checked after the write.
    const fs::path real = dir / "real.ini";
    test::writeFile(real, "old");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, dir / "link.ini");

    std::error_code error;
    ASSERT_TRUE(WriteFileAtomic((dir / "link.ini").string(), "new", error)) << error.message();
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini")) << "the link stays a link";
    EXPECT_EQ(test::readFile(real), "new");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFiles, FailuresAreReportedNotThrown) {
    test::TempDir dir;
    std::error_code error;
    EXPECT_FALSE(WriteFileAtomic((dir / "missing" / "x.ini").string(), "x", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    fs::create_directory(dir / "folder");
    // A folder cannot be replaced by a file, and the failed attempt must clean up after itself.
    EXPECT_FALSE(WriteFileAtomic((dir / "folder").string(), "x", error));
    EXPECT_TRUE(noTemporaryFilesIn(dir.path()));

    std::string bytes;
    EXPECT_EQ(ReadFileBytes((dir / "missing" / "x.ini").string(), bytes, error),
              FileReadResult::Missing);
    EXPECT_EQ(ReadFileBytes((dir / "folder").string(), bytes, error), FileReadResult::Failed);
    test::writeFile(dir / "big", std::string(100, 'x'));
    // The last argument is the size limit in bytes: 100 bytes against 99 is refused with an error,
    // not cut short.
    EXPECT_EQ(ReadFileBytes((dir / "big").string(), bytes, error, 99), FileReadResult::Failed);
    EXPECT_EQ(error, std::errc::file_too_large);
    // No writer opens this pipe, so a plain blocking open for reading would wait for ever.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes((dir / "pipe").string(), bytes, error), FileReadResult::Failed)
        << "a pipe must not hang the reader";
}

TEST(FolderLockTest, SerialisesAmongHolders) {
    test::TempDir dir;
    std::atomic<bool> released{false};
    // Becomes true only if the second thread got the lock after the first holder had announced its
    // release.
    std::atomic<bool> secondSawRelease{false};
    auto first = std::make_unique<FolderLock>(dir.path().string());
    ASSERT_TRUE(first->locked());
    std::thread second([&] {
        const FolderLock lock(dir.path().string());
        secondSawRelease = lock.locked() && released.load();
    });
    // Gives the second thread time to reach the lock and wait. If it starts later the test still
    // passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Must come before the reset, or the second thread could take the lock while the flag is still
    // false.
    released = true;
    first.reset();
    second.join();
    EXPECT_TRUE(secondSawRelease);
}

// A lock held elsewhere is waited for only so long; going on without it is logged.
TEST(FolderLockTest, GoingOnWithoutTheLockIsLogged) {
    test::TempDir dir;
    const FolderLock holder(dir.path().string());
    ASSERT_TRUE(holder.locked());
    test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    // Both locks live in one thread, so the lock has to exclude other objects, not just other
    // processes.
    const FolderLock late(dir.path().string(), 50);
    EXPECT_FALSE(late.locked());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_EQ(log.Count("TO Folder lock: " + dir.path().string()), 1);

    const FolderLock missing((dir / "missing").string());
    EXPECT_FALSE(missing.locked());
    EXPECT_EQ(log.Count("Folder lock: " + (dir / "missing").string() + " cannot be opened"), 1);
}

TEST(FolderLockTest, TakingTheLockLogsNothing) {
    test::TempDir dir;
    test::LogCapture log;
    const FolderLock lock(dir.path().string(), 50);
    EXPECT_TRUE(lock.locked());
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
} // namespace quorvel::platform
