#include "platform/sync/synchronize.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel::platform {

namespace {

struct PendingCall {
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

void Synchronize(const std::function<void()>& call) {
    auto& q = queue();
    auto pending = std::make_shared<PendingCall>();
    pending->call = &call;
    std::function<void()> wake;
    {
        std::lock_guard guard(q.lock);
        if (!q.uiThreadSet || q.uiThread == std::this_thread::get_id()) {
            pending.reset();
        } else {
            q.pending.push_back(pending);
            wake = q.wake;
        }
    }
    if (!pending) {
        runGuarded(call);
        return;
    }
    if (wake) wake();
    std::unique_lock guard(q.lock);
    q.finished.wait(guard, [&] { return pending->done; });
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
        runGuarded(*next->call);
        ranAny = true;
        {
            std::lock_guard guard(q.lock);
            next->done = true;
        }
        q.finished.notify_all();
    }
    return ranAny;
}

void SetSynchronizeWakeup(std::function<void()> wake) {
    auto& q = queue();
    std::lock_guard guard(q.lock);
    q.wake = std::move(wake);
}

} // namespace quorvel::platform
