#include "platform/sync/mutex.h"

#include "platform/sync/kernel_internal.h"

#include <algorithm>

namespace quorvel::platform {

namespace detail {

void AbandonMutexesOf(ThreadRecord& thread) {
    std::vector<Mutex*> owned;
    {
        std::lock_guard guard(thread.ownedLock);
        owned.swap(thread.owned);
    }
    for (Mutex* mutex : owned) {
        const Mutex::StateLock lock(*mutex);
        if (mutex->owner_.load() != &thread) continue;
        mutex->count_ = 0;
        mutex->abandoned_ = true;
        mutex->owner_.store(nullptr);
        mutex->WakeWaiters();
    }
}

} // namespace detail

Mutex::Mutex(bool initialOwner) : WaitableObject(ObjectKind::Mutex) {
    if (!initialOwner) return;
    detail::ThreadRecord* me = detail::CurrentThread();
    const StateLock lock(*this);
    Take(me);
}

Mutex::~Mutex() {
    // Destroying a mutex that another thread owns is a fault of the program; its owner's list
    // must not keep a dangling entry all the same.
    if (detail::ThreadRecord* owner = owner_.load()) {
        std::lock_guard guard(owner->ownedLock);
        std::erase(owner->owned, this);
    }
}

bool Mutex::Release() {
    detail::ThreadRecord* me = detail::CurrentThread();
    // Only the owner changes an owned mutex, so the state lock is not taken. The owner's list of
    // mutexes has a lock of its own, which another thread takes only when a mutex goes or its
    // owner ends: held for a few instructions and all but never contended.
    if (owner_.load() != me || count_ == 0) return false;
    if (--count_ == 0) {
        {
            std::lock_guard guard(me->ownedLock);
            std::erase(me->owned, this);
        }
        owner_.store(nullptr);
        WakeWaitersFromAnywhere();
    }
    return true;
}

bool Mutex::IsSignalledFor(const detail::ThreadRecord* thread, detail::Clock::time_point) {
    const auto* owner = owner_.load();
    return owner == nullptr || owner == thread;
}

bool Mutex::Take(detail::ThreadRecord* thread) {
    if (owner_.load() == thread) {
        ++count_;
        return false;
    }
    count_ = 1;
    {
        std::lock_guard guard(thread->ownedLock);
        thread->owned.push_back(this);
    }
    owner_.store(thread);
    const bool abandoned = abandoned_;
    abandoned_ = false;
    return abandoned;
}

} // namespace quorvel::platform
