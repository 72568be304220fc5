#pragma once

// A worker thread: derive from Thread and put the work into Execute. The life cycle is the one the
// program's windows rely on: created suspended (the default) or running (CreateThread with
// ThreadStart::Running), Resume, a cooperative Terminate flag that Execute checks, WaitFor with a
// time-out, then destruction by the owner. There is no suspension at an arbitrary point: Pause
// asks the thread to stop at its next CheckPaused call, Resume lets it go on.
//
// Threads are held through ThreadPtr (what CreateThread returns): releasing it terminates the
// thread and waits for it while the whole object still exists, and only then destroys it. The
// base destructor does the same as a last resort for a thread held otherwise, but by then the
// derived part is gone, so such an owner must end the thread itself first (Terminate, WaitFor).
// A Thread is never destroyed from its own Execute. Destruction cannot give up on a thread that
// does not end (the thread still uses the object), so it logs when the wait grows long and once
// more when the thread has ended at last.

#include "platform/sync/waitable_object.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <sys/types.h>

namespace quorvel::platform {

// Priority levels of the settings; any other value means normal.
inline constexpr int kPriorityLowest = 0;
inline constexpr int kPriorityBelowNormal = 1;
inline constexpr int kPriorityNormal = 2;
inline constexpr int kPriorityAboveNormal = 3;
inline constexpr int kPriorityHighest = 4;
inline constexpr int kPriorityTimeCritical = 5;

enum class ThreadStart { Suspended, Running };

// How long the destruction of a running thread waits for Execute to return before it logs that
// it is still waiting.
inline constexpr TimeoutMs kThreadEndLogDelayMs = 10000;

enum class ThreadWait {
    Finished, // Execute has returned (or the thread was ended before it started)
    TimedOut,
    Failed, // a thread waiting for itself
};

struct ThreadWaitResult {
    ThreadWait status = ThreadWait::Failed;
    int exitCode = 0; // the value Execute set with SetReturnValue; 0 unless Finished
};

struct ThreadObserver;

class Thread {
public:
    Thread() = default; // suspended: nothing runs before the first Resume
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Undoes one Pause, or starts a thread created suspended. False when the system refused to
    // start the thread (it stays suspended).
    bool Resume();
    // Asks the thread to wait at its next CheckPaused until as many Resume calls have come.
    void Pause();
    // True before the start and while a Pause is in force.
    bool Suspended() const;

    // Sets the flag that Execute watches. Also releases a paused thread so that it can end, and
    // ends a thread that has not started yet without running Execute.
    void Terminate();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    bool Finished() const;

    // Waits until Execute has returned. On the UI thread the wait keeps running synchronised calls,
    // so a worker that waits in Synchronize cannot deadlock it.
    ThreadWaitResult WaitFor(TimeoutMs timeout);

    // 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 highest, 5 time-critical; other values
    // give normal. Applied at once when running, else at the start; the system may refuse raising
    // a priority, which is ignored.
    void SetPriority(int level);
    int Priority() const;

    // Changes kThreadEndLogDelayMs for this thread.
    void SetEndLogDelay(TimeoutMs delay) { endLogDelay_.store(delay, std::memory_order_relaxed); }

    // An exception that escaped Execute, kept here (it never reaches another thread); null when
    // none did. The text is its what() or a general text.
    std::exception_ptr FatalException() const;
    std::string FatalExceptionText() const;

protected:
    virtual void Execute() = 0;

    // A point where Execute may be paused: waits while a Pause is in force. False when the thread
    // has been told to terminate.
    bool CheckPaused();
    void SetReturnValue(int value);

private:
    friend struct ThreadDeleter;

    void run(pid_t creator, const ThreadObserver* startObserver, void* fromStarting);
    void applyPriority(); // lock_ held, thread running
    // WaitFor without limit, with the log lines of a late end.
    void waitForEnd();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
    std::thread::id id_;
    std::atomic<bool> terminated_{false};
    std::atomic<TimeoutMs> endLogDelay_{kThreadEndLogDelayMs};
    int suspendCount_ = 1;
    bool started_ = false;
    bool finished_ = false;
    int priority_ = kPriorityNormal;
    pid_t tid_ = 0;
    int returnValue_ = 0;
    std::exception_ptr fatal_;
};

// Watches every Thread's start and end (the crash library's thread tracking): `started` runs on
// the new thread before Execute, with the id of the thread that started it and what `starting`
// gave on that thread; `ended` runs on it
// after Execute; `escaped` when an exception leaves Execute. The observer must outlive every thread
// started while it is set; null removes it.
struct ThreadObserver {
    // Runs on the creating thread when a thread is about to start; what it returns is handed to
    // `started` (or to `dropped` when the system refused the thread).
    void* (*starting)(Thread& thread) = nullptr;
    void (*dropped)(void* fromStarting) = nullptr;
    void (*started)(Thread& thread, pid_t creator, void* fromStarting) = nullptr;
    void (*ended)(Thread& thread) = nullptr;
    // An exception escaped Execute; called inside the catch block, before it is kept.
    void (*escaped)(Thread& thread) = nullptr;
};
void SetThreadObserver(const ThreadObserver* observer) noexcept;

// Ends a thread (Terminate, then a wait without limit that logs when it grows long) before
// destroying it.
struct ThreadDeleter {
    void operator()(Thread* thread) const;
};

template <class T>
using ThreadPtr = std::unique_ptr<T, ThreadDeleter>;

// Creates a thread of class T, suspended or already running.
template <class T, class... Args>
ThreadPtr<T> CreateThread(ThreadStart start, Args&&... args) {
    ThreadPtr<T> thread(std::make_unique<T>(std::forward<Args>(args)...).release());
    if (start == ThreadStart::Running) thread->Resume();
    return thread;
}

} // namespace quorvel::platform
