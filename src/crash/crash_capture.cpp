#include "crash/crash_capture.h"

#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_options.h"
#include "crash/crash_threads.h"
#include "crash/handled_test.h"
#include "crash/modules.h"
#include "crash/stack_walk.h"
#include "crash/thread_stacks.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cxxabi.h>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <typeinfo>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <semaphore.h>
#include <setjmp.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace quorvel::crash {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;

// --- Exception capture state ------------------------------------------------------------------

std::atomic<bool> captureThrows{false};
std::terminate_handler savedTerminate = nullptr;

// The last throw of this thread (recorded before the runtime's __cxa_throw runs).
struct ThrowRecord {
    const std::type_info* type = nullptr;
    void* object = nullptr;
    std::uintptr_t address = 0;
    std::uintptr_t stackPointer = 0;
    bool handledAtThrow = false; // nobody catches it: handled before the runtime threw it
    bool passOn = true;          // what that handling decided
};
thread_local ThrowRecord lastThrow;

// --- Fault state ------------------------------------------------------------------------------

std::atomic<bool> handlersInstalled{false};
struct sigaction savedActions[std::size(kFaultSignals)];

// One frame the unwinder found on the faulting thread.
struct UnwoundFrame {
    std::uintptr_t ip = 0;
    bool beforeInstruction = false; // the frame a signal interrupted: ip is the instruction itself
};
constexpr std::size_t kUnwoundFrames = 256;

// The slot a fault handler fills for the relay thread. One fault at a time: a second faulting
// thread waits for `slotFree`.
struct FaultSlot {
    pid_t thread = 0;
    int signal = 0;
    CapturedContext context;
    SystemExceptionRecord record;
    std::uintptr_t stackTop = 0;
    StackCopy stack; // bytes reserved at installation
    // The faulting thread's frames, from its handler through the signal's frame outward.
    std::array<UnwoundFrame, kUnwoundFrames> frames;
    std::size_t frameCount = 0;
    bool passOn = true;
} slot;

sem_t slotFree, request, done;

// The dynamic loader's own mapping and the C library's walk of the loaded modules (whose
// callback runs with the loader's list locked), noted at installation: a thread stopped with a
// frame in either holds a lock of the loader (inside dlopen, dlclose or such a walk).
std::uintptr_t loaderStart = 0, loaderEnd = 0;
std::uintptr_t walkStart = 0, walkEnd = 0;

void noteLoaderCode() {
    dl_find_object found{};
    const unsigned long base = getauxval(AT_BASE);
    if (base != 0 && _dl_find_object(reinterpret_cast<void*>(base), &found) == 0) {
        loaderStart = reinterpret_cast<std::uintptr_t>(found.dlfo_map_start);
        loaderEnd = reinterpret_cast<std::uintptr_t>(found.dlfo_map_end);
    }
    // The C library's own routine, not a stand-in that a sanitiser puts before it.
    void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return;
    Dl_info info{};
    ElfW(Sym)* symbol = nullptr;
    if (void* walk = dlsym(library, "dl_iterate_phdr");
        walk != nullptr &&
        dladdr1(walk, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) != 0 &&
        symbol != nullptr && info.dli_saddr != nullptr) {
        walkStart = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        walkEnd = walkStart + symbol->st_size;
    }
    dlclose(library);
}

bool stoppedInsideLoader(const FaultSlot& s) {
    const auto inside = [](std::uintptr_t address) {
        return (address >= loaderStart && address < loaderEnd) ||
               (address >= walkStart && address < walkEnd);
    };
    if (inside(s.context.rip)) return true;
    for (std::size_t i = 0; i < s.frameCount; ++i)
        if (inside(s.frames[i].ip)) return true;
    return false;
}

std::thread relay;
std::atomic<pid_t> relayThread{0};
std::atomic<bool> relayStop{false};

