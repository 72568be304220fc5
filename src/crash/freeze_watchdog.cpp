#include "crash/freeze_watchdog.h"

#include "crash/crash_activation.h"
#include "crash/crash_capture.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/crash_threads.h"
#include "crash/session_end_notice.h"
#include "crash/thread_stacks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <semaphore.h>
#include <time.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

using namespace std::chrono_literals;

constexpr int kPingStepMs = 50;
// How long a main thread whose freeze was reported may stay frozen after the session's end.
constexpr int kEndingFreezeMs = 3000;

std::mutex configLock;
MainWindowLookup windowLookup;
WindowPing windowPing;

std::mutex runLock; // StartFreezeWatchdog and StopFreezeWatchdog
std::thread watchdog;
std::mutex waitLock;
std::condition_variable wake;
bool stopRequested = false;
std::atomic<int> reports{0};

// The main thread's context, recorded by its own signal handler while the watchdog waits. Only the
// copy is taken with the thread stopped; the report is built while the thread runs on.
struct ContextSnapshot {
    CapturedContext context;
    std::uint8_t stack[kStackCopyBytes];
    std::size_t stackLength = 0;
    std::uintptr_t stackTop = 0;
} snapshot;
sem_t snapshotReady;
std::atomic<bool> snapshotWanted{false};

int contextSignal() {
    return SIGRTMIN + 7;
}

void contextHandler(int, siginfo_t*, void* ucontext) {
    if (!snapshotWanted.exchange(false)) return;
    const int savedErrno = errno;
    ContextFromUcontext(ucontext, snapshot.context);
    snapshot.stackLength = 0;
    const std::uintptr_t sp = snapshot.context.rsp;
    if (snapshot.context.valid && sp && sp < snapshot.stackTop) {
        snapshot.stackLength = std::min<std::size_t>(kStackCopyBytes, snapshot.stackTop - sp);
        std::memcpy(snapshot.stack, reinterpret_cast<const void*>(sp), snapshot.stackLength);
    }
    sem_post(&snapshotReady);
    errno = savedErrno;
}

// Sleeps up to `duration`; false when the watchdog is told to stop.
bool pause(std::chrono::milliseconds duration) {
    std::unique_lock guard(waitLock);
    return !wake.wait_for(guard, duration, [] { return stopRequested; });
}

bool stopping() {
    std::lock_guard guard(waitLock);
    return stopRequested;
}

bool ping(platform::WindowHandle window) {
    WindowPing custom;
    {
        std::lock_guard guard(configLock);
        custom = windowPing;
    }
    if (custom) return custom(window);
    return platform::SendMessageTimeout(window, platform::WM_NULL, 0, 0,
                                        std::chrono::milliseconds(kPingStepMs));
}

platform::WindowHandle mainWindow() {
    std::lock_guard guard(configLock);
    return windowLookup ? windowLookup() : platform::kNoWindow;
}

int freezeLimitMs() {
    TZidezoModuleOptionsEx* options = CurrentOptionsOrNull();
    const std::int64_t seconds = options ? options->FreezeSeconds : 60;
    return static_cast<int>(std::clamp<std::int64_t>(seconds, 0, 24 * 3600) * 1000);
}

