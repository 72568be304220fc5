/*
 * Drives one program run from the registry test to the release of the instance lock, and passes
 * come-to-front requests between processes as SIGUSR1. A declined second start looks up the lock's
 * holder and signals it; in the holder the handler turns the signal into a pipe byte, which
 * TakeFrontRequests drains later, outside signal context. The handler and the receiver functions
 * share the pipe's descriptors, where -1 means not installed.
 */
#include "app/program_start.h"

#include "core/error_log.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "platform/date_time.h"
#include "platform/registry.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The self-pipe of the front requests: the signal handler writes a byte, the UI thread reads.
std::atomic<int> gPipeRead{-1};
std::atomic<int> gPipeWrite{-1};
// Serialises install and remove only; the handler must not lock a mutex, so the descriptors are
// atomics.
std::mutex gReceiverLock;
struct sigaction gPreviousAction {};

extern "C" void onFrontRequest(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const int fd = gPipeWrite.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe drops the byte, but its read end is then readable already, so the UI thread
        // still wakes.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void showBox(const std::string& text, MessageIcon icon, bool systemModal) {
    MessageBoxRequest box;
    box.text = text;
    box.icon = icon;
    box.systemModal = systemModal;
    ShowMessageBox(box);
}

bool askParallelStart() {
    MessageBoxRequest box;
    box.caption = std::string(kParallelCaption);
    box.text = std::string(kParallelQuestion);
    box.icon = MessageIcon::Question;
    box.buttons = MessageButtons::YesNo;
    box.secondButtonDefault = true;
    box.systemModal = true;
    // Any answer but Yes counts as No.
    return ShowMessageBox(box) == MessageAnswer::Yes;
}

} // namespace

std::string InternalErrorText() {
    return "An internal error has occured\rPlease restart your computer\rAfter that, restart "
           "Quorvel.\r\rIf the problem persists, please\rcontact us. " +
           std::string(kContactAddress);
}

bool RegistryTest() {
    try {
        platform::Registry registry;
        registry.OpenKey(kCompanyKey, true);
        const bool written =
            registry.WriteString("Test", platform::FormatDateTime("ddddd tt", platform::Now()));
        registry.CloseKey();
        return written;
    } catch (...) {
        return false;
    }
}

StartOutcome RunProgramStart(ProgramStartHooks& hooks, platform::InstanceLock& lock) {
    bool registryWritable = false;
    try {
        registryWritable = hooks.registryTest ? hooks.registryTest() : RegistryTest();
    } catch (...) {
        registryWritable = false;
    }
    // Leaves before the splash and the lock are touched, so nothing needs releasing.
    if (!registryWritable) {
        showBox(InternalErrorText(), MessageIcon::Warning, false);
        return StartOutcome::RegistryFailed;
    }

    StartOutcome outcome = StartOutcome::FirstInstance;
    const auto pause = [&](int milliseconds) {
        if (hooks.sleep) hooks.sleep(milliseconds);
    };
    try {
        SafeAudioStart = false;
        if (hooks.showSplash) hooks.showSplash();

        const platform::InstanceStatus status = lock.TryAcquire(kInstanceLockName);
        const bool otherRunning = status == platform::InstanceStatus::AlreadyRunning;
        if (status == platform::InstanceStatus::Failed) {
            // Without the lock the start goes on as a first instance.
            showBox(lock.ErrorText(), MessageIcon::Information, true);
            pause(kLockFailurePauseMs);
        }
        // After a lock failure the two pauses add up: 5000 + 2000 = 7000 ms.
        pause(kSplashPauseMs);

        bool run = true;
        if (otherRunning) {
            if (askParallelStart()) {
                outcome = StartOutcome::ParallelInstance;
            } else {
                outcome = StartOutcome::Declined;
                run = false;
                if (hooks.bringRunningInstanceToFront)
                    hooks.bringRunningInstanceToFront();
                else
                    BringRunningInstanceToFront();
            }
        }
        if (run && hooks.runMainWindow) hooks.runMainWindow();
        // Comes after the main window's hook has returned, so the lock covers its whole message
        // loop.
        lock.Release();
        if (hooks.releaseSplash) hooks.releaseSplash();
    } catch (...) {
        ReportError("Global Error");
        lock.Release();
        outcome = StartOutcome::GlobalError;
    }
    return outcome;
}

// ---------------------------------------------------------------------------------------------

bool InstallFrontRequestReceiver() {
    std::lock_guard guard(gReceiverLock);
    // A repeated install must stop here, or gPreviousAction would be overwritten with this handler
    // itself.
    if (gPipeRead >= 0) return true;
    int fds[2];
    // Non-blocking ends keep the handler from hanging on a full pipe and let the draining loop
    // stop at an empty one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Both ends are published before sigaction, so the first signal already finds the write end.
    gPipeRead = fds[0];
    gPipeWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = onFrontRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGUSR1, &action, &gPreviousAction) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        gPipeRead = -1;
        gPipeWrite = -1;
        return false;
    }
    return true;
}

void RemoveFrontRequestReceiver() {
    std::lock_guard guard(gReceiverLock);
    if (gPipeRead < 0) return;
    ::sigaction(SIGUSR1, &gPreviousAction, nullptr);
    const int readEnd = gPipeRead.exchange(-1);
    // A handler that starts after this reads -1 and writes nothing, rather than using a closed
    // descriptor number.
    const int writeEnd = gPipeWrite.exchange(-1);
    ::close(readEnd);
    ::close(writeEnd);
}

int FrontRequestDescriptor() {
    return gPipeRead;
}

int TakeFrontRequests() {
    const int fd = gPipeRead;
    if (fd < 0) return 0;
    int count = 0;
    char buffer[64];
    // With 70 bytes pending the reads give 64, then 6, then an error for the empty pipe, and the
    // result is 70. Pending signals of one kind merge, so the count can be below the number sent.
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        count += static_cast<int>(got);
    }
    return count;
}

bool SendFrontRequest(long processId) {
    // kill takes zero and negative numbers as process groups or as every reachable process, so
    // only a real process id may pass.
    if (processId <= 0) return false;
    return ::kill(static_cast<pid_t>(processId), SIGUSR1) == 0;
}

bool BringRunningInstanceToFront(const std::string& runtimeFolder) {
    const auto holder = platform::InstanceLockHolder(kInstanceLockName, runtimeFolder);
    return holder.has_value() && SendFrontRequest(*holder);
}

} // namespace quorvel
