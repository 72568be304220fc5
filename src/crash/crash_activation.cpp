/*
 * Starts and stops crash handling for the process and keeps the state the rest of the library
 * reads. Activation reserves address space, then runs crashLogInit, which loads the options,
 * records the calling thread as the main one and installs the capture hooks last. Deactivation
 * lets pending sends finish, runs crashLogDone and then undoes code hooks. These steps run through
 * SafeSectionCall, which turns a standard exception into an internal report or a CriticalError,
 * depending on reporterInstalled.
 */
#include "crash/crash_activation.h"
#include "crash/crash_handling.h"

#include "crash/code_hooks.h"
#include "crash/crash_capture.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/crash_threads.h"
#include "crash/freeze_watchdog.h"
#include "crash/report_files.h"
#include "platform/date_time.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

// 5 * 1024 * 1024 bytes. munmap must get the same size that mmap was given, so both use this
// constant.
constexpr std::size_t kOutOfMemoryReserve = 0x500000;

// Guards reserve, which is null whenever nothing is mapped.
std::mutex reserveLock;
void* reserve = nullptr;

std::unique_ptr<TZidezoModuleOptionsEx> moduleOptions;
std::unique_ptr<TZidezoModuleOptionsEx> workingOptions;
std::atomic<bool> reporterInstalled{false};

// Pads to at least eight digits: 0x401A2C gives "00401A2C". Longer addresses are not cut, and 24
// bytes hold all 16 digits of a 64-bit one.
std::string hex8(const void* address) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

void crashLogInit(const ActivationConfig& config) {
    LibraryState& lib = Library();
    // Set before anything that can throw, so a failure later in this step is reported instead of
    // thrown as CriticalError.
    reporterInstalled = true;
    lib.MainCarriesLibrary = false;
    lib.HooksAllowed = true;
    lib.InsideIDE = IsIDEHostProcess();
    lib.LibraryActive = true;
    lib.UnitsStarting = true;
    lib.UnitsStopping = false;
    CurrentThreadState() = {};
    ResetHandlingState();
    // Callbacks registered before activation are dropped here, even when the library then stays
    // inactive.
    GlobalEventHandlers().ExceptionNotify = nullptr;
    GlobalEventHandlers().ExceptionActionNotify = nullptr;
    GlobalEventHandlers().ExceptionErrorNotify = nullptr;
    // Inside an IDE host an empty stream does not stop the start-up: it goes on with default
    // options, but the hooks further down are left out.
    if (config.optionsStream.empty() && !lib.InsideIDE) {
        lib.LibraryActive = false; // no data block: the library stays inactive
        return;
    }
    auto own = std::make_unique<TZidezoModuleOptionsEx>(GetAppFileName());
    if (!config.optionsStream.empty()) {
        try {
            own->LoadFromStream(config.optionsStream, config.streamVersion);
        } catch (const OptionsStreamError&) {
            // a damaged block: the defaults stand
        }
    }
    // Starts from defaults; nothing from the stream is copied into it here.
    workingOptions = std::make_unique<TZidezoModuleOptionsEx>();
    moduleOptions = std::move(own);
    moduleOptions->SaveToSharedData();
    // What processes of this user left when they were ended outright (killed while a dialog
    // asked about an error): a report goes into its log now; their folders and shared options
    // blocks go. At every start: a process forked from one that swept before sweeps again.
    TakeOverReportsOfEndedProcesses();
    DeleteSharedOptionsOfEndedProcesses();
    lib.MainThreadId = gettid();
    lib.MainThread = pthread_self();
    std::uintptr_t bottom = 0, top = 0;
    CurrentStackBounds(bottom, top);
    // Only the upper bound is kept; bottom is just the call's other result.
    lib.MainStackTop = top;
    // The program's start: the library started again for the leak report at the end keeps it.
    if (lib.StartTime <= 0) lib.StartTime = platform::Now();
    ConnectThreadTracking(lib.MainThreadId, lib.MainStackTop);
    ClearLibraryError();
    lib.CatchingEnabled = true;
    if (!lib.InsideIDE && lib.HooksAllowed) {
        if (config.installSignalHandlers) InstallFaultHandlers();
        if (config.captureExceptions) InstallExceptionCapture();
        if (config.startFreezeWatchdog) StartFreezeWatchdog();
    }
    lib.UnitsStarting = false;
}

