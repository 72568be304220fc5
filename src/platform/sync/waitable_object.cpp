#include "platform/sync/waitable_object.h"

#include "platform/sync/futex.h"
#include "platform/sync/kernel_internal.h"
#include "platform/sync/synchronize.h"
#include "platform/sync/thread_role.h"

#include <algorithm>
#include <array>

namespace quorvel::platform {

namespace detail {

// A sleeping thread: wakers set `word` to 1 and wake it; the thread clears it before it looks at
// its objects, so that a change after the look is never missed.
struct Waiter {
    std::atomic<std::uint32_t> word{0};
};

// One object's entry for a waiter; a waiter on n objects has n links.
struct WaiterLink {
    Waiter* waiter = nullptr;
    WaiterLink* prev = nullptr;
    WaiterLink* next = nullptr;
};

namespace {

// Runs when a thread ends (thread_local destruction), for threads of any origin.
struct ThreadRecordHolder {
    ThreadRecord record;
    ~ThreadRecordHolder() { AbandonMutexesOf(record); }
};

// How often a wait on the UI thread looks for synchronised calls. The queue of those calls has
// no wake-up of its own for waits, so the UI thread checks it at this pace while it waits.
constexpr auto kUiSlice = std::chrono::milliseconds(2);

// How often a zero time-out wait tries a busy object lock before it reports a time-out. The locks
// are held only for a few instructions, never across a sleep or an allocation.
constexpr int kTryLockSpins = 64;

std::atomic<std::uint64_t> realTimeWaitFaults{0};

void wake(Waiter& waiter) {
    waiter.word.store(1);
    FutexWake(waiter.word, 1);
}

// The objects of one wait, each once, in the fixed locking order; no allocation for the usual
// counts (at most 64 objects, as waits have always allowed).
class LockSet {
public:
    explicit LockSet(std::span<WaitableObject* const> objects) {
        if (objects.size() > small_.size()) {
            large_.assign(objects.begin(), objects.end());
            ordered_ = std::span(large_);
        } else {
            std::copy(objects.begin(), objects.end(), small_.begin());
            ordered_ = std::span(small_.data(), objects.size());
        }
        std::sort(ordered_.begin(), ordered_.end());
        ordered_ = ordered_.first(static_cast<std::size_t>(
            std::unique(ordered_.begin(), ordered_.end()) - ordered_.begin()));
    }
    std::span<WaitableObject*> Ordered() const { return ordered_; }
    bool HadDuplicates(std::size_t count) const { return ordered_.size() != count; }

private:
    std::array<WaitableObject*, 64> small_{};
    std::vector<WaitableObject*> large_;
    std::span<WaitableObject*> ordered_;
};

} // namespace

ThreadRecord* CurrentThread() {
    thread_local ThreadRecordHolder holder;
    return &holder.record;
}

void AbandonOwnedMutexes() {
    AbandonMutexesOf(*CurrentThread());
}

class WaitEngine {
public:
    static WaitResult Wait(std::span<WaitableObject* const> objects, bool all, TimeoutMs timeout);

private:
    static std::optional<WaitResult> tryTake(std::span<WaitableObject* const> objects, bool all,
                                             ThreadRecord* me, Clock::time_point now);
    static void lockAll(std::span<WaitableObject*> ordered);
    static bool tryLockAll(std::span<WaitableObject*> ordered);
    static void unlockAll(std::span<WaitableObject*> ordered);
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

void WaitEngine::lockAll(std::span<WaitableObject*> ordered) {
    for (auto* object : ordered)
        object->lockState();
}

bool WaitEngine::tryLockAll(std::span<WaitableObject*> ordered) {
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        bool locked = false;
        for (int spin = 0; spin < kTryLockSpins && !locked; ++spin)
            locked = ordered[i]->tryLockState();
        if (!locked) {
            unlockAll(ordered.first(i));
            return false;
        }
    }
    return true;
}

void WaitEngine::unlockAll(std::span<WaitableObject*> ordered) {
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
        (*it)->unlockState();
}

WaitResult WaitEngine::Wait(std::span<WaitableObject* const> objects, bool all, TimeoutMs timeout) {
    if (objects.empty()) return {};
    if (std::any_of(objects.begin(), objects.end(), [](auto* o) { return o == nullptr; })) {
        return {};
    }
    const LockSet locks(objects);
    // Taking the same object twice at once has no meaning (an auto-reset signal counts once).
    if (all && locks.HadDuplicates(objects.size())) return {};
    const auto ordered = locks.Ordered();
    ThreadRecord* me = CurrentThread();

    if (timeout == 0) {
        // Looks once and never sleeps or blocks: fit for the audio thread.
        if (!tryLockAll(ordered)) return {WaitStatus::TimedOut, -1};
        auto taken = tryTake(objects, all, me, Clock::now());
        unlockAll(ordered);
        return taken ? *taken : WaitResult{WaitStatus::TimedOut, -1};
    }

    // What follows allocates and may sleep: a fault on a real-time thread.
    if (OnRealTimeThread()) realTimeWaitFaults.fetch_add(1, std::memory_order_relaxed);

    const bool onUiThread = IsUiThread();
    const bool infinite = timeout == kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout);

