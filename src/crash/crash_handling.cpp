#include "crash/crash_handling.h"
#include "crash/leak_tracker.h"

#include "crash/active_controls.h"
#include "crash/crash_activation.h"
#include "crash/crash_capture.h"
#include "crash/crash_codecs.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/crash_threads.h"
#include "crash/modules.h"
#include "crash/session_end_notice.h"
#include "crash/thread_stacks.h"
#include "platform/date_time.h"
#include "platform/paths.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

// --- Error classes ----------------------------------------------------------------------------

struct KindClass {
    CapturedErrorKind kind;
    const char* className;
    const char* ancestors[3];
};

// The class of each kind of error and its ancestors, nearest first.
constexpr KindClass kKindClasses[] = {
    {CapturedErrorKind::AccessViolation, "EAccessViolation", {"EExternal", "Exception", nullptr}},
    {CapturedErrorKind::BusError, "EBusError", {"EExternal", "Exception", nullptr}},
    {CapturedErrorKind::DivisionByZero, "EDivByZero", {"EIntError", "EExternal", "Exception"}},
    {CapturedErrorKind::FloatingPoint, "EMathError", {"EExternal", "Exception", nullptr}},
    {CapturedErrorKind::IllegalInstruction, "EPrivilege", {"EExternal", "Exception", nullptr}},
    {CapturedErrorKind::ProgramAbort, "EProgramAbort", {"EExternal", "Exception", nullptr}},
    {CapturedErrorKind::CppException, "Exception", {nullptr, nullptr, nullptr}},
    {CapturedErrorKind::Frozen, "EFrozenApplication", {"Exception", nullptr, nullptr}},
    {CapturedErrorKind::MemoryLeak, "EMemoryLeak", {"Exception", nullptr, nullptr}},
    {CapturedErrorKind::MemoryOverrun, "EMemoryOverrun", {"Exception", nullptr, nullptr}},
    {CapturedErrorKind::MultiFree, "EMultiFree", {"Exception", nullptr, nullptr}},
    {CapturedErrorKind::Silent, "EAbort", {"Exception", nullptr, nullptr}},
    {CapturedErrorKind::Other, "Exception", {nullptr, nullptr, nullptr}},
};

constexpr const char* kSafecallMark = "[SafeCall Exception]: ";

// --- Handling state (one error at a time) -----------------------------------------------------

std::recursive_mutex handlingLock;
std::mutex stateLock;
HandlingSteps steps;
int errorCount = 0;
std::string lastHandledMessage;
std::string lastIdentity;
std::uintptr_t lastAddress = 0;
std::string lastClass;
int requestedTermination = 0; // 0 none, 1 terminate, 2 restart
std::deque<double> autoCrashTimes;

// The pending-call slot of SynchronizeWithExceptionThread: the exception thread posts, the raising
// thread runs it while it waits for the flow.
struct Rendezvous {
    std::mutex lock;
    std::condition_variable changed;
    pid_t raisingThread = 0;
    bool flowRunning = false;
    const std::function<void()>* pending = nullptr;
    bool pendingDone = false;
} rendezvous;

HandlingSteps currentSteps() {
    std::lock_guard guard(stateLock);
    return steps;
}

std::string blankControls(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    return text;
}

// Asked without the dynamic loader's locks, which the faulted thread may hold.
std::string moduleFileOf(std::uintptr_t address) {
    std::uintptr_t start = 0;
    std::string file;
    if (LoaderFreeModuleAt(address, start, file)) return file;
    return GetAppFileName();
}

// Dialog kind of a filter: 0 none, 1 the options', 2 message box, 3 classic, 4 detailed.
int filterDialogKind(std::uint8_t filterKind, int optionsKind) {
    switch (filterKind) {
    case 0:
        return 0;
    case 1:
        return optionsKind;
    default:
        return filterKind - 1;
    }
}

