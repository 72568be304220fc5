#pragma once

// The capture hooks: fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) on an alternate
// stack, C++ throws (our __cxa_throw records each throw and calls the runtime's), the terminate
// handler for the ones nobody catches, and exceptions that escape a platform Thread's Execute.
//
// A fault handler does nothing that is unsafe in a signal handler: it copies the registers and a
// piece of the stack into a slot prepared beforehand and wakes the relay thread, which hands the
// error to HandleCapturedException on the faulting thread's behalf while the faulting thread
// waits. Afterwards the process ends: with the default action of the signal when the error is
// passed on, else with exit code 128 + signal. A fault inside the handling itself ends the
// process at once with a short line on stderr.

#include "crash/crash_handling.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <typeinfo>

namespace quorvel::crash {

// Installs the signal handlers (with their alternate stacks and the relay thread). Idempotent.
bool InstallFaultHandlers();
void RemoveFaultHandlers();
// Ends the process by `signal`'s default action (its handler set back, the signal unblocked in
// this thread); safe in a signal handler.
[[noreturn]] void EndBySignal(int signal);
bool FaultHandlersInstalled();

// A faulted thread waits for the handling of its fault while the handling makes its way to the
// user. When the handling's threads have used no processor time for a limit (15 s), the handling
// is taken to be stuck (on a lock the faulted thread holds, say) and the program ends with the
// signal's own action and a line on stderr. While a UserWaitScope lives (a dialog that asks, a
// send the user watches), the wait has no limit.
struct UserWaitScope {
    UserWaitScope();
    ~UserWaitScope();
    UserWaitScope(const UserWaitScope&) = delete;
    UserWaitScope& operator=(const UserWaitScope&) = delete;
};
void SetFaultHandlingLimit(std::chrono::milliseconds limit);

// Switches the recording of C++ throws and the terminate handler on and off. Off, our
// __cxa_throw only forwards to the runtime's.
void InstallExceptionCapture();
void RemoveExceptionCapture();
bool ExceptionCaptureInstalled();

// Marks the calling thread as one of the handling's own (the relay, the flow's thread): a fault in
// it ends the process at once.
void MarkHandlerThread();

// Runs `task` on one of the handling's spare threads, started with the fault handlers (on a new
// thread when none is idle): the handling of a fault must not start threads, since a thread's
// start takes a lock of the dynamic loader, which the faulted thread may hold. The caller waits
// for the task's end as it sees fit.
void RunOnSpareThread(std::function<void()> task);

// Gives the calling thread an alternate signal stack (the relay does this for threads it knows;
// threads made by the platform layer get one at their start).
void EnsureAlternateSignalStack();

// Fills a context record from a signal's ucontext.
void ContextFromUcontext(const void* ucontext, CapturedContext& context);

// Finds the runtime's own __cxa_throw, which ours forwards to (done once; the installation of
// the capture does it).
void FindRuntimeThrow();

// Records a C++ throw of the calling thread (our __cxa_throw calls it).
void RecordThrow(void* object, std::type_info* type, std::uintptr_t address,
                 std::uintptr_t stackPointer);
// An exception escaped a platform Thread's Execute (the thread tracking calls it in the catch).
void OnThreadEscapedException();
// The base classes of a C++ type, nearest first, and its readable name.
void AncestorsOfType(const std::type_info* type, std::vector<std::string>& out);
std::string DemangledTypeName(const std::type_info* type);

// Inside a catch block: the exception being handled as an error record, with the address of its
// throw when the capture recorded it (else 0).
CapturedError CurrentExceptionError(std::uintptr_t& address);

// What a C++ throw recorded in the calling thread: the type, its ancestors and message.
CapturedError CapturedErrorOfThrow(const std::type_info* type, void* object);

} // namespace quorvel::crash
