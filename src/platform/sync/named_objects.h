#pragma once

// The in-process registry of named kernel objects ("Party", "STOPMATCALC", "WTMLS"…). Creating
// an object under a name that is in use opens the existing object instead (its creation
// arguments are then ignored) and says so. A name belongs to one kind of object: asking for it
// as another kind fails. Names are case-sensitive; an empty name creates an unnamed object. An
// object lives while any handle holds it; after the last one is gone its name is free again.

#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/waitable_timer.h"

#include <memory>
#include <string_view>

namespace quorvel::platform {

enum class NamedStatus {
    Created,      // a new object
    Opened,       // the object that already existed under this name
    KindMismatch, // the name belongs to an object of another kind; no object
};

template <class T>
struct NamedObject {
    std::shared_ptr<T> object;
    NamedStatus status = NamedStatus::KindMismatch;

    bool AlreadyExisted() const { return status == NamedStatus::Opened; }
};

NamedObject<Mutex> CreateNamedMutex(std::string_view name, bool initialOwner = false);
NamedObject<Event> CreateNamedEvent(std::string_view name, EventReset reset, bool initialState);
NamedObject<WaitableTimer> CreateNamedTimer(std::string_view name,
                                            TimerReset reset = TimerReset::Auto);

} // namespace quorvel::platform