// The auto-crash rule: `CrashLoopCount` errors within `CrashLoopMinutes` request the
// termination or restart that `CrashLoopAction` names (a program caught in a loop of errors is
// ended instead of showing them one after another).
void checkAutoCrash(const TZidezoModuleOptions& options) {
    if (options.CrashLoopAction == 0 || options.CrashLoopCount <= 0 || IsIDEHostProcess()) return;
    std::lock_guard guard(stateLock);
    if (autoCrashTimes.size() != static_cast<std::size_t>(options.CrashLoopCount)) return;
    if (autoCrashTimes.back() - autoCrashTimes.front() > options.CrashLoopMinutes / 1440.0) return;
    if (requestedTermination == 0) requestedTermination = options.CrashLoopAction;
}

// --- Sending on a thread of its own (SendFlags 0x0080) -----------------------------------------

std::mutex sendsLock;
std::condition_variable sendsChanged;
int pendingSends = 0;

// What a background send needs, copied so that it outlives the handling.
struct BackgroundSend {
    CapturedError error;
    TZidezoModuleOptions options;
    TZidezoExceptionRecord record;
};

// Starts the send of a report on a thread of its own; it waits until the handling has ended (the
// handling lock), sends, checks the auto-crash rule and carries out a requested termination.
void startBackgroundSend(const TZidezoExceptionRecord& record, const HandlingSteps& s) {
    auto job = std::make_shared<BackgroundSend>();
    if (record.ErrorObject) job->error = *record.ErrorObject;
    job->options.LoadFromStream(record.ReportOptions->SaveToStream());
    job->record.ErrorObject = &job->error;
    job->record.ErrorAddress = record.ErrorAddress;
    job->record.ErrorThreadId = record.ErrorThreadId;
    job->record.ReportText = record.ReportText;
    job->record.ReportModules = record.ReportModules;
    job->record.ReportCallStack = record.ReportCallStack;
    job->record.ReportOptions = &job->options;
    job->record.SendDecision = record.SendDecision;
    {
        std::lock_guard guard(sendsLock);
        ++pendingSends;
    }
    RunOnSpareThread([job, s] {
        {
            std::lock_guard handling(handlingLock); // one send or handling at a time
            try {
                const UserWaitScope watched;
                s.send(job->record);
            } catch (...) {
                InternalErrorReport("SendThread");
            }
            checkAutoCrash(job->options);
            int operation = 0;
            {
                std::lock_guard guard(stateLock);
                operation = requestedTermination;
            }
            if (operation && s.terminate) s.terminate(operation);
        }
        std::lock_guard guard(sendsLock);
        --pendingSends;
        sendsChanged.notify_all();
    });
}

struct FlowResult {
    bool passOn = true;
};

