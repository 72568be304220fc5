/*
 * Runs a worker's call on the UI thread while the worker waits. Synchronize queues the call and
 * invokes the wake hook; CheckSynchronize, to be run on the UI thread, takes calls out oldest
 * first, runs them and marks them done. One mutex guards the queue, the done flags, the hook and
 * the UI thread's id.
 */
#include "platform/sync/synchronize.h"

#include "platform/log.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace quorvel::platform {

namespace {

struct PendingCall {
    // Points at the caller's own function, which stays alive because Synchronize does not return
    // while the call is queued or running.
    const std::function<void()>* call = nullptr;
    bool done = false;
};

struct SyncQueue {
    std::mutex lock;
    std::condition_variable finished;
    std::deque<std::shared_ptr<PendingCall>> pending;
    std::function<void()> wake;
    std::thread::id uiThread;
    bool uiThreadSet = false;
};

SyncQueue& queue() {
    static SyncQueue q;
    return q;
}

void runGuarded(const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        // Never let an exception cross from the UI thread back into a worker.
    }
}

} // namespace

void SetUiThread() {
    auto& q = queue();
    std::lock_guard guard(q.lock);
    q.uiThread = std::this_thread::get_id();
    q.uiThreadSet = true;
}

bool IsUiThread() {
    auto& q = queue();
    std::lock_guard guard(q.lock);
    return q.uiThreadSet && q.uiThread == std::this_thread::get_id();
}

bool Synchronize(const std::function<void()>& call, TimeoutMs timeout) {
    auto& q = queue();
    auto pending = std::make_shared<PendingCall>();
    pending->call = &call;
    std::function<void()> wake;
    {
        std::lock_guard guard(q.lock);
        if (!q.uiThreadSet || q.uiThread == std::this_thread::get_id()) {
            // Queued from the UI thread, the call would wait for the very thread that has to run
            // it; with no UI thread set, it also runs in place.
            pending.reset();
        } else {
            q.pending.push_back(pending);
            // Copied under the lock but invoked outside it, so the hook may itself use this queue.
            wake = q.wake;
        }
    }
    if (!pending) {
        runGuarded(call);
        return true;
    }
    if (wake) wake();
    std::unique_lock guard(q.lock);
    const auto done = [&] { return pending->done; };
    if (timeout == kInfinite) {
        q.finished.wait(guard, done);
        return true;
    }
    if (q.finished.wait_for(guard, std::chrono::milliseconds(timeout), done)) return true;
    // Calls leave the queue under this lock before they run, so one still found here has not
    // started and can be withdrawn.
    const auto it = std::find(q.pending.begin(), q.pending.end(), pending);
    if (it == q.pending.end()) {
        // Taken up meanwhile: it runs now on the UI thread and uses the caller's data.
        q.finished.wait(guard, done);
        return true;
    }
    q.pending.erase(it);
    // Logging happens unlocked, so it does not hold up other callers.
    guard.unlock();
    LogLine("TO Synchronize: the UI thread did not take the call up within " +
            std::to_string(timeout) + " ms; skipped");
    return false;
}

bool CheckSynchronize() {
    auto& q = queue();
    bool ranAny = false;
    for (;;) {
        std::shared_ptr<PendingCall> next;
        {
            std::lock_guard guard(q.lock);
            if (q.pending.empty()) break;
            next = q.pending.front();
            q.pending.pop_front();
        }
        // Runs without the lock, so the call may use Synchronize or IsUiThread itself.
        runGuarded(*next->call);
        ranAny = true;
        {
            std::lock_guard guard(q.lock);
            // Set under the lock, so a worker between testing the flag and falling asleep cannot
            // miss the notification.
            next->done = true;
        }
        // Workers share one condition variable; waking just one might pick a worker whose call is
        // not done.
        q.finished.notify_all();
    }
    return ranAny;
}

std::function<void()> SetSynchronizeWakeup(std::function<void()> wake) {
    auto& q = queue();
    std::lock_guard guard(q.lock);
    // Hands back the previous hook, so a caller can restore it later.
    return std::exchange(q.wake, std::move(wake));
}

} // namespace quorvel::platform