// How long a faulted thread waits for the handling of its fault to come to the user (its dialog,
// or a send the user watches), counted afresh after each such wait; past it the handling is taken
// to be stuck (say on a lock the faulted thread holds) and the program ends without it.
std::atomic<std::int64_t> handlingLimitNs{15'000'000'000};
// When the current stretch of the fault's handling began (0: no fault being handled), and how
// many handlings wait for the user now.
std::atomic<std::int64_t> handlingSince{0};
std::atomic<int> waitingForUser{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "a signal handler reads it");
// The processor clocks of the handling's own threads (the relay, the flows, the sends): while
// they use the processor the handling makes headway, however slowly on a busy machine; one that
// waits for a lock uses none.
// The first slots hold the threads that last (the relay, the spare threads); those started for
// one task take turns in the others.
constexpr std::size_t kHandlerClocks = 12;
constexpr std::size_t kTurnedHandlerClocks = 6;
std::array<std::atomic<clockid_t>, kHandlerClocks> handlerClocks{};
std::atomic<std::size_t> lastingHandlerClocks{0};
std::atomic<std::size_t> nextHandlerClock{0};

void noteHandlerClock(bool lasting) {
    clockid_t clock{};
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return;
    constexpr std::size_t kLastingSlots = kHandlerClocks - kTurnedHandlerClocks;
    std::size_t index = kLastingSlots + nextHandlerClock++ % kTurnedHandlerClocks;
    if (lasting) {
        const std::size_t kept = lastingHandlerClocks++;
        if (kept < kLastingSlots) index = kept;
    }
    handlerClocks[index].store(clock);
}

// The processor time the handling's threads have used, in nanoseconds (those that ended count
// no more).
std::int64_t handlerProcessorNs() {
    std::int64_t total = 0;
    for (const auto& entry : handlerClocks) {
        const clockid_t clock = entry.load();
        timespec used{};
        if (clock != clockid_t{} && clock_gettime(clock, &used) == 0)
            total += static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
    }
    return total;
}

thread_local int signalDepth = 0;
thread_local bool isHandlerThread = false; // the relay and the flow's threads
// Set while the fault handler unwinds its thread: a fault of the unwinder (on a stack the fault
// damaged) ends the unwind there.
thread_local sigjmp_buf* unwindEscape = nullptr;

std::uint32_t exceptionCodeOf(int signal, int code) {
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        return 0xC0000005;
    case SIGFPE:
        return code == FPE_INTDIV ? 0xC0000094 : 0xC0000090;
    case SIGILL:
        return 0xC000001D;
    default:
        return 0xE0000000u | static_cast<std::uint32_t>(signal);
    }
}

CapturedErrorKind kindOf(int signal, int code) {
    switch (signal) {
    case SIGSEGV:
        return CapturedErrorKind::AccessViolation;
    case SIGBUS:
        return CapturedErrorKind::BusError;
    case SIGFPE:
        return code == FPE_INTDIV ? CapturedErrorKind::DivisionByZero
                                  : CapturedErrorKind::FloatingPoint;
    case SIGILL:
        return CapturedErrorKind::IllegalInstruction;
    default:
        return CapturedErrorKind::ProgramAbort;
    }
}

void writeLine(const char* text) {
    const std::size_t n = std::strlen(text);
    [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, text, n);
}

// The error passed on: the signal's own default action ends the process.
[[noreturn]] void defaultAction(int signal) {
    EndBySignal(signal);
}

void waitSem(sem_t* sem) {
    while (sem_wait(sem) != 0 && errno == EINTR) {
    }
}

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Waits for `sem` while a fault's handling makes its way to the user; false when the current
// stretch of it has taken longer than the limit. Only calls that are safe in a signal handler.
bool waitForHandling(sem_t* sem) {
    std::int64_t used = handlerProcessorNs();
    while (true) {
        // The real-time clock, as sem_timedwait takes it: the thread sanitiser sees its post
        // and wait as one hand-over (not sem_clockwait's), and a clock step only shortens or
        // lengthens one round.
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_nsec += 200'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            ++deadline.tv_sec;
        }
        if (sem_timedwait(sem, &deadline) == 0) return true;
        if (errno != ETIMEDOUT && errno != EINTR) return false;
        const std::int64_t now = monotonicNs();
        const std::int64_t usedNow = handlerProcessorNs();
        // A millisecond of processor time in a fifth of a second: the handling works on.
        const bool working = usedNow - used > 1'000'000;
        used = usedNow;
        if (waitingForUser.load() > 0 || working) {
            handlingSince.store(now);
            continue;
        }
        const std::int64_t since = handlingSince.load();
        if (since != 0 && now - since > handlingLimitNs.load()) return false;
    }
}

