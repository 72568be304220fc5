/*
 * Hands out shared kernel objects by name from one process-wide map. The map holds weak pointers,
 * so only the callers' handles keep an object alive. Lookup and creation happen under one lock, so
 * two threads asking for the same new name end up with one object.
 */
#include "platform/sync/named_objects.h"

#include <map>
#include <mutex>
#include <string>

namespace quorvel::platform {

namespace {

struct Registry {
    // Taken before the kernel lock (an initially owned mutex takes both), never after it.
    std::mutex lock;
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, std::weak_ptr<WaitableObject>, std::less<>> objects;
};

Registry& registry() {
    static Registry r;
    return r;
}

template <class T, class Make>
NamedObject<T> createOrOpen(std::string_view name, ObjectKind kind, Make make) {
    if (name.empty()) return {make(), NamedStatus::Created};
    auto& r = registry();
    std::lock_guard guard(r.lock);
    if (auto found = r.objects.find(name); found != r.objects.end()) {
        if (auto existing = found->second.lock()) {
            // Checked before the static cast below, which relies on the kind to prove the type.
            if (existing->Kind() != kind) return {nullptr, NamedStatus::KindMismatch};
            return {std::static_pointer_cast<T>(existing), NamedStatus::Opened};
        }
    }
    // Drops the names of dead objects, so that the map does not grow with every name ever used.
    std::erase_if(r.objects, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<T> created = make();
    r.objects.insert_or_assign(std::string(name), created);
    return {std::move(created), NamedStatus::Created};
}

} // namespace

NamedObject<Mutex> CreateNamedMutex(std::string_view name, bool initialOwner) {
    return createOrOpen<Mutex>(name, ObjectKind::Mutex,
                               [&] { return std::make_shared<Mutex>(initialOwner); });
}

NamedObject<Event> CreateNamedEvent(std::string_view name, EventReset reset, bool initialState) {
    return createOrOpen<Event>(name, ObjectKind::Event,
                               [&] { return std::make_shared<Event>(reset, initialState); });
}

NamedObject<WaitableTimer> CreateNamedTimer(std::string_view name, TimerReset reset) {
    return createOrOpen<WaitableTimer>(name, ObjectKind::Timer,
                                       [&] { return std::make_shared<WaitableTimer>(reset); });
}

} // namespace quorvel::platform