void crashLogDone() {
    LibraryState& lib = Library();
    // An inactive library has set up none of what follows, so a second call ends here too.
    if (!lib.LibraryActive) return;
    lib.UnitsStopping = true;
    WaitForRunningHandling();
    StopFreezeWatchdog();
    RemoveExceptionCapture();
    RemoveFaultHandlers();
    lib.CatchingEnabled = false;
    DisconnectThreadTracking();
    ClearListeners();
    // Must come before moduleOptions is reset, because it reads OwnerModule from it.
    RemoveProcessLeftovers();
    lib.LibraryActive = false;
    moduleOptions.reset();
    workingOptions.reset();
    ClearLibraryError();
}

} // namespace

// The local static is built on first use, so callers do not depend on initialization order between
// source files.
LibraryState& Library() {
    static LibraryState state;
    return state;
}

// The pointer stays owned here and dangles after deactivation or a new activation, so fetch it
// again instead of storing it.
TZidezoModuleOptionsEx* ModuleOptions() {
    return moduleOptions.get();
}
TZidezoModuleOptionsEx* WorkingOptions() {
    return workingOptions.get();
}

void RemoveProcessLeftovers() {
    if (moduleOptions) DeleteSharedOptions(moduleOptions->OwnerModule);
    RemovePrivateTempFolder();
}

void ReserveOutOfMemory() {
    std::lock_guard guard(reserveLock);
    if (reserve) return;
    // PROT_NONE with MAP_NORESERVE claims only addresses, no usable memory. MAP_FAILED is not
    // null, so it is turned into null below to keep the other checks valid.
    void* memory = mmap(nullptr, kOutOfMemoryReserve, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    reserve = memory == MAP_FAILED ? nullptr : memory;
}

// Calling it twice is harmless, and ReserveOutOfMemory can map the range again afterwards.
void ReleaseOutOfMemoryReserve() {
    std::lock_guard guard(reserveLock);
    if (reserve) munmap(reserve, kOutOfMemoryReserve);
    reserve = nullptr;
}

bool OutOfMemoryReserved() {
    std::lock_guard guard(reserveLock);
    return reserve != nullptr;
}

// An empty message gets the general text: name "EHook.Done" gives Critical error at: "EHook.Done",
// a CR LF, then Error: "General internal error.".
std::string CriticalErrorText(std::string_view name, std::string_view message) {
    return "Critical error at: \"" + std::string(name) + "\"\r\nError: \"" +
           std::string(message.empty() ? "General internal error." : message) + "\".";
}

// SilentAbort ends the step quietly and the caller continues as after success. The report carries
// only the name and address; the exception's own message appears only in CriticalError.
void SafeSectionCall(const std::function<void()>& step, std::string_view name,
                     const void* stepAddress) {
    try {
        step();
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        if (reporterInstalled) {
            InternalErrorReport(std::string(name) + " (Address: " + hex8(stepAddress) + ")");
            return;
        }
        throw CriticalError(CriticalErrorText(name, e.what()));
    }
    // Anything thrown that is not a std::exception passes on unchanged.
}

bool ActivateCrashLibrary(const ActivationConfig& config) {
    ReserveOutOfMemory(); // kept even when the library stays inactive
    SafeSectionCall([&] { crashLogInit(config); }, "CrashLog.Init",
                    reinterpret_cast<const void*>(&crashLogInit));
    return Library().LibraryActive;
}

void DeactivateCrashLibrary() {
    WaitForPendingSends(); // reports still being sent go out first
    SafeSectionCall(&crashLogDone, "CrashLog.Done", reinterpret_cast<const void*>(&crashLogDone));
    // A separate step, so the hooks are still undone when crashLogDone failed with a reported
    // exception.
    SafeSectionCall(&UndoAllHooks, "EHook.Done", reinterpret_cast<const void*>(&UndoAllHooks));
    // Cleared last, so that failures in both steps above still reach the reporter.
    reporterInstalled = false;
}

} // namespace quorvel::crash