// Appends `value` in hexadecimal to `text` at `length` (a signal handler has no formatting).
std::size_t appendHex(char* text, std::size_t length, std::uintptr_t value) {
    char digits[2 * sizeof value];
    std::size_t n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value != 0);
    while (n > 0)
        text[length++] = digits[--n];
    return length;
}

std::uintptr_t instructionOf(const void* ucontext) {
#if defined(__x86_64__)
    if (ucontext)
        return static_cast<std::uintptr_t>(
            static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RIP]);
#endif
    return 0;
}

// The handling of the fault did not come to its dialog in time: what the fault was goes to
// stderr (the report kept beside the process for its log, if it came that far, stays for the
// next start to log) and the process ends with the signal's own action.
[[noreturn]] void endWithoutHandling(int signal, std::uintptr_t address) {
    char text[256];
    std::size_t length = 0;
    const auto add = [&](const char* part) {
        for (; *part != '\0' && length < sizeof text - 24; ++part)
            text[length++] = *part;
    };
    add("quorvel: the handling of a fault (signal ");
    if (signal >= 10) text[length++] = static_cast<char>('0' + signal / 10 % 10);
    text[length++] = static_cast<char>('0' + signal % 10);
    add(") at address ");
    length = appendHex(text, length, address);
    add(" did not come to its dialog in time, the program ends\n");
    [[maybe_unused]] const ssize_t w = write(STDERR_FILENO, text, length);
    defaultAction(signal);
}

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void*) {
    if (slot.frameCount >= kUnwoundFrames) return _URC_END_OF_STACK;
    int beforeInstruction = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (ip == 0) return _URC_END_OF_STACK;
    slot.frames[slot.frameCount++] = {ip, beforeInstruction != 0};
    return _URC_NO_REASON;
}

// The frames of the faulting thread that its call-frame information proves, read while the thread
// is still in its handler (the unwinder follows the signal's frame into the faulting routine).
// The unwinder finds each module's tables without a lock; what it reads may fault on a damaged
// stack, which keeps the frames found so far.
void unwindFaultingThread() {
    slot.frameCount = 0;
    sigjmp_buf escape;
    if (sigsetjmp(escape, 1) == 0) {
        unwindEscape = &escape;
        _Unwind_Backtrace(&collectFrame, nullptr);
    }
    unwindEscape = nullptr;
}

// The error's address and its callers' calls from the frames of the faulting thread: those from
// the one the signal interrupted on.
std::vector<std::uintptr_t> provenCallsOf(const FaultSlot& s) {
    std::vector<std::uintptr_t> calls;
    for (std::size_t i = 0; i < s.frameCount; ++i) {
        const UnwoundFrame& frame = s.frames[i];
        if (calls.empty() && frame.ip != s.context.rip) continue;
        calls.push_back(calls.empty() ? frame.ip
                                      : CallAddressOfFrame(frame.ip, frame.beforeInstruction));
    }
    return calls;
}

