#pragma once

// The one entry every captured error ends in, HandleCapturedException, and the records that pass
// between the capture side and the report side: the error itself (the exception object), the
// register context of the faulting thread, the facts of the moment (TExceptNotifyParams) and the
// record handed to every notification event (TZidezoExceptionRecord).
//
// The handling flow fixes the order of the steps; the steps that build, show, store and send the
// report belong to the report side, which plugs them in through HandlingSteps. A step that is not
// plugged in is skipped.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "crash/stack_walk.h" // TZidezoStackList: call-stack entries, built by the stack walker

namespace quorvel::crash {

class TZidezoModuleOptions;
struct TZidezoModulesList; // loaded modules, built by the module reader

// What kind of error was captured. The class name of the error follows from it (table in
// crash_handling.cpp) except for C++ exceptions, which carry their own type.
enum class CapturedErrorKind : std::uint8_t {
    AccessViolation,    // SIGSEGV
    BusError,           // SIGBUS
    DivisionByZero,     // SIGFPE, integer division by zero
    FloatingPoint,      // SIGFPE, any other arithmetic fault
    IllegalInstruction, // SIGILL
    ProgramAbort,       // SIGABRT (abort(), failed assertions)
    CppException,       // a C++ exception nobody caught, or one handed in by a host
    Frozen,             // the freeze watchdog (EFrozenApplication)
    MemoryLeak,         // the leak report (EMemoryLeak)
    MemoryOverrun,      // EMemoryOverrun
    MultiFree,          // EMultiFree
    Silent,             // EAbort: never reported
    Other,              // anything a host hands to ExceptionManager
};

// The registers of the faulting thread at the error (x86-64), taken from the signal's ucontext_t
// or from the watchdog's stop of the main thread.
struct CapturedContext {
    bool valid = false;
    std::uint64_t rip = 0, rsp = 0, rbp = 0;
    std::uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0;
    std::uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    std::uint64_t eflags = 0;
    std::uint16_t cs = 0, fs = 0, gs = 0;
};

// What the operating system said about a fault (the signal's siginfo); the counterpart of the
// Windows exception record.
struct SystemExceptionRecord {
    int signal = 0;                  // SIGSEGV, SIGFPE, ...
    int code = 0;                    // si_code (SEGV_MAPERR, FPE_INTDIV, ...)
    std::uintptr_t faultAddress = 0; // si_addr: the address accessed, or the faulting instruction
    bool write = false;              // an access violation while writing
    std::uint32_t exceptionCode = 0; // the Windows-style code the report shows (0xC0000005, ...)
    // The signal came from kill() or the like (si_code SI_USER, SI_TKILL, SI_QUEUE), not from a
    // fault of the program: `faultAddress` and `write` mean nothing then.
    bool sent = false;
    int senderPid = 0;
};

// The captured error: class, ancestors and message, as the filters and the report see it.
struct CapturedError {
    CapturedErrorKind kind = CapturedErrorKind::Other;
    std::string className;              // "EAccessViolation", "std::runtime_error", ...
    std::vector<std::string> ancestors; // base classes, nearest first (filters match any of them)
    std::string message;
    bool managedByRuntime = true; // false for a foreign object handed to ExceptionManager

