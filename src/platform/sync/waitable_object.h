#pragma once

// Kernel objects that threads wait on (mutexes, events, waitable timers) and the waits over them.
// Each object has a lock of its own; a wait over several objects takes their locks in one fixed
// order (by address), so that a wait-all checks and takes all of them at one moment or none. A
// waiting thread sleeps on its own wake-up word and is woken only by a change of one of the
// objects it waits for, or by the nearest due time of a timer among them. Nothing polls, except a
// wait made on the UI thread, which keeps serving synchronised calls (see synchronize.h) in short
// slices while it waits.
//
// Real-time safe: Event::Set, Mutex::Release and a wait with a time-out of 0 never block on a
// lock (they hand a wake-up to whoever holds the object's lock). A zero time-out wait that finds
// an object's lock busy for more than a moment reports TimedOut, as the object could not be had
// without waiting.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace quorvel::platform {

// Time-outs in milliseconds; kInfinite waits without limit.
using TimeoutMs = std::uint32_t;
inline constexpr TimeoutMs kInfinite = 0xFFFFFFFFu;

enum class WaitStatus {
    Signalled, // the object at `index` was signalled (and taken, for mutexes and auto-reset kinds)
    Abandoned, // the mutex at `index` was taken after its owner thread ended without releasing it
    TimedOut,
    Failed, // bad arguments: no objects, a null object, the same object twice in a wait-all
};

struct WaitResult {
    WaitStatus status = WaitStatus::Failed;
    int index = -1; // which object ended the wait; -1 for TimedOut and Failed

    // True when the wait took its object(s): signalled or abandoned.
    bool Acquired() const {
        return status == WaitStatus::Signalled || status == WaitStatus::Abandoned;
    }
    // True when the object at `i` ended the wait.
    bool Is(int i) const { return Acquired() && index == i; }
};

enum class ObjectKind { Mutex, Event, Timer };

namespace detail {
struct Waiter;
struct WaiterLink;
struct ThreadRecord;
using Clock = std::chrono::steady_clock;
class WaitEngine;
} // namespace detail

// Common base of everything a thread can wait on. Objects are neither copied nor moved (waiting
// threads refer to them); an object must outlive every wait made on it.
class WaitableObject {
public:
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;
    virtual ~WaitableObject();

    ObjectKind Kind() const { return kind_; }

protected:
    explicit WaitableObject(ObjectKind kind);

    // The hooks below run with the object's lock held.
    // True when a wait by `thread` at time `now` would be satisfied by this object.
    virtual bool IsSignalledFor(const detail::ThreadRecord* thread,
                                detail::Clock::time_point now) = 0;
    // Takes the object for `thread` (owns a mutex, consumes an auto-reset signal); true when the
    // object was abandoned.
    virtual bool Take(detail::ThreadRecord* thread) = 0;
    // The next moment this object may become signalled on its own (armed timers).
    virtual std::optional<detail::Clock::time_point> NextDueTime() const { return std::nullopt; }

    // Holds the object's lock for a scope; on leaving it delivers wake-ups handed over meanwhile.
    class StateLock {
    public:
        explicit StateLock(WaitableObject& object) : object_(object) { object_.lockState(); }
        ~StateLock() { object_.unlockState(); }
        StateLock(const StateLock&) = delete;
        StateLock& operator=(const StateLock&) = delete;

    private:
        WaitableObject& object_;
    };

    // Wakes every thread waiting on this object so that it checks again (object's lock held).
    void WakeWaiters();
    // The same without the lock, after a change published through an atomic: never blocks; when
    // the lock is busy, its holder delivers the wake-up as it lets go.
    void WakeWaitersFromAnywhere();

private:
    friend class detail::WaitEngine;
    void lockState() { lock_.lock(); }
    bool tryLockState() { return lock_.try_lock(); }
    void unlockState();
    void link(detail::WaiterLink& link);
    void unlink(detail::WaiterLink& link);

    std::mutex lock_;
    detail::WaiterLink* waiters_ = nullptr; // intrusive list: registering never allocates
    std::atomic<int> waiting_{0};
    std::atomic<bool> wakePending_{false};
    ObjectKind kind_;
};

// Waits until `object` is signalled (and takes it) or the time-out passes.
WaitResult WaitForSingle(WaitableObject& object, TimeoutMs timeout);

// Waits until any of `objects` is signalled and takes that one; when several are, the lowest
// index wins.
WaitResult WaitAny(std::span<WaitableObject* const> objects, TimeoutMs timeout);
WaitResult WaitAny(std::initializer_list<WaitableObject*> objects, TimeoutMs timeout);

// Waits until all of `objects` are signalled at the same moment and then takes them all at once;
// until then none is taken. A success reports index 0, or the index of an abandoned mutex.
WaitResult WaitAll(std::span<WaitableObject* const> objects, TimeoutMs timeout);
WaitResult WaitAll(std::initializer_list<WaitableObject*> objects, TimeoutMs timeout);

} // namespace quorvel::platform
