#include "app/program_start.h"
#include "core/error_log.h"
#include "core/isolated_user.h"
#include "core/program_constants.h"
#include "platform/registry.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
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

// Waits for a file another process writes; generous, the machine may be busy.
bool waitForFile(const fs::path& file) {
    return test::PollUntil([&] { return fs::exists(file); }, std::chrono::seconds(30),
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

TEST_F(ProgramStartTest, NoAnswerReachesTheFirstInstanceInAnotherProcess) {
    const fs::path ready = user.dir / "ready";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first instance: ready for requests before it takes the lock.
        int code = 1;
        if (InstallFrontRequestReceiver()) {
            platform::InstanceLock held(runtime());
            if (held.TryAcquire(kInstanceLockName) == platform::InstanceStatus::First) {
                test::writeFile(ready, "1");
                pollfd wait{FrontRequestDescriptor(), POLLIN, 0};
                int ready = -1;
                do { // the signal itself interrupts the poll
                    ready = ::poll(&wait, 1, 30000);
                } while (ready < 0 && errno == EINTR);
                if (ready == 1 && TakeFrontRequests() > 0) code = 0;
            }
        }
        ::_exit(code);
    }
    ASSERT_TRUE(waitForFile(ready));

    test::RecordedBoxes boxes(MessageAnswer::No);
    ProgramStartHooks hooks = recordingHooks();
    hooks.bringRunningInstanceToFront = [this] { return BringRunningInstanceToFront(runtime()); };
    EXPECT_EQ(RunProgramStart(hooks, lock), StartOutcome::Declined);
    EXPECT_EQ(calls, (Calls{"registry", "splash", "sleep 2000", "release splash"}));

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first instance got no request";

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