    // The class or one of its ancestors has this name.
    bool IsA(const std::string& name) const;
};

// The error object of a fault, of the watchdog or of the leak report: class name, ancestors and
// message from the kind.
CapturedError MakeCapturedError(CapturedErrorKind kind, std::string message);

// The message the library gives a signal: "Access violation at address ... Write of address ...".
std::string SignalMessage(const SystemExceptionRecord& record, std::uintptr_t address);

// A copy of the faulting thread's stack from its stack pointer upwards (at most kStackCopyBytes),
// for the stack walker.
inline constexpr std::size_t kStackCopyBytes = 102400;
struct StackCopy {
    std::uintptr_t base = 0; // address of bytes[0] in the thread's stack
    std::vector<std::uint8_t> bytes;
};

// The facts of the moment of an error.
struct TExceptNotifyParams {
    bool caught = false;                               // a block of the program catches the error
    std::shared_ptr<const TZidezoStackList> callStack; // built before, or null
    std::uintptr_t stackTop = 0;
    std::uintptr_t stackPointer = 0;
    pid_t threadId = 0;
    std::string threadName; // from the threads list ("Main" for the main thread)
    std::string focusedControlClass;
    std::string focusedControlText;
    std::string activeFormClass; // the active window's class and title
    std::string activeFormText;
    const CapturedContext* context = nullptr;
    const SystemExceptionRecord* exceptionRecord = nullptr;
    const StackCopy* stackCopy = nullptr;
    // The error's address and the call of each caller outward, as the unwinder found them on the
    // raising thread (its call-frame information proves each); empty when none was made.
    std::vector<std::uintptr_t> provenCalls;
};

// The record handed to every notification event and to the report side.
struct TZidezoExceptionRecord {
    const CapturedError* ErrorObject = nullptr;
    std::uintptr_t ErrorAddress = 0;
    pid_t ErrorThreadId = 0;
    const SystemExceptionRecord* SystemRecord = nullptr;
    const CapturedContext* SystemContext = nullptr;
    std::string ReportText;
    std::shared_ptr<TZidezoModulesList> ReportModules;
    std::shared_ptr<const TZidezoStackList> ReportCallStack;
    TZidezoModuleOptions* ReportOptions = nullptr;
    // The facts of the moment (caught, thread, stack) for the report.
    const TExceptNotifyParams* NotifyParams = nullptr;
    // The user's answer to "send the report?" in the dialog: -1 not asked (no dialog shown, or
    // one without the question), 0 no, 1 yes.
    int SendDecision = -1;
    // The screenshot goes with a sent report (the dialog's attach answer, or its starting state).
    bool AttachScreenshot = false;
    // The user asked the dialog to copy the report to the clipboard.
    bool CopyToClipboard = false;
    // The log holds a report of the same error already (LogFlags 0x01): its count was raised,
    // this one is neither logged again nor sent.
    bool Duplicate = false;
};

// Kind of a call: 0 ordinary, 1 raised in a safecall method, 2 capture the call stack only.
inline constexpr int kHandleOrdinary = 0;
inline constexpr int kHandleSafecall = 1;
inline constexpr int kHandleStackOnly = 2;

// Display mode: 0 automatic, 1 console only in a console program, 2 web output.
inline constexpr int kDisplayAutomatic = 0;
inline constexpr int kDisplayConsole = 1;
inline constexpr int kDisplayWeb = 2;

// Everything HandleCapturedException is given. Fields left at zero are completed from the
// thread's state.
struct CapturedCall {
    const CapturedError* error = nullptr;
    std::uintptr_t address = 0;
    bool raisedByRuntime = false; // a C++ throw: the address is moved back to the call
    std::shared_ptr<const TZidezoStackList> callStack;
    bool caught = false;
    int kind = kHandleOrdinary;
    int displayMode = kDisplayAutomatic;
    const SystemExceptionRecord* exceptionRecord = nullptr;
    const CapturedContext* context = nullptr;
    const StackCopy* stackCopy = nullptr;
    std::uintptr_t stackPointer = 0;
    std::uintptr_t stackTop = 0;
    pid_t threadId = 0; // the faulting thread when the caller is another (a signal's handing over)
    std::vector<std::uintptr_t> provenCalls; // as in TExceptNotifyParams
    // The process ends with the handling: a fault, whose thread waits in its handler for good,
    // wherever the fault stopped it (inside the allocator, say, holding the allocator's lock).
    bool endsProcess = false;
    // The caller is a thread of the handling's own (the relay of a fault), whose stack is no
    // error's: the flow runs on it. A new thread could not start while the faulted thread holds
    // the dynamic loader's locks, which starting one takes.
    bool flowOnCallingThread = false;
};

// True: pass the error on to the handler the caller stands in for (the default signal action,
// the runtime's terminate). False: the error is dealt with (or dropped).
bool HandleCapturedException(const CapturedCall& call);

// The report side's steps of the flow, in the order the flow calls them. Each gets the current
// record and the working options. Steps may be left empty.
struct HandlingSteps {
    // Walks the call stack from the context and the stack copy.
    std::function<std::shared_ptr<const TZidezoStackList>(const TExceptNotifyParams&)> walkStack;
    // Identity parts of the error's call stack, one per entry with a known line ("unit class
    // routine line"); the identity covers the entries of the first entry's module.
    std::function<std::vector<std::string>(const TExceptNotifyParams&)> identityLines;
    std::function<void(TZidezoExceptionRecord&)> refreshModules; // LogFlags 0x10
    std::function<std::string(TZidezoExceptionRecord&)> buildReport;
    std::function<void(TZidezoExceptionRecord&)> duplicateCheck;
    // Adds a section of name=value lines titled with text 91 (or 123, the reproduce steps) to
    // the report.
    std::function<void(TZidezoExceptionRecord&, const std::string& title,
                       const std::vector<std::string>& lines)>
        addReportSection;
    // Adds a section with one field holding a whole text (the reproduce steps, text 123).
    std::function<void(TZidezoExceptionRecord&, const std::string& title, const std::string& text)>
        addReportText;
    std::function<void(TZidezoExceptionRecord&)> captureScreenshot;
    // Shows the dialog (or writes the console text); gives the dialog kind to show again, 0 when
    // done. A failure is reported by throwing; the flow sets the library's failure.
    std::function<int(TZidezoExceptionRecord&, int dialogKind)> showOutput;
    std::function<void(TZidezoExceptionRecord&)> askReproduceSteps;
    std::function<void(TZidezoExceptionRecord&)> saveScreenshot;
    // Removes the picture of the screen written for sending (by saveScreenshot, or by a dialog
    // shown in a process of its own) once the report is logged and sent, or not sent: a picture
    // of the user's screen stays nowhere.
    std::function<void(TZidezoExceptionRecord&)> discardScreenshot;
    // LogFlags 0x04: deletes the log when its last report names another program version.
    std::function<void(TZidezoExceptionRecord&)> deleteOutdatedLog;
    std::function<void(TZidezoExceptionRecord&)> saveLog;
    // While a dialog asks, the report waits beside the process for its log (keepUnlogged): a
    // process ended outright meanwhile (killed at a log-out) leaves it for its next start to
    // log. Once the log has it, or the report is not to be logged, it goes (dropUnlogged).
    std::function<void(TZidezoExceptionRecord&)> keepUnlogged;
    std::function<void()> dropUnlogged;
    // Copies the report to the clipboard; called when the dialog asked for it.
    std::function<void(TZidezoExceptionRecord&)> copyToClipboard;
    std::function<bool(const TZidezoExceptionRecord&)> shouldSend;
    std::function<void(TZidezoExceptionRecord&)> send;
    // Carries out a requested termination (1) or restart (2).
    std::function<void(int operation)> terminate;
};

// Installs the report side's steps (replacing earlier ones). Set before activation.
void SetHandlingSteps(HandlingSteps steps);

// Zeroes the counters and the remembered error (start-up).
void ResetHandlingState();

// Waits until a running handling has ended (shut-down).
void WaitForRunningHandling();

// Waits until the reports being sent on threads of their own are sent (before a fault ends the
// process, and at shut-down).
void WaitForPendingSends();

// Marks the program for termination (1) or restart (2) after the current handling.
void RequestTermination(int operation);

// Runs a procedure in the thread that raised the error being handled (events, restoring the main
// window). Outside a handling, or in that thread, it runs at once.
void SynchronizeWithExceptionThread(const std::function<void()>& procedure);

// Number of errors handled since start, the text of the last handled message, and the exception
// identity of the current or last error (4 hexadecimal digits).
int HandledErrorCount();
std::string LastHandledMessage();
std::string LastExceptionIdentity();

// The address and class of the last error handled (or being handled); 0 and "" before any.
std::uintptr_t LastExceptionAddress();
std::string LastExceptionClass();

// The exception identity of an error: CRC-16 (0x1021, initial 0) of the application, module and
// class texts followed by the identity lines, as 4 upper-case hexadecimal digits.
std::string ExceptionIdentity(const std::string& application, const std::string& module,
                              const std::string& className, const std::vector<std::string>& lines);

} // namespace quorvel::crash
