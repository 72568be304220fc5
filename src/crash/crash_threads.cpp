#include "crash/crash_threads.h"

#include "crash/crash_capture.h"
#include "platform/sync/thread.h"

#include <algorithm>
#include <cerrno>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

constexpr platform::ThreadObserver kObserver{&onThreadStarting, &onThreadDropped, &onThreadStarted,
                                             &onThreadEnded, &onThreadEscaped};

} // namespace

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

void TZidezoThreadsList::Add(TZidezoThreadEntry entry) {
    std::unique_lock guard(lock_);
    std::erase_if(items_,
                  [&](const TZidezoThreadEntry& e) { return e.ThreadId == entry.ThreadId; });
    items_.push_back(std::move(entry));
}

void TZidezoThreadsList::RemoveThread(pid_t id) {
    std::unique_lock guard(lock_);
    std::erase_if(items_, [id](const TZidezoThreadEntry& e) { return e.ThreadId == id; });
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
    std::unique_lock guard(lock_);
    std::erase_if(items_, [&](const TZidezoThreadEntry& e) {
        return std::find(ended.begin(), ended.end(), e.ThreadId) != ended.end();
    });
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
    LiveThreads().Add(std::move(main));
    platform::SetThreadObserver(&kObserver);
}

void DisconnectThreadTracking() {
    platform::SetThreadObserver(nullptr);
    for (const auto& e : LiveThreads().Snapshot())
        LiveThreads().RemoveThread(e.ThreadId);
}

std::string ThreadNameOf(pid_t id) {
    TZidezoThreadEntry entry;
    if (LiveThreads().GetItem(LiveThreads().IndexOfThreadID(id), entry)) return entry.ThreadClass;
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
