/*
 * Carries a worker from its suspended start to its join. One mutex guards the counters and flags,
 * and one condition variable announces their changes to both sides: the owner sleeping in WaitFor
 * and the worker sleeping in CheckPaused. The Resume that brings the suspend count to zero starts
 * the system thread, which enters run, calls Execute between the observer's hooks and sets
 * finished_ as its last step. Ending is cooperative: Terminate raises a flag, the wait follows,
 * and the join comes after that.
 */
#include "platform/sync/thread.h"

#include "platform/log.h"
#include "platform/sync/kernel_internal.h"
#include "platform/sync/synchronize.h"
#include "platform/sync/thread_role.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

thread_local bool workerThread = false;
thread_local bool realTimeThread = false;

using Clock = std::chrono::steady_clock;

// See waitable_object.cpp: the UI thread looks for synchronised calls at this pace while it waits.
constexpr auto kUiSlice = std::chrono::milliseconds(2);

// Nice offsets of the levels from the process's own nice value (lower is more urgent), so that
// the levels stay relative to how the program was started, as priority levels are relative to a
// process's class elsewhere.
constexpr std::array<int, 6> kNiceOffsetOfLevel = {10, 5, 0, -5, -10, -15};

// getpriority may return -1 as a valid nice value, so errno is cleared first and decides about
// failure. The base is read from the process id, not from `tid`, so repeated calls do not add up.
// Base 0 with offset -10 gives -10; base 15 with offset 10 gives 25, clamped to 19.
void setNiceOffset(pid_t tid, int offset) {
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0) return;
    const int nice = std::clamp(base + offset, -20, 19);
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

// Keeps the level a valid index into kNiceOffsetOfLevel: 7 or -1 becomes 2, whose offset is 0.
int validLevel(int level) {
    return level >= kPriorityLowest && level <= kPriorityTimeCritical ? level : kPriorityNormal;
}

std::atomic<const ThreadObserver*> threadObserver{nullptr};

} // namespace

// The release store pairs with the acquire loads in Resume and run, so a thread that sees the
// pointer also sees the hooks filled in before it.
void SetThreadObserver(const ThreadObserver* observer) noexcept {
    threadObserver.store(observer, std::memory_order_release);
}

// For a thread that was not started, Terminate sets finished_ itself, so the wait returns at once.
void ThreadDeleter::operator()(Thread* thread) const {
    thread->Terminate();
    thread->waitForEnd();
    std::default_delete<Thread>()(thread);
}

Thread::~Thread() {
    std::unique_lock guard(lock_);
    // Without a start there is no system thread to join.
    if (!started_) return;
    if (!finished_) {
        terminated_.store(true, std::memory_order_release);
        suspendCount_ = 0;
        changed_.notify_all();
        // waitForEnd locks lock_ again through WaitFor, and the mutex is not recursive.
        guard.unlock();
        waitForEnd();
    } else {
        guard.unlock();
    }
    // Needed even when finished_ is set: run sets it while still holding lock_, and the join makes
    // sure the thread has left the members before they go.
    thread_.join();
}

bool Thread::Resume() {
    std::lock_guard guard(lock_);
    // The count begins at 1. After one Pause before the start it is 2, so the first Resume only
    // lowers it to 1 and the second starts the thread.
    if (suspendCount_ > 0) --suspendCount_;
    if (suspendCount_ > 0) return true;
    if (!started_ && !finished_) {
        const ThreadObserver* observer = threadObserver.load(std::memory_order_acquire);
        // Runs with lock_ held, so the hook must not call methods of this thread that take the
        // lock.
        void* fromStarting = observer && observer->starting ? observer->starting(*this) : nullptr;
        try {
            // The new thread blocks on lock_ at the top of run until this method returns, so
            // thread_, id_ and started_ are set before it uses them.
            thread_ = std::thread([this, creator = gettid(), observer, fromStarting] {
                run(creator, observer, fromStarting);
            });
        } catch (...) {
            if (fromStarting && observer->dropped) observer->dropped(fromStarting);
            // Back to suspended, so that a later Resume can try the start again.
            suspendCount_ = 1;
            return false;
        }
        started_ = true;
        id_ = thread_.get_id();
    }
    changed_.notify_all();
    return true;
}

void Thread::Pause() {
    std::lock_guard guard(lock_);
    if (!finished_) ++suspendCount_;
}

bool Thread::Suspended() const {
    std::lock_guard guard(lock_);
    return suspendCount_ > 0 && !finished_;
}

void Thread::Terminate() {
    std::lock_guard guard(lock_);
    // Stored under the lock so that CheckPaused cannot miss it between testing its condition and
    // falling asleep.
    terminated_.store(true, std::memory_order_release);
    if (!started_) finished_ = true; // Execute never runs
    changed_.notify_all();
}

bool Thread::Finished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