    Waiter waiter;
    std::vector<WaiterLink> links(ordered.size());
    for (auto& l : links)
        l.waiter = &waiter;
    bool registered = false;
    // Object locks held.
    auto unregister = [&] {
        if (!registered) return;
        for (std::size_t i = 0; i < ordered.size(); ++i)
            ordered[i]->unlink(links[i]);
        registered = false;
    };

    for (;;) {
        waiter.word.store(0);
        lockAll(ordered);
        // Registered before looking: a change after the look then finds this waiter.
        if (!registered) {
            registered = true;
            for (std::size_t i = 0; i < ordered.size(); ++i)
                ordered[i]->link(links[i]);
        }
        const auto now = Clock::now();
        if (auto taken = tryTake(objects, all, me, now)) {
            unregister();
            unlockAll(ordered);
            return *taken;
        }
        if (!infinite && now >= deadline) {
            unregister();
            unlockAll(ordered);
            return {WaitStatus::TimedOut, -1};
        }
        std::optional<Clock::time_point> wakeAt;
        if (!infinite) wakeAt = deadline;
        for (auto* object : ordered) {
            if (auto due = object->NextDueTime(); due && (!wakeAt || *due < *wakeAt)) {
                wakeAt = due;
            }
        }
        if (onUiThread && (!wakeAt || now + kUiSlice < *wakeAt)) wakeAt = now + kUiSlice;
        unlockAll(ordered);

        FutexWait(waiter.word, 0, wakeAt);
        if (onUiThread) {
            // A worker that holds what we wait for may itself wait for a synchronised call.
            try {
                CheckSynchronize();
            } catch (...) {
            }
        }
    }
}

} // namespace detail

std::uint64_t RealTimeWaitFaults() noexcept {
    return detail::realTimeWaitFaults.load(std::memory_order_relaxed);
}

WaitableObject::WaitableObject(ObjectKind kind) : kind_(kind) {}

WaitableObject::~WaitableObject() = default;

void WaitableObject::link(detail::WaiterLink& link) {
    link.prev = nullptr;
    link.next = waiters_;
    if (waiters_) waiters_->prev = &link;
    waiters_ = &link;
    waiting_.fetch_add(1);
}

void WaitableObject::unlink(detail::WaiterLink& link) {
    if (link.prev)
        link.prev->next = link.next;
    else
        waiters_ = link.next;
    if (link.next) link.next->prev = link.prev;
    link.prev = link.next = nullptr;
    waiting_.fetch_sub(1);
}

void WaitableObject::WakeWaiters() {
    for (auto* l = waiters_; l; l = l->next)
        detail::wake(*l->waiter);
}

void WaitableObject::unlockState() {
    for (;;) {
        if (wakePending_.exchange(false)) WakeWaiters();
        lock_.unlock();
        // A wake-up handed over after the look above and before the unlock is ours to deliver,
        // unless the lock has a new holder, who then delivers it.
        if (!wakePending_.load() || !lock_.try_lock()) return;
    }
}

void WaitableObject::WakeWaitersFromAnywhere() {
    // The change was stored before this load; a waiter registers before it looks, so either it
    // saw the change or it is counted here.
    if (waiting_.load() == 0) return;
    wakePending_.store(true);
    if (lock_.try_lock()) unlockState();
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
