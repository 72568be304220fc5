#pragma once

// Every thread the program starts registers here (its start passes through pthread_create, which
// this library stands in for), so that a report names the faulting thread and knows who started
// it; the platform layer's Thread adds its class. The list has a multi-reader lock;
// a copy (the flow's snapshot) has none. Each thread also has its exception state, kept in
// thread-local storage.

#include "crash/crash_handling.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/types.h>

namespace quorvel::crash {

inline constexpr std::int32_t kPriorityUnknown = static_cast<std::int32_t>(0x80000000u);

struct TZidezoThreadEntry {
    pid_t ThreadId = 0;
    pthread_t ThreadHandle{};
    pid_t CreatorThreadId = 0;
    // Where the thread stands in the order of creation (the list is kept in it); given when the
    // thread is created, or when it is entered, for a thread entered without one.
    std::uint64_t CreationOrder = 0;
    std::int32_t ThreadPriority = kPriorityUnknown;
    std::string ThreadClass; // the Thread subclass, "Main", or what the thread runs (may be empty)
    bool ThreadObject = false; // started by the platform layer's Thread (or the main thread)
    std::uintptr_t StackTop = 0;
    std::uintptr_t StackBottom = 0; // lowest address of the stack
    // A copy of the creator's stack from its stack pointer to its top (at most kStackCopyBytes),
    // taken on the creator when it started this thread; none when it could not be read.
    std::shared_ptr<const std::vector<std::uint8_t>> CreatorStack;
};

// Copies the calling thread's stack from its stack pointer up to its top, at most
// kStackCopyBytes (what is readable of it).
std::vector<std::uint8_t> CopyCurrentStack();

class TZidezoThreadsList {
public:
    TZidezoThreadsList() = default;
    // A copy of a live list, taken under its lock; the copy's own lock guards nobody else.
    explicit TZidezoThreadsList(const TZidezoThreadsList& source, bool copy);

    // -1 when absent; searched from the end.
    int IndexOfThreadID(pid_t id) const;
    bool GetItem(int index, TZidezoThreadEntry& out) const;
    std::size_t Count() const;
    // Adds the entry of a thread at its place in the order of creation, or replaces the thread's
    // entry in its place (keeping its order).
    void Add(TZidezoThreadEntry entry);
    void RemoveThread(pid_t id);
    // Removes every entry whose thread has ended.
    void DropEndedThreads();
    // The entries in the order the threads were created.
    std::vector<TZidezoThreadEntry> Snapshot() const;

private:
    mutable std::shared_mutex lock_;
    std::vector<TZidezoThreadEntry> items_;
};

// The next number of the order of creation.
std::uint64_t NextThreadCreationOrder();

// The live list (exists while the library is active; empty otherwise).
TZidezoThreadsList& LiveThreads();

// Connects the platform layer's Thread and every other thread start to the list (start and end
// of each thread) and enters the calling thread as the main thread. Disconnect undoes it.
void ConnectThreadTracking(pid_t mainThread, std::uintptr_t mainStackTop);
void DisconnectThreadTracking();
// When the tracking began, in the clock ticks of the system's thread start times (its "stat"
// files); 0 while no tracking runs. A thread the list does not know that started by then was
// started before the tracking (by a preloaded library, say), before every tracked thread.
unsigned long long ThreadTrackingStartTicks();

// The class the report names for what a thread started by `routine` with `argument` runs: the
// dynamic type of the argument of a thread started by the standard library (the routine its
// std::thread runs, "ns::Class::Routine") or by Qt (its QThread class); empty for any other.
std::string StartedThreadClass(void* (*routine)(void*), void* argument);

// The name the report gives a thread: "Main", the class of its Thread, what it runs, its own
// name, or "Thread <id>".
std::string ThreadNameOf(pid_t id);

// The exception state of one thread.
struct ThreadExceptionState {
    std::uintptr_t savedStackPointer = 0;
    std::uintptr_t raiseStackPointer = 0;
    CapturedContext context;
    SystemExceptionRecord record;
    bool haveRecord = false;
    std::string lastClassAndMessage; // at most 64 characters
    std::uintptr_t lastAddress = 0;
    bool handlingInProgress = false;
    bool exempt = false; // kept out of the thread hooks (the flow's and the watchdog's own threads)
    bool raiseBusy = false;
};
ThreadExceptionState& CurrentThreadState();

// The calling thread's stack: its top (highest address) and bottom.
bool CurrentStackBounds(std::uintptr_t& bottom, std::uintptr_t& top);

} // namespace quorvel::crash
