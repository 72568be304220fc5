#pragma once

// Whether an exception about to be thrown will be caught. The capture side asks this at the raise,
// while the faulting state is intact: an exception that no catch clause of the thread will take is
// handled at once as unhandled. The answer comes from the C++ ABI's two-phase unwinding: the search
// phase of each frame's personality routine tells whether the frame has a matching handler, without
// unwinding anything. A frame whose exception specification the exception breaks (a noexcept
// function) ends the program, so it counts as not handled.

#include <cstdint>
#include <cxxabi.h>
#include <new>
#include <typeinfo>
#include <utility>

namespace quorvel::crash {

// Result codes.
enum HandledResultCode : int {
    kHandledNormal = 0,
    // The search ends in a frame where the exception may not pass (an exception specification or
    // a noexcept function): std::terminate follows.
    kHandledBySpecification = 3,
};

// `thrown` is a primary exception object made by __cxa_allocate_exception and not yet thrown (what
// the throw hook receives), `type` its type; `exceptionAddress` is the throw site (part of the
// cache key). With `treatAsHandled` the answer is true whatever the search found.
bool WillExceptionBeHandled(void* thrown, std::type_info* type, std::uintptr_t exceptionAddress,
                            bool treatAsHandled, int& resultCode);

// The same for a value: it is put into a primary exception object of its own for the search.
template <class E>
bool WillBeHandled(E value, std::uintptr_t exceptionAddress = 0) {
    void* object = abi::__cxa_allocate_exception(sizeof(E));
    E* typed = new (object) E(std::move(value));
    int code = 0;
    const bool handled = WillExceptionBeHandled(object, const_cast<std::type_info*>(&typeid(E)),
                                                exceptionAddress, false, code);
    typed->~E();
    abi::__cxa_free_exception(object);
    return handled;
}

// The answers kept (at most 10; the oldest is dropped first).
inline constexpr int kHandledCacheSize = 10;
int HandledCacheEntries();
// True when an answer for an exception raised at `exceptionAddress` is kept.
bool HandledCacheHolds(std::uintptr_t exceptionAddress);
void ClearHandledCache();

} // namespace quorvel::crash