// The flow itself. `step` carries the step number for a failure report. `endsProcess`: the
// process ends with the handling (CapturedCall::endsProcess).
bool RunExceptionHandling(const CapturedError& error, std::uintptr_t address, bool raisedByRuntime,
                          int kind, int displayMode, TExceptNotifyParams& params,
                          bool endsProcess) {
    bool result = false;
    int step = 1;
    bool sentInBackground = false; // the send thread terminates when asked, not the flow
    try {
        const HandlingSteps s = currentSteps();
        ThreadExceptionState& self = CurrentThreadState();
        const bool wasExempt = self.exempt;
        self.exempt = true;
        struct RestoreExempt {
            ThreadExceptionState& state;
            bool value;
            ~RestoreExempt() { state.exempt = value; }
        } restoreExempt{self, wasExempt};
        // The copy of the thread list keeps what the threads that end during the handling leave
        // (the copies of their creators' stacks) until it goes. Those blocks belong to other
        // threads' parts of the heap: when the process ends with the handling, the copy is left
        // to that end, since the faulting thread may be stopped inside the allocator, holding
        // the lock that giving them back would wait for.
        auto threads = std::make_unique<const TZidezoThreadsList>(LiveThreads(), true);
        struct LeaveAtTheEnd {
            std::unique_ptr<const TZidezoThreadsList>& copy;
            bool leave;
            ~LeaveAtTheEnd() {
                if (leave) static_cast<void>(copy.release());
            }
        } leaveThreads{threads, endsProcess};

        if (raisedByRuntime && address >= 5) address -= 5; // back to the call that raised it
        {
            std::lock_guard guard(stateLock);
            lastAddress = address;
            lastClass = error.className;
        }

        // Choosing the options: the module's own, under its module name.
        step = 101;
        TZidezoModuleOptionsEx* options = WorkingOptions();
        TZidezoModuleOptionsEx* own = ModuleOptions();
        if (!options || !own) return true;
        options->BeginChange();
        options->Assign(own);
        options->OwnerModuleName = own->OwnerModuleName;
        options->OwnerModule = own->OwnerModule;
        options->ReproduceSteps.clear();
        options->EndChange();
        step = 104;
        if (Library().InsideIDE) {
            options->DialogFlags &= static_cast<std::uint16_t>(~0x0040);
            options->Texts[26] = "The IDE has raised an exception.\r\n ";
            options->Texts[27] = "Restart the IDE";
        }

        step = 2;
        std::string replacementMessage;
        int handlerKind = 2, actionKind = 0;
        int dialogKind = options->DialogKind;
        bool filterChoseDialog = false;
        if (kind != kHandleStackOnly && options->FiltersEnabled) {
            step = 201;
            for (const TZidezoExceptionFilter& f : options->ExceptionFilters.Items()) {
                if (!f.Active || !error.IsA(f.ClassName)) continue;
                if (f.ExceptionKind == 1 && !params.caught) continue;
                if (f.ExceptionKind == 2 && params.caught) continue;
                handlerKind = f.HandlerKind;
                actionKind = f.ActionKind;
                dialogKind = filterDialogKind(f.DialogKind, options->DialogKind);
                filterChoseDialog = true;
                if (!f.Message.empty()) replacementMessage = ExpandVariables(f.Message);
                break;
            }
        }
        CapturedError shown = error;
        if (!replacementMessage.empty()) shown.message = replacementMessage;

        step = 3;
        TZidezoExceptionRecord record;
        record.ErrorObject = &shown;
        record.ErrorAddress = address;
        record.ErrorThreadId = params.threadId;
        record.SystemRecord = params.exceptionRecord;
        record.SystemContext = params.context;
        record.ReportOptions = options;
        record.NotifyParams = &params;
        bool willSend = s.shouldSend && s.shouldSend(record);

        if (handlerKind == 2) {
            step = 4;
            ThreadExceptionState& state = CurrentThreadState();
            if (!params.stackPointer) params.stackPointer = state.savedStackPointer;
            if (!params.context && state.context.valid) params.context = &state.context;
            if (!params.exceptionRecord && state.haveRecord) params.exceptionRecord = &state.record;
            record.SystemRecord = params.exceptionRecord;
            record.SystemContext = params.context;
            if (!params.callStack && s.walkStack) params.callStack = s.walkStack(params);
            record.ReportCallStack = params.callStack;

            // The exception identity: application, module and class, then the known lines.
            std::vector<std::string> lines;
            if (s.identityLines) lines = s.identityLines(params);
            const std::string identity = ExceptionIdentity(
                platform::ExtractFileName(GetAppFileName()),
                platform::ExtractFileName(moduleFileOf(address)), error.className, lines);
            {
                std::lock_guard guard(stateLock);
                lastIdentity = identity;
            }

            if (kind != kHandleStackOnly) {
                step = 5;
                // The threads the options name wait (in a signal handler) until the handling of
                // this error is over; the faulting and the raising thread and the library's own
                // go on.
                std::vector<OtherThread> toPause;
                if (options->BehaviourFlags &
                    (kBehaviourPauseRuntimeThreads | kBehaviourPauseOtherThreads))
                    for (OtherThread& thread : OtherThreadsOf(params.threadId))
                        if (IsThreadToPause(thread, options->BehaviourFlags))
                            toPause.push_back(std::move(thread));
                struct ReleaseThreads {
                    bool held;
                    ~ReleaseThreads() {
                        if (held) ReleaseHeldThreads();
                    }
                } releaseThreads{!toPause.empty()};
                if (!toPause.empty()) CaptureThreads(toPause, true);
                step = 6;
                bool handle = true;
                if (options->LogFlags & kLogModulesSections && s.refreshModules)
                    s.refreshModules(record);
                step = 702;
                if (s.buildReport) record.ReportText = s.buildReport(record);
                step = 705;
                if (s.duplicateCheck) s.duplicateCheck(record);
                step = 706;
                ClearLibraryError();

                SynchronizeWithExceptionThread(
                    [&] { RaiseExceptionNotify(record, params.caught, handle); });
                step = 8;
                if (handle) {
                    if (s.captureScreenshot) s.captureScreenshot(record);
                    if (options->CrashLoopAction != 0) {
                        std::lock_guard guard(stateLock);
                        autoCrashTimes.push_back(platform::Now());
                        while (autoCrashTimes.size() >
                               static_cast<std::size_t>(std::max(0, options->CrashLoopCount)))
                            autoCrashTimes.pop_front();
                    }
                    std::vector<std::string> customData;
                    SynchronizeWithExceptionThread(
                        [&] { RaiseCustomDataRequest(record, customData); });
                    if (!customData.empty() && (options->ReportFields >> 47 & 1) &&
                        s.addReportSection)
                        s.addReportSection(record, options->GetText(91), customData);
                    step = 9;
                    {
                        std::lock_guard guard(stateLock);
                        ++errorCount;
                        lastHandledMessage = blankControls(shown.message);
                    }
                    step = 11;
                    if (!filterChoseDialog) dialogKind = options->DialogKind;
                    if (dialogKind != 0) {
                        step = 12;
                        bool execute = true;
                        ClearLibraryError();
                        SynchronizeWithExceptionThread(
                            [&] { RaiseActionNotify(record, 0, execute); });
                        // At the end of the session nobody is left to answer.
                        if (execute && s.showOutput && !SessionEnding()) {
                            step = 13;
                            if (options->SaveLog && s.keepUnlogged) s.keepUnlogged(record);
                            try {
                                const UserWaitScope asking;
                                int next = dialogKind;
                                while (next != 0)
                                    next = s.showOutput(record, next);
                            } catch (...) {
                                execute = false;
                                SetLibraryErrorFromException(
                                    TZidezoVerErrorCode::eeShowError,
                                    displayMode == kDisplayConsole ? "Console" : "GUI");
                            }
                        }
                        step = 14;
                        SynchronizeWithExceptionThread(
                            [&] { RaiseActionNotify(record, 1, execute); });
                        if (dialogKind == 3 && s.askReproduceSteps && !SessionEnding()) {
                            const UserWaitScope asking;
                            s.askReproduceSteps(record);
                        }
                        if ((options->LogFlags & kLogAskSteps) && s.addReportText &&
                            !options->ReproduceSteps.empty())
                            s.addReportText(record, options->GetText(123), options->ReproduceSteps);
                    }
                    // Saved once the user's answer is known: a report not sent leaves no picture.
                    // A report the session's end interrupted is kept in the log, not sent
                    // unasked, while the desktop waits for the program to end.
                    willSend = !SessionEnding() && s.shouldSend && s.shouldSend(record);
                    if (willSend && s.saveScreenshot) s.saveScreenshot(record);
                    step = 15;
                    if ((options->LogFlags & kLogDeleteOnNewVersion) && s.deleteOutdatedLog)
                        s.deleteOutdatedLog(record);
                    if (options->SaveLog && s.saveLog) s.saveLog(record);
                    if (s.dropUnlogged) s.dropUnlogged();
                    if (record.CopyToClipboard && s.copyToClipboard) s.copyToClipboard(record);
                    step = 16;
                    if (willSend && s.send) {
                        // On a thread of its own only when the handling runs apart from the
                        // thread that raised the error, which could not wait for it otherwise.
                        bool apart = false;
                        {
                            std::lock_guard guard(rendezvous.lock);
                            apart = rendezvous.flowRunning && gettid() != rendezvous.raisingThread;
                        }
                        sentInBackground = apart && (options->SendFlags & kSendInThread);
                        if (sentInBackground) {
                            startBackgroundSend(record, s);
                        } else {
                            const UserWaitScope watched;
                            s.send(record);
                        }
                    }
                    // A send on a thread of its own removes it when it is done.
                    if (!sentInBackground && s.discardScreenshot) s.discardScreenshot(record);
                    if (!sentInBackground) checkAutoCrash(*options);
                } else {
                    result = true; // a listener passed it on
                }
                step = 17;
                std::lock_guard guard(stateLock);
                if (requestedTermination == 0 && (actionKind == 1 || actionKind == 2))
                    requestedTermination = actionKind;
            }
            if (options->BehaviourFlags & kBehaviourPassOnAfterHandling) result = true;
        } else {
            result = handlerKind == 1; // 1: passed on without a report; 0: dropped silently
        }

        step = 18;
        if (kind != kHandleStackOnly && !sentInBackground) {
            int operation = 0;
            {
                std::lock_guard guard(stateLock);
                operation = requestedTermination;
            }
            if (operation && s.terminate) s.terminate(operation);
        }
    } catch (...) {
        InternalErrorReport(std::to_string(step));
    }
    return result;
}

