#pragma once

// The stacks of the process's other threads, for a report, and holding those threads while a
// report is made. Each thread is sent a reserved real-time signal; its handler copies the thread's
// registers and stack into a slot prepared beforehand (the handler neither allocates nor takes a
// lock) and, when the threads are held, waits there until they are released. A thread that does
// not answer within the time-out (its signal blocked, or stuck) is left out, so that it cannot
// hang the report.

#include "crash/crash_handling.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace quorvel::crash {

// A thread of the process other than the caller: one the program started through the platform
// layer's Thread (or the main thread), or one it did not (a library's, the system's).
struct OtherThread {
    pid_t id = 0;
    bool runtime = false;        // the main thread or a registered Thread
    bool main = false;           // the program's main thread
    std::uintptr_t stackTop = 0; // 0 when unknown (taken from the memory map then)
    std::string name;            // the Thread's class, "Main", or the system's thread name
    bool answersSignal = true;   // false when it blocks the capture signal
};

// Every thread of the process (the system's list) apart from the caller, `except` (the faulting
// thread) and the library's own, in the order they were created as far as it is known: the main
// thread first, then the threads started before the thread list began (a preloaded library's,
// by when they started), then the list's in its order, each thread the list does not know placed
// by when it started.
std::vector<OtherThread> OtherThreadsOf(pid_t except);

// Which of them the call-stack options list (stack flags 0x04 program threads, 0x08 others) and
// which the behaviour options hold during a report (0x0001 program threads, 0x0004 others, 0x0002
// not the main thread).
bool IsThreadListed(const OtherThread& thread, std::uint8_t stackFlags);
bool IsThreadToPause(const OtherThread& thread, std::uint16_t behaviourFlags);

struct ThreadCapture {
    pid_t threadId = 0;
    CapturedContext context;
    std::uintptr_t stackBase = 0; // where the copy's first byte lay in the thread's stack
    std::vector<std::uint8_t> stack;
};

// Signals the threads and waits (at most `timeoutMs` in all) for their copies; the threads that
// answered, in the order given. Threads that block the signal are not signalled. Without `hold`
// any number of threads is taken, a round of slots after another; with `hold` they wait in their
// handler until ReleaseHeldThreads, as many as there are free slots.
std::vector<ThreadCapture> CaptureThreads(const std::vector<OtherThread>& threads, bool hold,
                                          int timeoutMs = 10000);

// What the system tells of a thread that did not answer (it blocks the signal, or did not run):
// while it waits in a system call, the instruction and stack pointer it will return to, and its
// stack from there (read by the kernel). False when it is running, or has ended.
bool ReadWaitingThread(const OtherThread& thread, ThreadCapture& out);
void ReleaseHeldThreads();
// The number of threads waiting in their handler now.
int HeldThreadCount();

// The system's name of a thread of this process, empty when it has ended.
std::string SystemThreadName(pid_t id);

// The priority of a thread of this process as the report's thread headers give it, read from its
// scheduling policy and its nice value relative to the process's: -15 idle, -2 lowest, -1 below
// normal, 0 normal, 1 above normal, 2 highest, 15 time critical (the levels the program gives its
// threads read back, platform/sync/thread.cpp). Empty when it cannot be read (the thread ended).
std::string ThreadPriorityText(pid_t id);

// The library's own threads (the relay, the flow's, the sender's, the watchdog) are never captured
// or held: the calling thread is one from now until it ends.
void RegisterLibraryThread();
bool IsLibraryThread(pid_t id);

} // namespace quorvel::crash
