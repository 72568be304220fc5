/*
 * Checks the instance lock within one process and between processes. For the second case the test
 * program is spawned again with environment variables that choose a role, a folder and an expected
 * pid; the copy acts during the initialisation of its globals and answers with its exit code.
 * Parent and copy meet through the same lock name in the same temporary folder, which is new for
 * each test.
 */
#include "platform/sync/instance_lock.h"
#include "support/temp_dir.h"
#include "sync_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::platform {
namespace {

// A second process: this test program started again with QUORVEL_LOCK_CHILD set. It acts before
// main() and never reaches the tests.
//   probe: expects the lock to be held by the pid in QUORVEL_LOCK_EXPECT (exit 0 when so)
//   hold:  takes the lock and stays until it is killed
//   exit:  takes the lock and ends without releasing it
int runChildIfAsked() {
    const char* mode = std::getenv("QUORVEL_LOCK_CHILD");
    // In a normal test run the variable is not set, so this returns and the program goes on to
    // main().
    if (!mode) return 0;
    const std::string folder = std::getenv("QUORVEL_LOCK_DIR");
    InstanceLock lock(folder);
    const InstanceStatus status = lock.TryAcquire("ZORRUNS");
    if (std::strcmp(mode, "probe") == 0) {
        const auto holder = InstanceLockHolder("ZORRUNS", folder);
        const long expected = std::atol(std::getenv("QUORVEL_LOCK_EXPECT"));
        // Exit code 0 needs both a refused lock and the expected pid as holder; 3 means that one
        // of them was wrong. Code 4 below means that a child which should own the lock could not
        // take it.
        _exit(status == InstanceStatus::AlreadyRunning && holder == expected ? 0 : 3);
    }
    if (status != InstanceStatus::First) _exit(4);
    if (std::strcmp(mode, "hold") == 0) {
        // pause() returns after a handled signal, so it is repeated; the lock has to stay held
        // until the process is killed.
        for (;;)
            pause();
    }
    // _exit runs no destructors, so the lock object does not release anything itself and the end
    // of the process has to do it.
    _exit(0);
}

// Initialising this constant is what runs the child code before main(). In a child the call does
// not return.
const int childMode = runChildIfAsked();

pid_t spawnChild(const std::string& mode, const std::string& folder, long expect = 0) {
    // These strings own the text that env points into, so they must stay alive and unchanged until
    // posix_spawn has returned.
    std::vector<std::string> extra = {"QUORVEL_LOCK_CHILD=" + mode, "QUORVEL_LOCK_DIR=" + folder,
                                      "QUORVEL_LOCK_EXPECT=" + std::to_string(expect)};
    std::vector<char*> env;
    // The child gets the parent's whole environment, followed by the three variables of its own.
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (auto& text : extra)
        env.push_back(text.data());
    // posix_spawn finds the end of the array by this null pointer.
    env.push_back(nullptr);
    // On Linux this path leads to the running program, so the child is the same test binary
    // wherever it was started from.
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, env.data()) != 0) return -1;
    return pid;
}

// Waits for the child to end and reaps it. Gives the exit code 0 to 255, -1 when the wait fails,
// or -2 when the child did not exit by itself, as after SIGKILL; the negative values cannot be
// confused with an exit code.
int exitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(InstanceLock, FirstHolderWinsUntilItReleases) {
    test::TempDir dir;
    const std::string folder = dir.path().string();
    // Kept on the heap so that reset() can destroy it in mid-test while the second lock lives on.
    auto first = std::make_unique<InstanceLock>(folder);
    InstanceLock second(folder);

    EXPECT_EQ(first->TryAcquire("ZORRUNS"), InstanceStatus::First);
    EXPECT_EQ(first->TryAcquire("ZORRUNS"), InstanceStatus::First) << "holding already";
    EXPECT_EQ(second.TryAcquire("ZORRUNS"), InstanceStatus::AlreadyRunning);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(InstanceLockHolder("ZORRUNS", folder), static_cast<long>(getpid()));

    first.reset(); // the lock ends with the object
    EXPECT_EQ(InstanceLockHolder("ZORRUNS", folder), std::nullopt);
    EXPECT_EQ(second.TryAcquire("ZORRUNS"), InstanceStatus::First);
    second.Release();
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(InstanceLockHolder("ZORRUNS", folder), std::nullopt);
}

