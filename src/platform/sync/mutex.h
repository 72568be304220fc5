#pragma once

// A mutex owned by a thread: recursive (the owner may take it again and releases it as often),
// taken by a wait (WaitForSingle, WaitAny, WaitAll) with a time-out. When its owner thread ends
// without releasing it, the next wait takes it and reports WaitStatus::Abandoned.

#include "platform/sync/waitable_object.h"

#include <atomic>

namespace quorvel::platform {

namespace detail {
void AbandonMutexesOf(ThreadRecord& thread);
}

class Mutex final : public WaitableObject {
public:
    // With `initialOwner` the creating thread owns it once.
    explicit Mutex(bool initialOwner = false);
    ~Mutex() override;

    // Releases one level of ownership. A thread that does not own the mutex changes nothing and
    // gets false.
    bool Release();

protected:
    bool IsSignalledFor(const detail::ThreadRecord* thread, detail::Clock::time_point now) override;
    bool Take(detail::ThreadRecord* thread) override;

private:
    friend void detail::AbandonMutexesOf(detail::ThreadRecord& thread);

    std::atomic<detail::ThreadRecord*> owner_{nullptr};
    unsigned count_ = 0;     // changed by the owner only
    bool abandoned_ = false; // under the object's lock
};

// Holds a mutex for a scope when it can be had within the time-out; a null mutex is never held.
// A caller whose wait timed out skips its step, so the hold says whether it got the mutex.
class MutexHold {
public:
    MutexHold(Mutex* m, TimeoutMs timeout)
        : mutex_(m), held_(m && WaitForSingle(*m, timeout).Acquired()) {}
    ~MutexHold() {
        if (held_) mutex_->Release();
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    bool held() const { return held_; }

private:
    Mutex* mutex_;
    bool held_;
};

} // namespace quorvel::platform