// Waits for the exception thread, running the procedures it posts in this (the raising) thread.
// When the process ends with the handling, the thread's own end is not waited for: it gives the
// allocator back the blocks the thread kept for its next requests, which may belong to the part
// of the heap whose lock the faulting thread holds.
void waitForFlow(std::thread& flow, bool endsProcess) {
    std::unique_lock guard(rendezvous.lock);
    while (rendezvous.flowRunning) {
        if (rendezvous.pending && !rendezvous.pendingDone) {
            const std::function<void()>* procedure = rendezvous.pending;
            guard.unlock();
            try {
                (*procedure)();
            } catch (...) {
                // a failing procedure is ignored
            }
            guard.lock();
            rendezvous.pendingDone = true;
            rendezvous.changed.notify_all();
            continue;
        }
        rendezvous.changed.wait(guard);
    }
    guard.unlock();
    if (endsProcess)
        flow.detach();
    else
        flow.join();
}

} // namespace

bool CapturedError::IsA(const std::string& name) const {
    if (className == name) return true;
    for (const std::string& a : ancestors)
        if (a == name) return true;
    return false;
}

CapturedError MakeCapturedError(CapturedErrorKind kind, std::string message) {
    CapturedError error;
    error.kind = kind;
    error.message = std::move(message);
    for (const KindClass& k : kKindClasses) {
        if (k.kind != kind) continue;
        error.className = k.className;
        for (const char* a : k.ancestors)
            if (a) error.ancestors.emplace_back(a);
    }
    return error;
}

