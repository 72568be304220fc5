#include "crash/crash_threads.h"

#include "crash/crash_capture.h"
#include "crash/thread_stacks.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cxxabi.h>
#include <iterator>
#include <mutex>
#include <typeinfo>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

std::string demangled(const char* name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && text ? text : name;
    std::free(text);
    return out;
}

bool threadAlive(pid_t id) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d", static_cast<int>(id));
    struct stat info {};
    return stat(path, &info) == 0;
}

// On the creator, before the thread starts: its stack as it stands now.
void* onThreadStarting(platform::Thread&) {
    return new std::vector<std::uint8_t>(CopyCurrentStack());
}

void onThreadDropped(void* creatorStack) {
    delete static_cast<std::vector<std::uint8_t>*>(creatorStack);
}

void onThreadStarted(platform::Thread& thread, pid_t creator, void* creatorStack) {
    TZidezoThreadEntry entry;
    entry.ThreadObject = true;
    entry.ThreadId = gettid();
    entry.ThreadHandle = pthread_self();
    entry.CreatorThreadId = creator;
    if (creatorStack) {
        std::unique_ptr<std::vector<std::uint8_t>> copy(
            static_cast<std::vector<std::uint8_t>*>(creatorStack));
        if (!copy->empty()) entry.CreatorStack = std::move(copy);
    }
    entry.ThreadPriority = thread.Priority();
    entry.ThreadClass = demangled(typeid(thread).name());
    CurrentStackBounds(entry.StackBottom, entry.StackTop);
    if (FaultHandlersInstalled()) EnsureAlternateSignalStack();
    LiveThreads().DropEndedThreads();
    LiveThreads().Add(std::move(entry));
}

void onThreadEnded(platform::Thread&) {
    LiveThreads().RemoveThread(gettid());
}

void onThreadEscaped(platform::Thread&) {
    OnThreadEscapedException();
}

// Every thread start, whoever makes it (std::thread, Qt, the C library's callers), passes the
// pthread_create below while this is set.
std::atomic<bool> trackingEveryThread{false};
std::atomic<unsigned long long> trackingStartTicks{0};

// Now, counted as the system counts a thread's start: clock ticks since the system started
// (the boot clock, which goes on while the machine sleeps).
unsigned long long ticksSinceBoot() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long perSecond = sysconf(_SC_CLK_TCK);
    const unsigned long long ns = static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
                                  static_cast<unsigned long long>(now.tv_nsec);
    return perSecond > 0 ? ns / (1000000000ull / static_cast<unsigned long long>(perSecond)) : 0;
}

// What a thread start hands the new thread: its own routine and argument, and who started it.
struct TrackedStart {
    void* (*routine)(void*) = nullptr;
    void* argument = nullptr;
    pid_t creator = 0;
    std::uint64_t creationOrder = 0;
    std::string threadClass;
    std::vector<std::uint8_t> creatorStack;
};

// Runs first in every thread started while tracking: enters the thread in the list, runs its
// routine and takes it out again when the routine ends (or the thread is cancelled or exits).
void* trackedThreadStart(void* raw) {
    void* (*routine)(void*) = nullptr;
    void* argument = nullptr;
    {
        std::unique_ptr<TrackedStart> start(static_cast<TrackedStart*>(raw));
        routine = start->routine;
        argument = start->argument;
        TZidezoThreadEntry entry;
        entry.ThreadId = gettid();
        entry.ThreadHandle = pthread_self();
        entry.CreatorThreadId = start->creator;
        entry.CreationOrder = start->creationOrder;
        entry.ThreadClass = std::move(start->threadClass);
        if (!start->creatorStack.empty())
            entry.CreatorStack =
                std::make_shared<const std::vector<std::uint8_t>>(std::move(start->creatorStack));
        CurrentStackBounds(entry.StackBottom, entry.StackTop);
        if (FaultHandlersInstalled()) EnsureAlternateSignalStack();
        LiveThreads().DropEndedThreads();
        LiveThreads().Add(std::move(entry));
    }
    struct Leave {
        ~Leave() {
            if (trackingEveryThread.load(std::memory_order_acquire))
                LiveThreads().RemoveThread(gettid());
        }
    } leave;
    return routine(argument);
}

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// A sanitiser's run-time, linked into the program, has its own stand-in for pthread_create, which
// ours replaces: the thread must still start through it, or the sanitiser does not know the thread
// (and, for one, takes what only the new thread refers to for a leak).
PthreadCreate systemPthreadCreate() {
    static const auto next = [] {
        if (void* sanitiser = dlsym(RTLD_DEFAULT, "__interceptor_pthread_create"))
            return reinterpret_cast<PthreadCreate>(sanitiser);
        return reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    }();
    return next;
}