void faultHandler(int signal, siginfo_t* info, void* ucontext) {
    if (sigjmp_buf* escape = unwindEscape) {
        unwindEscape = nullptr;
        siglongjmp(*escape, 1);
    }
    const int savedErrno = errno;
    if (++signalDepth > 1 || isHandlerThread || !Library().CatchingEnabled) {
        if (signalDepth > 1 || isHandlerThread)
            writeLine("quorvel: a fault inside the crash handler, the program ends\n");
        if (signalDepth > 1 || isHandlerThread) _exit(128 + signal);
        defaultAction(signal);
    }
    // Another thread's fault is handled first; the process ends with it.
    if (!waitForHandling(&slotFree)) endWithoutHandling(signal, instructionOf(ucontext));
    handlingSince.store(monotonicNs());
    slot.thread = static_cast<pid_t>(syscall(SYS_gettid));
    slot.signal = signal;
    ContextFromUcontext(ucontext, slot.context);
    unwindFaultingThread();
    slot.record = {};
    slot.record.signal = signal;
    slot.record.code = info ? info->si_code : 0;
    // A signal sent by a process (kill, tgkill, sigqueue) carries the sender, not an address.
    slot.record.sent = info && (info->si_code == SI_USER || info->si_code == SI_TKILL ||
                                info->si_code == SI_QUEUE);
    slot.record.senderPid = slot.record.sent ? static_cast<int>(info->si_pid) : 0;
    slot.record.faultAddress =
        info && !slot.record.sent ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code: the access was a write.
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    slot.record.write =
        signal == SIGSEGV && !slot.record.sent && (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#endif
    slot.record.exceptionCode = exceptionCodeOf(signal, slot.record.code);
    slot.stackTop = 0; // the relay copies the stack while this thread waits
    slot.passOn = true;
    sem_post(&request);
    if (!waitForHandling(&done)) endWithoutHandling(signal, slot.context.rip);
    const bool passOn = slot.passOn;
    sem_post(&slotFree);
    errno = savedErrno;
    // Returning would run the faulting instruction again: the error ends the process here.
    if (passOn) defaultAction(signal);
    _exit(128 + signal);
}

// Copies the faulting thread's stack (it waits in its handler, so the stack stands still).
void copyStack(FaultSlot& s) {
    s.stack.bytes.clear();
    TZidezoThreadEntry entry;
    const auto& threads = LiveThreads();
    if (threads.GetItem(threads.IndexOfThreadID(s.thread), entry)) s.stackTop = entry.StackTop;
    if (!s.stackTop || s.context.rsp >= s.stackTop) return;
    const std::size_t length = std::min<std::size_t>(
        kStackCopyBytes, static_cast<std::size_t>(s.stackTop - s.context.rsp));
    s.stack.base = s.context.rsp;
    s.stack.bytes.assign(reinterpret_cast<const std::uint8_t*>(s.context.rsp),
                         reinterpret_cast<const std::uint8_t*>(s.context.rsp) + length);
}

// The alternate stack of a thread, given back when the thread ends.
struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kAltStackSize);
    }
};

void installAltStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    static thread_local AltStack owned;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kAltStackSize);
        return;
    }
    owned.memory = memory;
}

sigset_t faultSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kFaultSignals)
        sigaddset(&set, signal);
    return set;
}

// Marks the calling thread as one of the handling's own; `lasting`: it runs as long as the
// handlers are installed (the relay, the spare threads).
void markHandlerThread(bool lasting) {
    noteHandlerClock(lasting);
    isHandlerThread = true;
    RegisterLibraryThread();
}

void relayMain() {
    markHandlerThread(true);
    installAltStack();
    relayThread = gettid();
    CurrentThreadState().exempt = true;
    // While it waits, a fault signal that another process sends goes to one of the program's
    // threads (each such signal reaches whichever thread does not block it); on this thread it
    // would read as a fault inside the handler. A real fault of this thread while it works still
    // reaches its handler.
    const sigset_t faultSignals = faultSignalSet();
    while (true) {
        pthread_sigmask(SIG_BLOCK, &faultSignals, nullptr);
        waitSem(&request);
        pthread_sigmask(SIG_UNBLOCK, &faultSignals, nullptr);
        if (relayStop) return;
        copyStack(slot);
        const std::uintptr_t address = slot.context.rip;
        CapturedError error = MakeCapturedError(kindOf(slot.signal, slot.record.code),
                                                SignalMessage(slot.record, address));
        CapturedCall call;
        call.error = &error;
        call.address = address;
        call.exceptionRecord = &slot.record;
        call.context = &slot.context;
        call.stackCopy = &slot.stack;
        call.stackPointer = slot.context.rsp;
        call.stackTop = slot.stackTop;
        call.threadId = slot.thread;
        call.provenCalls = provenCallsOf(slot);
        call.endsProcess = true;
        // Not on a thread started now: starting one takes a lock of the dynamic loader, which
        // the faulted thread may hold (stopped inside dlopen).
        call.flowOnCallingThread = true;
        SetLoaderLocksHeldByFault(stoppedInsideLoader(slot));
        slot.passOn = HandleCapturedException(call);
        SetLoaderLocksHeldByFault(false);
        WaitForPendingSends(); // the process ends next
        RemoveProcessLeftovers();
        sem_post(&done);
    }
}