std::string SignalMessage(const SystemExceptionRecord& record, std::uintptr_t address) {
    char text[512];
    // A signal another process sent (kill -SEGV): no fault of the program, and no address that
    // was accessed. The program's own abort() sends itself SIGABRT, which stays an abort.
    if (record.sent && !(record.signal == SIGABRT && record.senderPid == getpid())) {
        const char* name = sigabbrev_np(record.signal);
        std::string sender = std::to_string(record.senderPid);
        std::ifstream comm("/proc/" + sender + "/comm");
        std::string command;
        if (record.senderPid == getpid())
            sender += " (this program)";
        else if (std::getline(comm, command) && !command.empty())
            sender += " (" + command + ")";
        std::snprintf(text, sizeof text,
                      "Signal SIG%s (%d) was sent by process %s; the program was at address "
                      "%016llX.",
                      name ? name : "?", record.signal, sender.c_str(),
                      static_cast<unsigned long long>(address));
        return text;
    }
    switch (record.signal) {
    case 11:
    case 7:
        std::snprintf(text, sizeof text,
                      "Access violation at address %016llX. %s of address %016llX.",
                      static_cast<unsigned long long>(address), record.write ? "Write" : "Read",
                      static_cast<unsigned long long>(record.faultAddress));
        break;
    case 8:
        std::snprintf(text, sizeof text, "%s at address %016llX.",
                      record.code == 1 ? "Division by zero" : "Arithmetic error",
                      static_cast<unsigned long long>(address));
        break;
    case 4:
        std::snprintf(text, sizeof text, "Illegal instruction at address %016llX.",
                      static_cast<unsigned long long>(address));
        break;
    case 6:
        std::snprintf(text, sizeof text, "The program was aborted.");
        break;
    default:
        std::snprintf(text, sizeof text, "External exception (signal %d) at address %016llX.",
                      record.signal, static_cast<unsigned long long>(address));
    }
    return text;
}