TEST(InstanceLock, NamesAreSeparateAndStayInsideTheFolder) {
    test::TempDir dir;
    const std::string folder = dir.path().string();
    InstanceLock a(folder), b(folder);
    EXPECT_EQ(a.TryAcquire("ZORRUNS"), InstanceStatus::First);
    // The first lock is still held here, so First shows that the two names lead to different
    // locks; a shared one would give AlreadyRunning.
    EXPECT_EQ(b.TryAcquire("../ZORRUNS"), InstanceStatus::First);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path().parent_path())) {
        EXPECT_NE(entry.path().filename(), "quorvel-ZORRUNS.lock") << "escaped the folder";
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "quorvel-ZORRUNS.lock"));
}

TEST(InstanceLock, AnUnusableFolderFailsWithAReason) {
    test::TempDir dir;
    test::writeFile(dir / "plain-file", "x");
    // A regular file stands where the folder should be, so no lock file can be created in it.
    InstanceLock lock((dir / "plain-file").string());
    EXPECT_EQ(lock.TryAcquire("ZORRUNS"), InstanceStatus::Failed);
    EXPECT_FALSE(lock.ErrorText().empty());
    EXPECT_EQ(lock.TryAcquire(""), InstanceStatus::Failed);
}

TEST(InstanceLock, RuntimeFolderFollowsTheEnvironment) {
    const char* saved = std::getenv("QUORVEL_RUNTIME_DIR");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    test::TempDir dir;
    setenv("QUORVEL_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(RuntimeFolder(), dir.path().string());
    {
        // Built without a folder, the lock has to put its file where the variable points.
        InstanceLock lock;
        EXPECT_EQ(lock.TryAcquire("ZORRUNS"), InstanceStatus::First);
        EXPECT_TRUE(std::filesystem::exists(dir / "quorvel-ZORRUNS.lock"));
    }
    unsetenv("QUORVEL_RUNTIME_DIR");
    const std::string fallback = RuntimeFolder();
    EXPECT_FALSE(fallback.empty());
    EXPECT_NE(fallback, dir.path().string());
    if (saved) setenv("QUORVEL_RUNTIME_DIR", keep.c_str(), 1);
}

TEST(InstanceLock, ASecondProcessSeesTheFirstAndItsPid) {
    test::TempDir dir;
    const std::string folder = dir.path().string();
    InstanceLock lock(folder);
    ASSERT_EQ(lock.TryAcquire("ZORRUNS"), InstanceStatus::First);
    const pid_t child = spawnChild("probe", folder, getpid());
    ASSERT_GT(child, 0);
    EXPECT_EQ(exitCodeOf(child), 0);
}

TEST(InstanceLock, TheLockEndsWithTheProcess) {
    test::TempDir dir;
    const std::string folder = dir.path().string();

    const pid_t ended = spawnChild("exit", folder);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(exitCodeOf(ended), 0);
    // The child is already reaped here. Whatever it left in the folder, its pid must not be
    // reported as a holder.
    EXPECT_EQ(InstanceLockHolder("ZORRUNS", folder), std::nullopt) << "stale pid reported";
    {
        InstanceLock lock(folder);
        EXPECT_EQ(lock.TryAcquire("ZORRUNS"), InstanceStatus::First);
    }

    const pid_t killed = spawnChild("hold", folder);
    ASSERT_GT(killed, 0);
    // Without this wait the parent could take the lock before the child does, and the child would
    // then exit with 4. The limit is 3 * 5000 = 15000 ms, as a whole process has to start first.
    ASSERT_TRUE(test::Eventually([&] { return InstanceLockHolder("ZORRUNS", folder) == killed; },
                                 3 * test::kMustHappenMs));
    InstanceLock lock(folder);
    EXPECT_EQ(lock.TryAcquire("ZORRUNS"), InstanceStatus::AlreadyRunning);
    kill(killed, SIGKILL);
    // kill() only sends the signal. Waiting here makes sure that the process is gone before the
    // lock is tried again.
    EXPECT_EQ(exitCodeOf(killed), -2);
    EXPECT_EQ(lock.TryAcquire("ZORRUNS"), InstanceStatus::First);
}

} // namespace
} // namespace quorvel::platform
