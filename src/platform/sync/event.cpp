/*
 * Keeps the event's state in one atomic flag, which Set raises, Reset lowers, and Take lowers too
 * when the event is auto-reset.
 */
#include "platform/sync/event.h"

namespace quorvel::platform {

Event::Event(EventReset reset, bool initialState)
    : WaitableObject(ObjectKind::Event), reset_(reset), signalled_(initialState) {}

void Event::Set() {
    // Lock-free, so that the audio thread may signal.
    if (signalled_.exchange(true)) return;
    WakeWaitersFromAnywhere();
}

void Event::Reset() {
    signalled_.store(false);
}

bool Event::IsSignalledFor(const detail::ThreadRecord*, detail::Clock::time_point) {
    return signalled_.load();
}

bool Event::Take(detail::ThreadRecord*) {
    if (reset_ == EventReset::Auto) signalled_.store(false);
    // False means not abandoned: an event has no owner.
    return false;
}

} // namespace quorvel::platform
