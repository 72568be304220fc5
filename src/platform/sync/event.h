#pragma once

// An event: signalled by Set, cleared by Reset. A manual-reset event stays signalled and releases
// every waiter; an auto-reset event releases one waiter per Set and clears itself.

#include "platform/sync/waitable_object.h"

#include <atomic>

namespace quorvel::platform {

enum class EventReset { Manual, Auto };

class Event final : public WaitableObject {
public:
    Event(EventReset reset, bool initialState);

    void Set();
    void Reset();
    EventReset ResetKind() const { return reset_; }

protected:
    bool IsSignalledFor(const detail::ThreadRecord* thread, detail::Clock::time_point now) override;
    bool Take(detail::ThreadRecord* thread) override;

private:
    const EventReset reset_;
    std::atomic<bool> signalled_;
};

} // namespace quorvel::platform