// --- Spare threads ----------------------------------------------------------------------------

// Threads started with the handlers, idle until the handling gives one a task that it waits for
// only a while, or not at all (a report's send). Once a fault has come, a new thread may never
// start: its start takes a lock of the dynamic loader, which the faulted thread may hold.
constexpr int kSpareThreads = 3;

struct SparePool {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    int idle = 0;
    bool stop = false;
    std::vector<std::thread> threads;
} spares;

void spareMain() {
    markHandlerThread(true);
    installAltStack();
    CurrentThreadState().exempt = true;
    // As the relay: the fault signals stay blocked while it waits.
    const sigset_t faultSignals = faultSignalSet();
    std::unique_lock guard(spares.lock);
    while (true) {
        ++spares.idle;
        spares.changed.notify_all();
        spares.changed.wait(guard, [] { return spares.stop || !spares.tasks.empty(); });
        --spares.idle;
        if (spares.tasks.empty()) return; // stopped
        std::function<void()> task = std::move(spares.tasks.front());
        spares.tasks.pop_front();
        guard.unlock();
        pthread_sigmask(SIG_UNBLOCK, &faultSignals, nullptr);
        try {
            task();
        } catch (...) {
            InternalErrorReport("SpareThread");
        }
        task = nullptr;
        pthread_sigmask(SIG_BLOCK, &faultSignals, nullptr);
        guard.lock();
    }
}

// --- Exceptions -------------------------------------------------------------------------------

CapturedError errorOfLastThrow() {
    CapturedError error = CapturedErrorOfThrow(lastThrow.type, lastThrow.object);
    return error;
}

[[noreturn]] void terminateHandler() {
    static std::atomic<bool> once{false};
    if (captureThrows && lastThrow.handledAtThrow && !once.exchange(true)) {
        // Reported at its throw already.
        WaitForPendingSends();
        RemoveProcessLeftovers();
        if (!lastThrow.passOn) _exit(1);
    } else if (captureThrows && std::current_exception() && !once.exchange(true)) {
        const CapturedError error = errorOfLastThrow();
        CapturedCall call;
        call.error = &error;
        call.address = lastThrow.address;
        call.raisedByRuntime = true;
        call.stackPointer = lastThrow.stackPointer;
        call.provenCalls = UnwoundCallAddresses(lastThrow.address);
        const bool passOn = HandleCapturedException(call);
        WaitForPendingSends();
        RemoveProcessLeftovers();
        if (!passOn) _exit(1); // dealt with: the program ends with exit code 1
    }
    // Passed on: the runtime's own handling, which aborts; our SIGABRT handler must not report
    // the same error again.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGABRT, &plain, nullptr);
    if (savedTerminate) savedTerminate();
    std::abort();
}

} // namespace

void OnThreadEscapedException() {
    if (!captureThrows || !lastThrow.type) return;
    const CapturedError error = errorOfLastThrow();
    ThreadExceptionState& state = CurrentThreadState();
    if (!state.savedStackPointer) state.savedStackPointer = lastThrow.stackPointer;
    ExceptionManager(error, lastThrow.address, kDisplayAutomatic, 0);
}

void RecordThrow(void* object, std::type_info* type, std::uintptr_t address,
                 std::uintptr_t stackPointer) {
    if (!captureThrows) return;
    ThreadExceptionState& state = CurrentThreadState();
    if (state.raiseBusy) return; // a throw inside our own recording
    state.raiseBusy = true;
    lastThrow = {type, object, address, stackPointer};
    state.raiseStackPointer = stackPointer;
    CapturedError error;
    try {
        error = CapturedErrorOfThrow(type, object);
        StoreCurrentException(error, address);
    } catch (...) {
    }
    // An exception that no catch clause of this thread takes is handled now, while the frames
    // that threw it still stand: the runtime would otherwise unwind some of them (up to a
    // noexcept function) before it ends the program. The question is asked outside every try
    // block of this routine, whose catch clauses would otherwise count.
    int code = 0;
    if (Library().CatchingEnabled && !state.exempt && !isHandlerThread &&
        !WillExceptionBeHandled(object, type, address, false, code)) {
        if (!state.savedStackPointer) state.savedStackPointer = stackPointer;
        CapturedCall call;
        call.error = &error;
        call.address = address;
        call.raisedByRuntime = true;
        call.stackPointer = stackPointer;
        call.provenCalls = UnwoundCallAddresses(address);
        lastThrow.handledAtThrow = true;
        try {
            lastThrow.passOn = HandleCapturedException(call);
        } catch (...) {
        }
    }
    state.raiseBusy = false;
}

