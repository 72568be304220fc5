#include "platform/sync/mutex.h"

#include "platform/sync/kernel_internal.h"

#include <algorithm>

namespace quorvel::platform {

namespace detail {

void AbandonMutexesOf(ThreadRecord& thread) {
    for (Mutex* mutex : thread.owned) {
        mutex->owner_ = nullptr;
        mutex->count_ = 0;
        mutex->abandoned_ = true;
        mutex->WakeWaiters();
    }
    thread.owned.clear();
}

} // namespace detail

Mutex::Mutex(bool initialOwner) : WaitableObject(ObjectKind::Mutex) {
    if (!initialOwner) return;
    detail::ThreadRecord* me = detail::CurrentThread();
    std::lock_guard guard(detail::KernelLock());
    Take(me);
}

Mutex::~Mutex() {
    std::lock_guard guard(detail::KernelLock());
    if (owner_) std::erase(owner_->owned, this);
}

bool Mutex::Release() {
    detail::ThreadRecord* me = detail::CurrentThread();
    std::lock_guard guard(detail::KernelLock());
    if (owner_ != me || count_ == 0) return false;
    if (--count_ == 0) {
        std::erase(owner_->owned, this);
        owner_ = nullptr;
        WakeWaiters();
    }
    return true;
}

bool Mutex::IsSignalledFor(const detail::ThreadRecord* thread, detail::Clock::time_point) {
    return owner_ == nullptr || owner_ == thread;
}

bool Mutex::Take(detail::ThreadRecord* thread) {
    if (owner_ == thread) {
        ++count_;
        return false;
    }
    owner_ = thread;
    count_ = 1;
    thread->owned.push_back(this);
    const bool abandoned = abandoned_;
    abandoned_ = false;
    return abandoned;
}

} // namespace quorvel::platform
