#include "platform/sync/event.h"

#include "platform/sync/kernel_internal.h"

namespace quorvel::platform {

Event::Event(EventReset reset, bool initialState)
    : WaitableObject(ObjectKind::Event), reset_(reset), signalled_(initialState) {}

void Event::Set() {
    std::lock_guard guard(detail::KernelLock());
    if (signalled_) return;
    signalled_ = true;
    WakeWaiters();
}

void Event::Reset() {
    std::lock_guard guard(detail::KernelLock());
    signalled_ = false;
}

bool Event::IsSignalledFor(const detail::ThreadRecord*, detail::Clock::time_point) {
    return signalled_;
}

bool Event::Take(detail::ThreadRecord*) {
    if (reset_ == EventReset::Auto) signalled_ = false;
    return false;
}

} // namespace quorvel::platform