// The dynamic type of a polymorphic object, read through its virtual table; empty when the
// pointers do not lead into a loaded module.
std::string dynamicTypeName(const void* object) {
    Dl_info info{};
    if (object == nullptr) return {};
    const void* table = *static_cast<const void* const*>(object);
    if (table == nullptr || dladdr(table, &info) == 0) return {};
    const auto* type = static_cast<const std::type_info* const*>(table)[-1];
    if (type == nullptr || dladdr(type, &info) == 0) return {};
    return demangled(type->name());
}

// "std::thread::_State_impl<std::thread::_Invoker<std::tuple<F, ...> > >" gives F; a lambda
// ("ns::Class::Start(int)::{lambda()#1}") gives the routine that made it ("ns::Class::Start").
std::string stdThreadRoutine(const std::string& type) {
    constexpr std::string_view prefix =
        "std::thread::_State_impl<std::thread::_Invoker<std::tuple<";
    if (!type.starts_with(prefix)) return type;
    std::string callable;
    int depth = 0;
    for (std::size_t i = prefix.size(); i < type.size(); ++i) {
        const char c = type[i];
        if (c == '<' || c == '(' || c == '{') ++depth;
        if (c == '>' || c == ')' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) break;
        callable += c;
    }
    if (const auto lambda = callable.find("::{lambda"); lambda != std::string::npos) {
        callable.resize(lambda);
        if (callable.ends_with(" const")) callable.resize(callable.size() - 6);
        if (callable.ends_with(')')) {
            int level = 0;
            for (std::size_t i = callable.size(); i-- > 0;) {
                if (callable[i] == ')') ++level;
                if (callable[i] == '(' && --level == 0) {
                    callable.resize(i);
                    break;
                }
            }
        }
    }
    while (!callable.empty() && callable.back() == ' ')
        callable.pop_back();
    return callable;
}

constexpr platform::ThreadObserver kObserver{&onThreadStarting, &onThreadDropped, &onThreadStarted,
                                             &onThreadEnded, &onThreadEscaped};

} // namespace

std::string StartedThreadClass(void* (*routine)(void*), void* argument) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(routine), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string_view module = info.dli_fname;
    // The standard library starts a std::thread with its state object, Qt a QThread with itself.
    if (module.find("libstdc++") != std::string_view::npos)
        return stdThreadRoutine(dynamicTypeName(argument));
    if (module.find("libQt6Core") != std::string_view::npos) return dynamicTypeName(argument);
    return {};
}

TZidezoThreadsList::TZidezoThreadsList(const TZidezoThreadsList& source, bool)
    : items_(source.Snapshot()) {}

int TZidezoThreadsList::IndexOfThreadID(pid_t id) const {
    std::shared_lock guard(lock_);
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i)
        if (items_[static_cast<std::size_t>(i)].ThreadId == id) return i;
    return -1;
}