void SetHandlingSteps(HandlingSteps newSteps) {
    std::lock_guard guard(stateLock);
    steps = std::move(newSteps);
}

void ResetHandlingState() {
    std::lock_guard guard(stateLock);
    errorCount = 0;
    lastHandledMessage.clear();
    lastIdentity.clear();
    lastAddress = 0;
    lastClass.clear();
    requestedTermination = 0;
    autoCrashTimes.clear();
}

void WaitForRunningHandling() {
    std::lock_guard guard(handlingLock);
}

void WaitForPendingSends() {
    std::unique_lock guard(sendsLock);
    sendsChanged.wait(guard, [] { return pendingSends == 0; });
}

void RequestTermination(int operation) {
    if (!Library().LibraryActive) return;
    std::lock_guard guard(stateLock);
    requestedTermination = operation;
    TZidezoModuleOptionsEx* options = rendezvous.flowRunning ? WorkingOptions() : ModuleOptions();
    if (options) options->TerminateChoice = static_cast<std::uint8_t>(operation);
}

int HandledErrorCount() {
    std::lock_guard guard(stateLock);
    return errorCount;
}

std::string LastHandledMessage() {
    std::lock_guard guard(stateLock);
    return lastHandledMessage;
}

std::string LastExceptionIdentity() {
    std::lock_guard guard(stateLock);
    return lastIdentity;
}

std::uintptr_t LastExceptionAddress() {
    std::lock_guard guard(stateLock);
    return lastAddress;
}

std::string LastExceptionClass() {
    std::lock_guard guard(stateLock);
    return lastClass;
}

std::string ExceptionIdentity(const std::string& application, const std::string& module,
                              const std::string& className, const std::vector<std::string>& lines) {
    std::string text = application + module + className;
    for (const std::string& line : lines)
        text += line;
    char out[8];
    std::snprintf(out, sizeof out, "%04X", Crc16Text(text));
    return out;
}

void SynchronizeWithExceptionThread(const std::function<void()>& procedure) {
    std::unique_lock guard(rendezvous.lock);
    if (rendezvous.flowRunning && gettid() != rendezvous.raisingThread) {
        // Post it to the raising thread and wait until it has run.
        rendezvous.pending = &procedure;
        rendezvous.pendingDone = false;
        rendezvous.changed.notify_all();
        rendezvous.changed.wait(guard, [] { return rendezvous.pendingDone; });
        rendezvous.pending = nullptr;
        return;
    }
    guard.unlock();
    try {
        procedure();
    } catch (...) {
        // a failing procedure is ignored
    }
}