ThreadWaitResult Thread::WaitFor(TimeoutMs timeout) {
    const bool onUiThread = IsUiThread();
    const bool infinite = timeout == kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout);
    std::unique_lock guard(lock_);
    if (started_ && id_ == std::this_thread::get_id()) return {ThreadWait::Failed, 0};
    for (;;) {
        // Tested before the deadline, so a time-out of 0 still reports a thread that has finished.
        if (finished_) return {ThreadWait::Finished, returnValue_};
        const auto now = Clock::now();
        if (!infinite && now >= deadline) return {ThreadWait::TimedOut, 0};
        std::optional<Clock::time_point> wakeAt;
        if (!infinite) wakeAt = deadline;
        // With 100 ms to go the UI thread wakes after 2 ms; with 1 ms to go it sleeps just until
        // the deadline.
        if (onUiThread && (!wakeAt || now + kUiSlice < *wakeAt)) wakeAt = now + kUiSlice;
        if (wakeAt) {
            changed_.wait_until(guard, *wakeAt);
        } else {
            changed_.wait(guard);
        }
        if (onUiThread) {
            // The worker needs lock_ to finish, and a synchronised call may use this very thread
            // object.
            guard.unlock();
            CheckSynchronize();
            guard.lock();
        }
    }
}

// A delay of kInfinite cannot time out, so nothing is logged then. The second line counts from the
// start of the wait: a delay of 10000 and an end 2500 ms later gives 12500.
void Thread::waitForEnd() {
    const TimeoutMs delay = endLogDelay_.load(std::memory_order_relaxed);
    const auto start = Clock::now();
    if (WaitFor(delay).status != ThreadWait::TimedOut) return;
    LogLine("TO Thread end: Execute has not returned " + std::to_string(delay) +
            " ms after the end was asked; still waiting");
    WaitFor(kInfinite);
    const auto late =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    LogLine("Thread ended " + std::to_string(late) + " ms after the end was asked");
}

void Thread::SetPriority(int level) {
    std::lock_guard guard(lock_);
    priority_ = validLevel(level);
    // While tid_ is still 0 the new thread has not reached its own applyPriority, which will pick
    // up the level stored here.
    if (started_ && !finished_ && tid_ != 0) applyPriority();
}

int Thread::Priority() const {
    std::lock_guard guard(lock_);
    return priority_;
}

std::exception_ptr Thread::FatalException() const {
    std::lock_guard guard(lock_);
    return fatal_;
}

std::string Thread::FatalExceptionText() const {
    const std::exception_ptr fatal = FatalException();
    if (!fatal) return {};
    try {
        std::rethrow_exception(fatal);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

bool Thread::CheckPaused() {
    std::unique_lock guard(lock_);
    // Termination outweighs the pause count, which Terminate leaves as it is.
    changed_.wait(guard, [&] { return suspendCount_ == 0 || Terminated(); });
    return !Terminated();
}

void Thread::SetReturnValue(int value) {
    std::lock_guard guard(lock_);
    returnValue_ = value;
}

WorkerThreadMark::WorkerThreadMark() noexcept : was_(workerThread) {
    workerThread = true;
}

WorkerThreadMark::~WorkerThreadMark() {
    workerThread = was_;
}

bool OnWorkerThread() noexcept {
    return workerThread;
}

RealTimeThreadMark::RealTimeThreadMark() noexcept : was_(realTimeThread) {
    realTimeThread = true;
}

RealTimeThreadMark::~RealTimeThreadMark() {
    realTimeThread = was_;
}

bool OnRealTimeThread() noexcept {
    return realTimeThread;
}

void Thread::run(pid_t creator, const ThreadObserver* startObserver, void* fromStarting) {
    const WorkerThreadMark worker;
    {
        std::lock_guard guard(lock_);
        tid_ = gettid();
        applyPriority();
    }
    // One load serves the three later hooks, so they come from the same observer even if it is
    // replaced while Execute runs.
    const ThreadObserver* observer = threadObserver.load(std::memory_order_acquire);
    if (observer && observer->started)
        observer->started(*this, creator, fromStarting);
    else if (fromStarting && startObserver->dropped)
        startObserver->dropped(fromStarting); // the observer went meanwhile
    // A Terminate that came before this point skips Execute, but the end is still reported below.
    if (!Terminated()) {
        try {
            Execute();
        } catch (...) {
            if (observer && observer->escaped) observer->escaped(*this);
            std::lock_guard guard(lock_);
            fatal_ = std::current_exception();
        }
    }
    if (observer && observer->ended) observer->ended(*this);
    // A finished thread holds no mutex: whoever waits next takes it as abandoned.
    detail::AbandonOwnedMutexes();
    // Set after the mutexes are given up, so whoever sees Finished finds them already abandoned.
    std::lock_guard guard(lock_);
    finished_ = true;
    changed_.notify_all();
}

void Thread::applyPriority() {
    // Best effort throughout: without the right to raise priorities the calls fail and the thread
    // keeps running at what it has.
    const pthread_t handle = thread_.native_handle();
    sched_param param{};
    if (priority_ == kPriorityTimeCritical) {
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        if (pthread_setschedparam(handle, SCHED_FIFO, &param) == 0) return;
        // Real-time scheduling was refused, so level 5 falls back to its nice offset of -15.
        setNiceOffset(tid_, kNiceOffsetOfLevel[priority_]);
        return;
    }
    // A thread coming down from time-critical must leave SCHED_FIFO first, since nice values have
    // no effect there. SCHED_OTHER accepts only a sched_priority of 0, hence the cleared param.
    int policy = SCHED_OTHER;
    if (pthread_getschedparam(handle, &policy, &param) == 0 && policy != SCHED_OTHER) {
        param = sched_param{};
        pthread_setschedparam(handle, SCHED_OTHER, &param);
    }
    setNiceOffset(tid_, kNiceOffsetOfLevel[priority_]);
}

} // namespace quorvel::platform
