#include "app/program_start.h"
#include "core/error_log.h"
#include "core/isolated_user.h"
#include "core/program_constants.h"
#include "platform/registry.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class ProgramStartTest : public ::testing::Test {
protected:
    // Hooks that record the order of the steps.
    ProgramStartHooks recordingHooks() {
        ProgramStartHooks hooks;
        hooks.registryTest = [this] {
            calls.push_back("registry");
            return registryWritable;
        };
        hooks.showSplash = [this] { calls.push_back("splash"); };
        hooks.sleep = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
        hooks.bringRunningInstanceToFront = [this] {
            calls.push_back("front");
            return true;
        };
        hooks.runMainWindow = [this] {
            calls.push_back(std::string("main window") + (lock.Held() ? " holding the lock" : ""));
        };
        hooks.releaseSplash = [this] { calls.push_back("release splash"); };
        return hooks;
    }
    std::string runtime() const { return (user.dir / "run").string(); }

    test::IsolatedUser user;
    platform::InstanceLock lock{(user.dir / "run").string()};
    std::vector<std::string> calls;
    bool registryWritable = true;
};

using Calls = std::vector<std::string>;

TEST_F(ProgramStartTest, FirstInstanceShowsTheSplashThenRunsHoldingTheLock) {
    test::RecordedBoxes boxes;
    SafeAudioStart = true;
    ProgramStartHooks hooks = recordingHooks();
    EXPECT_EQ(RunProgramStart(hooks, lock), StartOutcome::FirstInstance);
    EXPECT_EQ(calls, (Calls{"registry", "splash", "sleep 2000", "main window holding the lock",
                            "release splash"}));
    EXPECT_FALSE(SafeAudioStart); // cleared before the splash
    EXPECT_FALSE(lock.Held());    // released after the message loop
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ProgramStartTest, UnwritableRegistryShowsOnlyTheInternalErrorBox) {
    test::RecordedBoxes boxes;
    registryWritable = false;
    ProgramStartHooks hooks = recordingHooks();
    EXPECT_EQ(RunProgramStart(hooks, lock), StartOutcome::RegistryFailed);
    EXPECT_EQ(calls, (Calls{"registry"}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Warning);
    EXPECT_EQ(boxes.boxes[0].caption, "");
    EXPECT_TRUE(boxes.boxes[0].text.starts_with("An internal error has occured\rPlease restart"));
    EXPECT_TRUE(boxes.boxes[0].text.ends_with("contact us. " + std::string(kContactAddress)));
}

TEST_F(ProgramStartTest, RegistryTestWritesTheTestValue) {
    EXPECT_TRUE(RegistryTest());
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kCompanyKey));
    EXPECT_FALSE(registry.ReadString("Test").value_or("").empty());

    // A registry file that cannot be replaced.
    fs::create_directories(user.dir / "blocked" / "registry.txt");
    platform::SetRegistryFile((user.dir / "blocked" / "registry.txt").string());
    EXPECT_FALSE(RegistryTest());
}

