#pragma once

// The program's entry after every module has started: the registry test, the splash, the
// single-instance check with the parallel-instance question, and the run of the main window.
// The windows themselves are the ui tier's; it hands them in as hooks, so that the sequence runs
// and is tested without a display. Boxes go through ShowMessageBox.
//
// A first instance holds the lock "ZORRUNS" until its message loop has ended. A second start
// asks whether to run in parallel; "No" asks the running instance to come to the front (a
// signal to the process that holds the lock) and ends.

#include "core/hot_keys.h"          // SafeAudioStart
#include "core/program_constants.h" // kApplicationTitle
#include "platform/sync/instance_lock.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view kInstanceLockName = "ZORRUNS";
inline constexpr std::string_view kApplicationHelpFile = "Zor.hlp";
inline constexpr int kHintPauseMs = 50;
inline constexpr int kHintHidePauseMs = 8000;
inline constexpr int kSplashPauseMs = 2000;
inline constexpr int kLockFailurePauseMs = 5000;
inline constexpr std::string_view kContactAddress = "support@quorvel.example";
inline constexpr std::string_view kParallelCaption = "Quorvel Parallel Mode";
inline constexpr std::string_view kParallelQuestion =
    "Quorvel runs parallel to an other instance\rTherefore problems with audio I/O might "
    "arrise\respecial when ASIO drivers are used\r\rSure to start second instance of "
    "Quorvel?\r(Click on NO to bring currently running Quorvel to front)";

// The text of the box shown when the per-user registry cannot be written.
std::string InternalErrorText();

// Writes the value "Test" (the local date and time) under "\Software\Dravwerk"; false when the
// registry cannot be written.
bool RegistryTest();

struct ProgramStartHooks {
    // Empty: RegistryTest.
    std::function<bool()> registryTest;
    // Creates and shows the splash, brings it to the front and lets it paint once.
    std::function<void()> showSplash;
    // Waits (the splash stays up meanwhile); empty: no wait.
    std::function<void(int milliseconds)> sleep;
    // Asks the running instance to come to the front; empty: BringRunningInstanceToFront.
    std::function<bool()> bringRunningInstanceToFront;
    // Application set-up, the main window and its message loop, until the window has closed.
    std::function<void()> runMainWindow;
    // Releases the splash when the main window has not done so.
    std::function<void()> releaseSplash;
};

enum class StartOutcome {
    RegistryFailed,   // the internal-error box, nothing else ran
    FirstInstance,    // ran holding the lock (or without it when the lock could not be made)
    ParallelInstance, // ran beside another instance, holding nothing
    Declined,         // the running instance was asked to the front; no main window
    GlobalError,      // something escaped; logged "Global Error"
};

// Runs the entry's steps with `lock` as the single-instance lock. Never throws.
StartOutcome RunProgramStart(ProgramStartHooks& hooks, platform::InstanceLock& lock);

// ---------------------------------------------------------------------------------------------
// Requests to come to the front, between instances

// Prepares this process to receive requests (a signal handler feeding a pipe). Call it before
// taking the lock, so that the holder of the lock can always receive them. True when ready.
bool InstallFrontRequestReceiver();
void RemoveFrontRequestReceiver();
// The descriptor that becomes readable when a request arrived; -1 when not installed.
int FrontRequestDescriptor();
// Takes the pending requests; their number.
int TakeFrontRequests();
// Sends a request to the process; false when it cannot be reached.
bool SendFrontRequest(long processId);
// Sends a request to the process that holds the single-instance lock; false when none does.
bool BringRunningInstanceToFront(const std::string& runtimeFolder = {});

} // namespace quorvel