bool TZidezoThreadsList::GetItem(int index, TZidezoThreadEntry& out) const {
    std::shared_lock guard(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return false;
    out = items_[static_cast<std::size_t>(index)];
    return true;
}

std::size_t TZidezoThreadsList::Count() const {
    std::shared_lock guard(lock_);
    return items_.size();
}

std::uint64_t NextThreadCreationOrder() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// What the list lets go of is given back after its lock: giving back a block may wait for the
// allocator's lock, which a thread stopped by a fault inside the allocator holds for good, and the
// crash handling must still read the list then.
void TZidezoThreadsList::Add(TZidezoThreadEntry entry) {
    std::vector<TZidezoThreadEntry> storage; // declared before the lock: given back after it
    std::unique_lock guard(lock_);
    // A full list moves into larger storage made outside the lock; its former storage, which
    // holds nothing any more, is given back after it.
    while (items_.size() == items_.capacity()) {
        const std::size_t room = std::max<std::size_t>(16, 2 * items_.capacity());
        guard.unlock();
        std::vector<TZidezoThreadEntry>().swap(storage);
        storage.reserve(room);
        guard.lock();
        if (items_.size() < items_.capacity() || storage.capacity() <= items_.size()) continue;
        std::move(items_.begin(), items_.end(), std::back_inserter(storage));
        items_.swap(storage);
    }
    const auto same = std::find_if(items_.begin(), items_.end(), [&](const TZidezoThreadEntry& e) {
        return e.ThreadId == entry.ThreadId;
    });
    if (same != items_.end()) {
        entry.CreationOrder = same->CreationOrder;
        std::swap(*same, entry); // the former entry goes with `entry`, after the lock
        return;
    }
    if (entry.CreationOrder == 0) entry.CreationOrder = NextThreadCreationOrder();
    const auto place = std::upper_bound(
        items_.begin(), items_.end(), entry.CreationOrder,
        [](std::uint64_t order, const TZidezoThreadEntry& e) { return order < e.CreationOrder; });
    items_.insert(place, std::move(entry));
}

void TZidezoThreadsList::RemoveThread(pid_t id) {
    TZidezoThreadEntry removed; // declared before the lock: given back after it
    std::unique_lock guard(lock_);
    // A thread has one entry (Add replaces it). Erasing moves the later entries into the place
    // of the one moved out, which holds nothing then: nothing is given back under the lock.
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [id](const TZidezoThreadEntry& e) { return e.ThreadId == id; });
    if (it == items_.end()) return;
    removed = std::move(*it);
    items_.erase(it);
}

void TZidezoThreadsList::DropEndedThreads() {
    // Collected under the read lock, tested without a lock, removed under the write lock.
    std::vector<pid_t> ids;
    {
        std::shared_lock guard(lock_);
        for (const auto& e : items_)
            ids.push_back(e.ThreadId);
    }
    std::vector<pid_t> ended;
    for (pid_t id : ids)
        if (!threadAlive(id)) ended.push_back(id);
    if (ended.empty()) return;
    std::vector<TZidezoThreadEntry> removed; // given back after the lock
    removed.reserve(ended.size());
    std::unique_lock guard(lock_);
    // The entries kept move up into places that hold nothing any more; the reserved room takes
    // those of the ended threads (each has one entry) without allocating under the lock.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const bool gone = std::find(ended.begin(), ended.end(), items_[i].ThreadId) != ended.end();
        if (gone && removed.size() < removed.capacity()) {
            removed.push_back(std::move(items_[i]));
            continue;
        }
        if (kept != i) items_[kept] = std::move(items_[i]);
        ++kept;
    }
    items_.resize(kept);
}

std::vector<TZidezoThreadEntry> TZidezoThreadsList::Snapshot() const {
    std::shared_lock guard(lock_);
    return items_;
}

TZidezoThreadsList& LiveThreads() {
    static TZidezoThreadsList list;
    return list;
}