TEST_F(ProgramStartTest, SecondInstanceAsksAndRunsBesideTheFirstOnYes) {
    platform::InstanceLock first(runtime());
    ASSERT_EQ(first.TryAcquire(kInstanceLockName), platform::InstanceStatus::First);
    test::RecordedBoxes boxes(MessageAnswer::Yes);
    ProgramStartHooks hooks = recordingHooks();
    EXPECT_EQ(RunProgramStart(hooks, lock), StartOutcome::ParallelInstance);
    EXPECT_EQ(calls, (Calls{"registry", "splash", "sleep 2000", "main window", "release splash"}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const MessageBoxRequest& question = boxes.boxes[0];
    EXPECT_EQ(question.caption, "Quorvel Parallel Mode");
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_TRUE(question.secondButtonDefault);
    EXPECT_TRUE(question.systemModal);
    EXPECT_EQ(question.icon, MessageIcon::Question);
    EXPECT_TRUE(
        question.text.ends_with("(Click on NO to bring currently running Quorvel to front)"));
    EXPECT_TRUE(first.Held());
}

TEST_F(ProgramStartTest, SecondInstanceAnsweredNoBringsTheFirstToTheFront) {
    platform::InstanceLock first(runtime());
    ASSERT_EQ(first.TryAcquire(kInstanceLockName), platform::InstanceStatus::First);
    test::RecordedBoxes boxes; // No is the default answer
    ProgramStartHooks hooks = recordingHooks();
    EXPECT_EQ(RunProgramStart(hooks, lock), StartOutcome::Declined);
    EXPECT_EQ(calls, (Calls{"registry", "splash", "sleep 2000", "front", "release splash"}));

    // When the first has ended, the next start is a first instance again.
    first.Release();
    calls.clear();
    EXPECT_EQ(RunProgramStart(hooks, lock), StartOutcome::FirstInstance);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ProgramStartTest, LockThatCannotBeMadeIsToldAndTheStartGoesOn) {
    test::writeFile(user.dir / "not a folder", "");
    platform::InstanceLock broken((user.dir / "not a folder").string());
    test::RecordedBoxes boxes;
    ProgramStartHooks hooks = recordingHooks();
    EXPECT_EQ(RunProgramStart(hooks, broken), StartOutcome::FirstInstance);
    EXPECT_EQ(calls, (Calls{"registry", "splash", "sleep 5000", "sleep 2000", "main window",
                            "release splash"}));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Information);
    EXPECT_TRUE(boxes.boxes[0].systemModal);
    EXPECT_FALSE(boxes.boxes[0].text.empty());
}

TEST_F(ProgramStartTest, AnythingEscapingIsLoggedAsGlobalError) {
    ProgramStartHooks hooks = recordingHooks();
    hooks.runMainWindow = [] { throw std::runtime_error("window"); };
    EXPECT_EQ(RunProgramStart(hooks, lock), StartOutcome::GlobalError);
    EXPECT_FALSE(lock.Held());
    EXPECT_NE(test::readFile(user.dir / "log" / kErrorLogFileName).find("Global Error"),
              std::string::npos);
}

// Waits for what another process does; generous, the machine may be busy.
bool waitFor(const std::function<bool()>& done) {
    return test::PollUntil(done, std::chrono::seconds(30),
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

// The first instance of the test below, in a program of its own: `folder` is the folder of the
// test that started it. Ready for requests before it takes the lock; 0 when a request came.
int runFirstInstance(const fs::path& folder) {
    int code = 1;
    if (InstallFrontRequestReceiver()) {
        platform::InstanceLock held((folder / "run").string());
        if (held.TryAcquire(kInstanceLockName) == platform::InstanceStatus::First) {
            test::writeFile(folder / "ready", "1");
            pollfd wait{FrontRequestDescriptor(), POLLIN, 0};
            int ready = -1;
            do { // the signal itself interrupts the poll
                ready = ::poll(&wait, 1, 30000);
            } while (ready < 0 && errno == EINTR);
            const int taken = TakeFrontRequests(); // also after a time-out: tells what was missed
            test::writeFile(folder / "seen", "poll " + std::to_string(ready) + " (errno " +
                                                 std::to_string(ready < 0 ? errno : 0) +
                                                 "), requests " + std::to_string(taken));
            if (ready == 1 && taken > 0) code = 0;
        }
    }
    return code;
}

// Names the folder of the test whose first instance the test program started with it is.
constexpr const char* kFirstInstanceVariable = "QUORVEL_TEST_FIRST_INSTANCE";

// The first instance is this test program started anew, not a fork of it: earlier tests may have
// left threads in this one (the audio poster lives as long as the program), and in a fork of a
// program with several threads the thread sanitizer never runs the child's signal handlers.
TEST_F(ProgramStartTest, NoAnswerReachesTheFirstInstanceInAnotherProcess) {
    if (const char* folder = std::getenv(kFirstInstanceVariable)) {
        std::_Exit(runFirstInstance(folder));
    }
    const fs::path ready = user.dir / "ready";
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    const std::string filter =
        "--gtest_filter=ProgramStartTest.NoAnswerReachesTheFirstInstanceInAnotherProcess";
    std::vector<std::string> environment{std::string(kFirstInstanceVariable) + "=" +
                                         user.dir.path().string()};
    for (char** e = environ; *e != nullptr; ++e) // its own test report is not this program's
        if (std::string_view(*e).substr(0, 13) != "GTEST_OUTPUT=") environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()),
                            nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << program;
    ASSERT_TRUE(waitFor([&] { return fs::exists(ready); }));
#if defined(__SANITIZE_THREAD__)
    // The thread sanitiser's runtime loses some signals that come before a process waits in
    // poll: a small program that installs a handler and then polls lost about a quarter of
    // those, and none that came while it waited. Under it the request is sent once the first
    // instance waits for requests, as a running program does in its event loop.
    ASSERT_TRUE(waitFor([&] {
        return test::readFile("/proc/" + std::to_string(child) + "/wchan").find("poll") !=
               std::string::npos;
    })) << "the first instance never came to wait for requests";
#endif

    test::RecordedBoxes boxes(MessageAnswer::No);
    ProgramStartHooks hooks = recordingHooks();
    bool sent = false;
    hooks.bringRunningInstanceToFront = [&] {
        return sent = BringRunningInstanceToFront(runtime());
    };
    EXPECT_EQ(RunProgramStart(hooks, lock), StartOutcome::Declined);
    EXPECT_TRUE(sent) << "no holder of the lock to send the request to";
    EXPECT_EQ(calls, (Calls{"registry", "splash", "sleep 2000", "release splash"}));

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the first instance got no request; it saw: " << test::readFile(user.dir / "seen");

    // With the first instance gone nobody holds the lock to be asked.
    EXPECT_FALSE(BringRunningInstanceToFront(runtime()));
}

TEST_F(ProgramStartTest, FrontRequestsArriveThroughTheDescriptor) {
    ASSERT_TRUE(InstallFrontRequestReceiver());
    EXPECT_TRUE(InstallFrontRequestReceiver()); // once is enough
    EXPECT_GE(FrontRequestDescriptor(), 0);
    EXPECT_EQ(TakeFrontRequests(), 0);
    ASSERT_TRUE(SendFrontRequest(::getpid()));
    ASSERT_TRUE(SendFrontRequest(::getpid()));
    pollfd wait{FrontRequestDescriptor(), POLLIN, 0};
    int ready = -1;
    do {
        ready = ::poll(&wait, 1, 30000);
    } while (ready < 0 && errno == EINTR);
    ASSERT_EQ(ready, 1);
    // Signals of one kind may merge while pending: at least one arrives.
    EXPECT_GE(TakeFrontRequests(), 1);
    EXPECT_FALSE(SendFrontRequest(0));
    RemoveFrontRequestReceiver();
    EXPECT_EQ(FrontRequestDescriptor(), -1);
}

} // namespace
} // namespace quorvel
