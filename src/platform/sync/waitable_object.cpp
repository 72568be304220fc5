#include "platform/sync/waitable_object.h"

#include "platform/sync/kernel_internal.h"
#include "platform/sync/synchronize.h"

#include <algorithm>
#include <condition_variable>

namespace quorvel::platform {

namespace detail {

struct Waiter {
    std::condition_variable wake;
};

std::mutex& KernelLock() {
    static std::mutex lock;
    return lock;
}

namespace {

// Runs when a thread ends (thread_local destruction), for threads of any origin.
struct ThreadRecordHolder {
    ThreadRecord record;
    ~ThreadRecordHolder() {
        std::lock_guard guard(KernelLock());
        AbandonMutexesOf(record);
    }
};

// How often a wait on the UI thread looks for synchronised calls. The queue of those calls has
// no wake-up of its own for waits, so the UI thread checks it at this pace while it waits.
constexpr auto kUiSlice = std::chrono::milliseconds(2);

} // namespace

ThreadRecord* CurrentThread() {
    thread_local ThreadRecordHolder holder;
    return &holder.record;
}

void AbandonOwnedMutexes() {
    ThreadRecord* me = CurrentThread();
    std::lock_guard guard(KernelLock());
    AbandonMutexesOf(*me);
}

class WaitEngine {
public:
    static WaitResult Wait(std::span<WaitableObject* const> objects, bool all, TimeoutMs timeout);

private:
    static std::optional<WaitResult> tryTake(std::span<WaitableObject* const> objects, bool all,
                                             ThreadRecord* me, Clock::time_point now);
};

std::optional<WaitResult> WaitEngine::tryTake(std::span<WaitableObject* const> objects, bool all,
                                              ThreadRecord* me, Clock::time_point now) {
    if (!all) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i]->IsSignalledFor(me, now)) continue;
            const bool abandoned = objects[i]->Take(me);
            return WaitResult{abandoned ? WaitStatus::Abandoned : WaitStatus::Signalled,
                              static_cast<int>(i)};
        }
        return std::nullopt;
    }
    for (auto* object : objects) {
        if (!object->IsSignalledFor(me, now)) return std::nullopt;
    }
    WaitResult result{WaitStatus::Signalled, 0};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->Take(me) && result.status != WaitStatus::Abandoned) {
            result = {WaitStatus::Abandoned, static_cast<int>(i)};
        }
    }
    return result;
}

WaitResult WaitEngine::Wait(std::span<WaitableObject* const> objects, bool all, TimeoutMs timeout) {
    if (objects.empty()) return {};
    if (std::any_of(objects.begin(), objects.end(), [](auto* o) { return o == nullptr; })) {
        return {};
    }
    if (all) {
        // Taking the same object twice at once has no meaning (an auto-reset signal counts once).
        std::vector<WaitableObject*> sorted(objects.begin(), objects.end());
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return {};
    }

    const bool onUiThread = IsUiThread();
    ThreadRecord* me = CurrentThread();
    const bool infinite = timeout == kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout);

    Waiter waiter;
    std::unique_lock lock(KernelLock());
    bool registered = false;
    auto unregister = [&] {
        if (!registered) return;
        for (auto* object : objects)
            std::erase(object->waiters_, &waiter);
        registered = false;
    };
    try {
        for (;;) {
            const auto now = Clock::now();
            if (auto taken = tryTake(objects, all, me, now)) {
                unregister();
                return *taken;
            }
            if (!infinite && now >= deadline) {
                unregister();
                return {WaitStatus::TimedOut, -1};
            }
            if (!registered) {
                registered = true;
                for (auto* object : objects)
                    object->waiters_.push_back(&waiter);
            }
            std::optional<Clock::time_point> wakeAt;
            if (!infinite) wakeAt = deadline;
            for (auto* object : objects) {
                if (auto due = object->NextDueTime(); due && (!wakeAt || *due < *wakeAt)) {
                    wakeAt = due;
                }
            }
            if (onUiThread && (!wakeAt || now + kUiSlice < *wakeAt)) wakeAt = now + kUiSlice;
            if (wakeAt) {
                waiter.wake.wait_until(lock, *wakeAt);
            } else {
                waiter.wake.wait(lock);
            }
            if (onUiThread) {
                // A worker that holds what we wait for may itself wait for a synchronised call.
                lock.unlock();
                CheckSynchronize();
                lock.lock();
            }
        }
    } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        unregister();
        return {};
    }
}

} // namespace detail

WaitableObject::WaitableObject(ObjectKind kind) : kind_(kind) {
    // Touch the lock first so that it outlives objects with static storage duration.
    detail::KernelLock();
}

WaitableObject::~WaitableObject() = default;

void WaitableObject::WakeWaiters() {
    for (auto* waiter : waiters_)
        waiter->wake.notify_one();
}

WaitResult WaitForSingle(WaitableObject& object, TimeoutMs timeout) {
    WaitableObject* one = &object;
    return detail::WaitEngine::Wait(std::span(&one, 1), false, timeout);
}

WaitResult WaitAny(std::span<WaitableObject* const> objects, TimeoutMs timeout) {
    return detail::WaitEngine::Wait(objects, false, timeout);
}

WaitResult WaitAny(std::initializer_list<WaitableObject*> objects, TimeoutMs timeout) {
    return detail::WaitEngine::Wait(std::span(objects.begin(), objects.size()), false, timeout);
}

WaitResult WaitAll(std::span<WaitableObject* const> objects, TimeoutMs timeout) {
    return detail::WaitEngine::Wait(objects, true, timeout);
}

WaitResult WaitAll(std::initializer_list<WaitableObject*> objects, TimeoutMs timeout) {
    return detail::WaitEngine::Wait(std::span(objects.begin(), objects.size()), true, timeout);
}

} // namespace quorvel::platform