void ConnectThreadTracking(pid_t mainThread, std::uintptr_t mainStackTop) {
    TZidezoThreadEntry main;
    main.ThreadId = mainThread;
    main.ThreadHandle = pthread_self();
    main.ThreadClass = "Main";
    std::uintptr_t bottom = 0, top = 0;
    if (CurrentStackBounds(bottom, top)) main.StackBottom = bottom;
    main.StackTop = mainStackTop ? mainStackTop : top;
    main.ThreadObject = true;
    LiveThreads().Add(std::move(main));
    platform::SetThreadObserver(&kObserver);
    // Kept from the first connection: a second one (the library's start after the program's
    // early one) does not make the threads started in between older than they are.
    unsigned long long none = 0;
    trackingStartTicks.compare_exchange_strong(none, ticksSinceBoot());
    trackingEveryThread.store(true, std::memory_order_release);
}

unsigned long long ThreadTrackingStartTicks() {
    return trackingEveryThread.load(std::memory_order_acquire) ? trackingStartTicks.load() : 0;
}

void DisconnectThreadTracking() {
    trackingEveryThread.store(false, std::memory_order_release);
    trackingStartTicks.store(0);
    platform::SetThreadObserver(nullptr);
    for (const auto& e : LiveThreads().Snapshot())
        LiveThreads().RemoveThread(e.ThreadId);
}

std::string ThreadNameOf(pid_t id) {
    TZidezoThreadEntry entry;
    if (LiveThreads().GetItem(LiveThreads().IndexOfThreadID(id), entry) &&
        !entry.ThreadClass.empty())
        return entry.ThreadClass;
    if (std::string name = SystemThreadName(id); !name.empty()) return name;
    return "Thread " + std::to_string(id);
}

ThreadExceptionState& CurrentThreadState() {
    static thread_local ThreadExceptionState state;
    return state;
}

std::vector<std::uint8_t> CopyCurrentStack() {
    std::uintptr_t bottom = 0, top = 0;
    std::vector<std::uint8_t> copy;
    if (!CurrentStackBounds(bottom, top)) return copy;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (here < bottom || here >= top) return copy;
    copy.resize(std::min<std::size_t>(kStackCopyBytes, top - here));
    // Read by the kernel: what lies beyond a readable page is left out, without a fault.
    std::size_t done = 0;
    while (done < copy.size()) {
        iovec local{copy.data() + done, copy.size() - done};
        iovec remote{reinterpret_cast<void*>(here + done), copy.size() - done};
        const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    copy.resize(done);
    return copy;
}

bool CurrentStackBounds(std::uintptr_t& bottom, std::uintptr_t& top) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* address = nullptr;
    std::size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    bottom = reinterpret_cast<std::uintptr_t>(address);
    top = bottom + size;
    return true;
}

} // namespace quorvel::crash

// Stands in for the C library's thread start: while the crash library tracks threads, the new
// thread runs trackedThreadStart first, and the starting thread's stack is copied for the report.
// The crash library's own threads at work on an error (exempt, or started while an error is
// handled) start untracked.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) noexcept {
    using namespace quorvel::crash;
    const PthreadCreate next = systemPthreadCreate();
    if (next == nullptr) return EAGAIN;
    if (!trackingEveryThread.load(std::memory_order_acquire))
        return next(thread, attributes, routine, argument);
    const ThreadExceptionState& state = CurrentThreadState();
    if (state.exempt || state.handlingInProgress)
        return next(thread, attributes, routine, argument);
    std::unique_ptr<TrackedStart> start;
    try {
        start = std::make_unique<TrackedStart>();
        start->routine = routine;
        start->argument = argument;
        start->creator = gettid();
        start->creationOrder = NextThreadCreationOrder();
        start->threadClass = StartedThreadClass(routine, argument);
        start->creatorStack = CopyCurrentStack();
    } catch (...) {
        // Out of memory: the thread starts untracked rather than not at all.
        return next(thread, attributes, routine, argument);
    }
    const int result = next(thread, attributes, &trackedThreadStart, start.get());
    if (result == 0) start.release(); // the new thread owns it now
    return result;
}