void ContextFromUcontext(const void* ucontext, CapturedContext& c) {
    c = {};
#if defined(__x86_64__)
    if (!ucontext) return;
    const auto& g = static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs;
    c.valid = true;
    c.rip = static_cast<std::uint64_t>(g[REG_RIP]);
    c.rsp = static_cast<std::uint64_t>(g[REG_RSP]);
    c.rbp = static_cast<std::uint64_t>(g[REG_RBP]);
    c.rax = static_cast<std::uint64_t>(g[REG_RAX]);
    c.rbx = static_cast<std::uint64_t>(g[REG_RBX]);
    c.rcx = static_cast<std::uint64_t>(g[REG_RCX]);
    c.rdx = static_cast<std::uint64_t>(g[REG_RDX]);
    c.rsi = static_cast<std::uint64_t>(g[REG_RSI]);
    c.rdi = static_cast<std::uint64_t>(g[REG_RDI]);
    c.r8 = static_cast<std::uint64_t>(g[REG_R8]);
    c.r9 = static_cast<std::uint64_t>(g[REG_R9]);
    c.r10 = static_cast<std::uint64_t>(g[REG_R10]);
    c.r11 = static_cast<std::uint64_t>(g[REG_R11]);
    c.r12 = static_cast<std::uint64_t>(g[REG_R12]);
    c.r13 = static_cast<std::uint64_t>(g[REG_R13]);
    c.r14 = static_cast<std::uint64_t>(g[REG_R14]);
    c.r15 = static_cast<std::uint64_t>(g[REG_R15]);
    c.eflags = static_cast<std::uint64_t>(g[REG_EFL]);
    const auto csgsfs = static_cast<std::uint64_t>(g[REG_CSGSFS]);
    c.cs = static_cast<std::uint16_t>(csgsfs);
    c.gs = static_cast<std::uint16_t>(csgsfs >> 16);
    c.fs = static_cast<std::uint16_t>(csgsfs >> 32);
#endif
}

CapturedError CapturedErrorOfThrow(const std::type_info* type, void* object) {
    CapturedError error;
    error.kind = CapturedErrorKind::CppException;
    if (!type) {
        error.className = "Exception";
        return error;
    }
    error.className = DemangledTypeName(type);
    AncestorsOfType(type, error.ancestors);
    // The message of anything derived from std::exception.
    void* adjusted = object;
    if (object && typeid(std::exception).__do_catch(type, &adjusted, 1))
        error.message = static_cast<std::exception*>(adjusted)->what();
    return error;
}

void EnsureAlternateSignalStack() {
    installAltStack();
}

bool InstallFaultHandlers() {
    if (handlersInstalled.exchange(true)) return true;
    sem_init(&slotFree, 0, 1);
    sem_init(&request, 0, 0);
    sem_init(&done, 0, 0);
    slot.stack.bytes.reserve(kStackCopyBytes);
    // The C library loads its unwinder on the first backtrace (a report of an error inside the
    // handling takes one): now, not while a faulted thread may hold the dynamic loader's lock.
    void* frame = nullptr;
    backtrace(&frame, 1);
    noteLoaderCode();
    relayStop = false;
    // The relay starts with the fault signals blocked, as it waits: a thread takes the signal
    // mask of the one that starts it. One that blocked them only once it ran would take a fault
    // signal sent in between, and read it as a fault inside the handler.
    const sigset_t faultSignals = faultSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &faultSignals, &previous);
    relay = std::thread(relayMain);
    {
        std::unique_lock guard(spares.lock);
        spares.stop = false;
        for (int i = 0; i < kSpareThreads; ++i)
            spares.threads.emplace_back(spareMain);
        // Ready before the first fault may need one.
        spares.changed.wait(guard, [] { return spares.idle == kSpareThreads; });
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    installAltStack();
    struct sigaction action {};
    action.sa_sigaction = &faultHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
        sigaction(kFaultSignals[i], &action, &savedActions[i]);
    return true;
}

