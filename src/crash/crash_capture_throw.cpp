// Our __cxa_throw lives apart from every standard header: those declare the runtime's own entry
// with types of their own choosing, which would clash with this definition.

#include <cstdint>

#include <dlfcn.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ASAN 1
#endif

#ifdef QUORVEL_ASAN
// What the address sanitizer's own stand-in for __cxa_throw does, which ours replaces.
extern "C" void __asan_handle_no_return();
#endif

namespace std {
class type_info;
} // namespace std

namespace quorvel::crash {
void RecordThrow(void* object, std::type_info* type, std::uintptr_t address,
                 std::uintptr_t stackPointer);
void FindRuntimeThrow();
} // namespace quorvel::crash

namespace {

using Throw = void (*)(void*, std::type_info*, void (*)(void*));

// The runtime's own __cxa_throw, found on first use.
Throw runtimeThrow() {
    static const Throw original = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return original;
}

} // namespace

// Found when the capture is installed, not at the first throw, which may come while a fault's
// handling runs: the look-up waits for the dynamic loader's lock, which the faulted thread may
// hold.
void quorvel::crash::FindRuntimeThrow() {
    runtimeThrow();
}

// Every C++ throw of the program passes here before the runtime's own __cxa_throw (found behind
// us by the dynamic linker). With capture off it only forwards.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type,
                                         void (*destructor)(void*)) {
    const Throw original = runtimeThrow();
    quorvel::crash::RecordThrow(object, type,
                                reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)),
                                reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
#ifdef QUORVEL_ASAN
    __asan_handle_no_return();
#endif
    original(object, type, destructor);
    __builtin_unreachable();
}