// Copies the main thread's registers and stack by signalling it; false when it did not answer.
bool takeMainContext() {
    const LibraryState& lib = Library();
    snapshot.stackTop = lib.MainStackTop;
    snapshotWanted = true;
    if (pthread_kill(lib.MainThread, contextSignal()) != 0) {
        snapshotWanted = false;
        return false;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 5;
    while (sem_timedwait(&snapshotReady, &deadline) != 0) {
        if (errno != EINTR) {
            snapshotWanted = false;
            return false;
        }
    }
    return snapshot.context.valid && snapshot.context.rip && snapshot.context.rsp;
}

void reportFreeze() {
    ThreadExceptionState& self = CurrentThreadState();
    self.exempt = true;
    if (takeMainContext()) {
        TZidezoModuleOptionsEx* options = CurrentOptionsOrNull();
        const CapturedError error = MakeCapturedError(
            CapturedErrorKind::Frozen, options ? options->GetText(156) : std::string());
        const CapturedContext context = snapshot.context;
        StackCopy stack;
        stack.base = context.rsp;
        stack.bytes.assign(snapshot.stack, snapshot.stack + snapshot.stackLength);
        CapturedCall call;
        call.error = &error;
        call.address = context.rip;
        call.displayMode = kDisplayConsole;
        call.context = &context;
        call.stackCopy = &stack;
        call.stackPointer = context.rsp;
        call.stackTop = Library().MainStackTop;
        call.threadId = Library().MainThreadId;
        ++reports;
        HandleCapturedException(call);
    }
    self.exempt = false;
}

// The end of the session found the main thread frozen, its freeze reported: that thread would
// never get to the program's end. The program ends as the session's signal ends a program that
// does not take it, after what a fault's end does.
[[noreturn]] void endFrozenProgram() {
    WaitForPendingSends();
    RemoveProcessLeftovers();
    EndBySignal(SessionEndingSignal() != 0 ? SessionEndingSignal() : SIGTERM);
}

// Failed pings that make a freeze. Once the session ends, a freeze already reported is not
// reported again: a few seconds more without an answer end the program.
int limitMs(bool reported) {
    const int limit = freezeLimitMs();
    return reported && SessionEnding() ? std::min(limit, kEndingFreezeMs) : limit;
}

void watch() {
    CurrentThreadState().exempt = true;
    RegisterLibraryThread();
    bool reported = false; // the freeze going on now is in a report
    while (!stopping()) {
        int failedMs = 0;
        while (!stopping() && failedMs < limitMs(reported)) {
            const platform::WindowHandle window = mainWindow();
            if (window == platform::kNoWindow) {
                pause(std::chrono::milliseconds(kPingStepMs));
                continue;
            }
            if (ping(window)) {
                failedMs = 0;
                reported = false;
                pause(std::chrono::milliseconds(6 * kPingStepMs));
            } else {
                failedMs += kPingStepMs; // failed pings are counted, not wall time
            }
        }
        if (stopping()) break;
        if (reported && SessionEnding()) endFrozenProgram();
        reportFreeze();
        reported = true;
    }
}

void installContextHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        sem_init(&snapshotReady, 0, 0);
        struct sigaction action {};
        action.sa_sigaction = &contextHandler;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(contextSignal(), &action, nullptr);
    });
}

} // namespace

void SetMainWindowLookup(MainWindowLookup lookup) {
    std::lock_guard guard(configLock);
    windowLookup = std::move(lookup);
}

void SetWindowPing(WindowPing pingFunction) {
    std::lock_guard guard(configLock);
    windowPing = std::move(pingFunction);
}

void StartFreezeWatchdog() {
    std::lock_guard guard(runLock);
    const LibraryState& lib = Library();
    TZidezoModuleOptionsEx* options = CurrentOptionsOrNull();
    if (lib.InsideIDE || watchdog.joinable() || !lib.LibraryActive || !options ||
        !options->FreezeWatch)
        return;
    installContextHandler();
    {
        std::lock_guard wait(waitLock);
        stopRequested = false;
    }
    watchdog = std::thread(&watch);
}

void StopFreezeWatchdog() {
    std::lock_guard guard(runLock);
    if (Library().InsideIDE || !watchdog.joinable()) return;
    {
        std::lock_guard wait(waitLock);
        stopRequested = true;
    }
    wake.notify_all();
    watchdog.join();
}

bool FreezeWatchdogRunning() {
    std::lock_guard guard(runLock);
    return watchdog.joinable();
}

int FreezeReportCount() {
    return reports.load();
}

} // namespace quorvel::crash
