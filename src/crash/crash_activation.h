#pragma once

// Start-up and shut-down of the crash library, whether it is active, and the guarded step runner
// SafeSectionCall. The library is active only in a program that carries its data block; the
// program hands the options stream of that block to ActivateCrashLibrary. Without one the library
// keeps only what passes everything on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <pthread.h>
#include <sys/types.h>

namespace quorvel::crash {

class TZidezoModuleOptionsEx;

// Library-wide state (one copy in the program).
struct LibraryState {
    std::atomic<bool> LibraryActive{false};
    std::atomic<bool> CatchingEnabled{false};
    bool InsideIDE = false;
    bool MainCarriesLibrary = false; // only one module carries the library here
    bool HooksAllowed = true;
    std::atomic<bool> UnitsStarting{false};
    std::atomic<bool> UnitsStopping{false};
    pid_t MainThreadId = 0;
    pthread_t MainThread{};
    std::uintptr_t MainStackTop = 0;
    double StartTime = 0; // TDateTime; the first activation's, kept for the process's life
};
LibraryState& Library();

// What the program asks of the activation.
struct ActivationConfig {
    // The options stream of the data block and its version; empty: no data block (inactive).
    std::span<const std::uint8_t> optionsStream;
    int streamVersion = 6101;
    // The capture hooks: fault signals, C++ throws and std::terminate. Tests of the flow alone
    // leave them off.
    bool installSignalHandlers = true;
    bool captureExceptions = true;
    // The freeze watchdog (when the options ask for it); the leak report's short-lived rebuild of
    // the library leaves it off.
    bool startFreezeWatchdog = true;
};

// CrashLogInit: runs the start-up on the calling thread (the main thread). True when the library
// is active afterwards.
bool ActivateCrashLibrary(const ActivationConfig& config);
// CrashLogDone: waits for a running handling, undoes the hooks, stops the watchdog, frees the
// state; the library is inactive afterwards.
void DeactivateCrashLibrary();

// The module's own options (the data block's) and the working copy the flow uses while an error
// is handled. Both exist only while the library is active.
TZidezoModuleOptionsEx* ModuleOptions();
TZidezoModuleOptionsEx* WorkingOptions();

// The 5 MiB of address space kept for out-of-memory situations, given back while an error is
// handled so that the handling finds room.
void ReserveOutOfMemory();
void ReleaseOutOfMemoryReserve();
bool OutOfMemoryReserved();

// Removes what the library keeps outside the process while it runs (the shared options block,
// an empty private temporary folder); for the end of the process, also after a fault.
void RemoveProcessLeftovers();

// Runs one start-up or shut-down step. A failure (an exception) goes to the internal-error reporter
// as "<name> (Address: <step address>)" when it is installed, and the step ends; otherwise an
// exception with "Critical error at: "<name>"\r\nError: "<message>"." is thrown.
class CriticalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
void SafeSectionCall(const std::function<void()>& step, std::string_view name,
                     const void* stepAddress = nullptr);
// The text SafeSectionCall throws.
std::string CriticalErrorText(std::string_view name, std::string_view message);

} // namespace quorvel::crash