bool HandleCapturedException(const CapturedCall& call) {
    if (!Library().LibraryActive || !call.error) return true;
    const CapturedError& error = *call.error;
    if (error.kind == CapturedErrorKind::Silent || error.IsA("EAbort")) return true;

    ReleaseOutOfMemoryReserve();
    struct Reserve {
        ~Reserve() { ReserveOutOfMemory(); }
    } reserveAgain;
    // The handling's own allocations are not leaks of the program.
    PauseLeakTracking();
    struct Resume {
        ~Resume() { ResumeLeakTracking(); }
    } resumeTracking;

    std::lock_guard handling(handlingLock); // errors of all threads one after the other
    ThreadExceptionState& state = CurrentThreadState();
    if (state.handlingInProgress) return false; // an error while handling an error
    state.handlingInProgress = true;
    struct Clear {
        ThreadExceptionState& s;
        ~Clear() { s.handlingInProgress = false; }
    } clearFlag{state};

    TZidezoModuleOptionsEx* own = ModuleOptions();
    if (!own) return true;
    if (!(own->BehaviourFlags & kBehaviourSafecall) && error.message.rfind(kSafecallMark, 0) == 0)
        return false;
    if (!own->Active) return true;

    TExceptNotifyParams params;
    params.caught = call.caught;
    params.callStack = call.callStack;
    std::uintptr_t bottom = 0, top = 0;
    CurrentStackBounds(bottom, top);
    params.stackTop = call.stackTop ? call.stackTop : top;
    params.stackPointer = call.stackPointer         ? call.stackPointer
                          : state.raiseStackPointer ? state.raiseStackPointer
                                                    : state.savedStackPointer;
    params.threadId = call.threadId ? call.threadId : gettid();
    params.threadName = ThreadNameOf(params.threadId);
    const ActiveControls controls = CurrentActiveControls();
    params.activeFormClass = controls.formClass;
    params.activeFormText = controls.formText;
    params.focusedControlClass = controls.controlClass;
    params.focusedControlText = controls.controlText;
    params.context = call.context;
    params.exceptionRecord = call.exceptionRecord;
    params.stackCopy = call.stackCopy;
    params.provenCalls = call.provenCalls;
    if (!call.caught) {
        state.lastClassAndMessage = (error.className + ": " + error.message).substr(0, 64);
        state.lastAddress = call.address;
    }

    bool result = true;
    if (error.kind == CapturedErrorKind::MemoryLeak || call.flowOnCallingThread) {
        result = RunExceptionHandling(error, call.address, call.raisedByRuntime, call.kind,
                                      call.displayMode, params, call.endsProcess);
    } else {
        // The flow runs in a thread of its own so that the raising thread's stack stays as it
        // was; the raising thread waits and runs what the flow posts to it.
        {
            std::lock_guard guard(rendezvous.lock);
            rendezvous.raisingThread = gettid();
            rendezvous.flowRunning = true;
        }
        std::thread flow([&] {
            MarkHandlerThread();
            EnsureAlternateSignalStack();
            CurrentThreadState().exempt = true;
            const bool r =
                RunExceptionHandling(error, call.address, call.raisedByRuntime, call.kind,
                                     call.displayMode, params, call.endsProcess);
            std::lock_guard guard(rendezvous.lock);
            result = r;
            rendezvous.flowRunning = false;
            rendezvous.changed.notify_all();
        });
        waitForFlow(flow, call.endsProcess);
    }

    state.savedStackPointer = 0;
    state.raiseStackPointer = 0;
    state.context = {};
    state.haveRecord = false;
    return result;
}

// What the user was working with, kept by the user interface for the report.

namespace {

std::mutex activeControlsLock;
ActiveControls activeControlsCopy;

std::string cutControlText(const std::string& text) {
    return text.size() > kMaxControlTextLength ? text.substr(0, kMaxControlTextLength) : text;
}

} // namespace

void SetActiveControls(const ActiveControls& controls) {
    ActiveControls copy{cutControlText(controls.formClass), cutControlText(controls.formText),
                        cutControlText(controls.controlClass),
                        cutControlText(controls.controlText)};
    std::lock_guard guard(activeControlsLock);
    activeControlsCopy = std::move(copy);
}

ActiveControls CurrentActiveControls() {
    // The writer holds the lock only for a move; a writer that never lets go is the thread that
    // failed while it held it: after a while the copy is given up rather than waited for.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (activeControlsLock.try_lock()) {
            std::lock_guard guard(activeControlsLock, std::adopt_lock);
            return activeControlsCopy;
        }
        std::this_thread::yield();
    }
    return {};
}

} // namespace quorvel::crash