void RemoveFaultHandlers() {
    if (!handlersInstalled.exchange(false)) return;
    for (std::size_t i = 0; i < std::size(kFaultSignals); ++i)
        sigaction(kFaultSignals[i], &savedActions[i], nullptr);
    relayStop = true;
    sem_post(&request);
    relay.join();
    // A spare thread still at a task (waiting for a display that does not answer, say) ends
    // once it is done; the others are waited for.
    std::vector<std::thread> spareThreads;
    bool allIdle = false;
    {
        std::lock_guard guard(spares.lock);
        spares.stop = true;
        spares.changed.notify_all();
        allIdle = spares.idle == static_cast<int>(spares.threads.size());
        spareThreads.swap(spares.threads);
    }
    for (std::thread& thread : spareThreads)
        if (allIdle)
            thread.join();
        else
            thread.detach();
    sem_destroy(&slotFree);
    sem_destroy(&request);
    sem_destroy(&done);
}

UserWaitScope::UserWaitScope() {
    ++waitingForUser;
}

UserWaitScope::~UserWaitScope() {
    handlingSince.store(handlingSince.load() != 0 ? monotonicNs() : 0);
    --waitingForUser;
}

void SetFaultHandlingLimit(std::chrono::milliseconds limit) {
    handlingLimitNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count());
}

bool FaultHandlersInstalled() {
    return handlersInstalled;
}

void InstallExceptionCapture() {
    FindRuntimeThrow();
    if (captureThrows.exchange(true)) return;
    savedTerminate = std::set_terminate(&terminateHandler);
}

void RemoveExceptionCapture() {
    if (!captureThrows.exchange(false)) return;
    std::set_terminate(savedTerminate);
}

bool ExceptionCaptureInstalled() {
    return captureThrows;
}

void AncestorsOfType(const std::type_info* type, std::vector<std::string>& out) {
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(type)) {
        out.push_back(DemangledTypeName(single->__base_type));
        AncestorsOfType(single->__base_type, out);
    } else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const std::type_info* base = multiple->__base_info[i].__base_type;
            out.push_back(DemangledTypeName(base));
            AncestorsOfType(base, out);
        }
    }
}

std::string DemangledTypeName(const std::type_info* type) {
    int status = 0;
    char* text = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : type->name();
    std::free(text);
    return out;
}

void RunOnSpareThread(std::function<void()> task) {
    {
        std::lock_guard guard(spares.lock);
        if (!spares.stop && spares.idle > static_cast<int>(spares.tasks.size())) {
            spares.tasks.push_back(std::move(task));
            spares.changed.notify_all();
            return;
        }
    }
    std::thread([task = std::move(task)] {
        MarkHandlerThread();
        EnsureAlternateSignalStack();
        CurrentThreadState().exempt = true;
        try {
            task();
        } catch (...) {
            InternalErrorReport("SpareThread");
        }
    }).detach();
}

void MarkHandlerThread() {
    markHandlerThread(false);
}

CapturedError CurrentExceptionError(std::uintptr_t& address) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    address = 0;
    if (type && lastThrow.type && *lastThrow.type == *type) {
        address = lastThrow.address;
        return CapturedErrorOfThrow(lastThrow.type, lastThrow.object);
    }
    // Not recorded (capture off, or thrown inside the runtime's own library).
    CapturedError error = CapturedErrorOfThrow(type, nullptr);
    try {
        throw;
    } catch (const std::exception& e) {
        error.message = e.what();
    } catch (...) {
    }
    return error;
}

[[noreturn]] void EndBySignal(int signal) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

} // namespace quorvel::crash
