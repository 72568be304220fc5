#include "crash/handled_test.h"

#include <unwind.h>

#include <deque>
#include <mutex>
#include <vector>

extern "C" _Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class,
                                                    _Unwind_Exception*, _Unwind_Context*);

namespace quorvel::crash {
namespace {

// The exception header that the C++ ABI places before every thrown object, field by field as the
// ABI defines it; only the handler switch value that the search phase leaves there is read.
struct ExceptionHeader {
    std::type_info* exceptionType;
    void (*exceptionDestructor)(void*);
    void (*unexpectedHandler)();
    void (*terminateHandler)();
    ExceptionHeader* nextException;
    int handlerCount;
    int handlerSwitchValue;
    const unsigned char* actionRecord;
    const unsigned char* languageSpecificData;
    _Unwind_Ptr catchTemp;
    void* adjustedPtr;
    _Unwind_Exception unwindHeader;
};

constexpr _Unwind_Exception_Class kCxxExceptionClass = 0x474e5543432b2b00ULL; // "GNUCC++\0"

struct Walk {
    _Unwind_Exception* exception;
    ExceptionHeader* header;
    std::vector<std::uintptr_t> frames; // return addresses: the cache key's chain
    bool search;
    bool handled = false;
    int code = kHandledNormal;
};

_Unwind_Reason_Code frame(_Unwind_Context* context, void* data) {
    auto& walk = *static_cast<Walk*>(data);
    if (!walk.search) {
        if (walk.frames.size() < 64) walk.frames.push_back(_Unwind_GetIP(context));
        return _URC_NO_REASON;
    }
    if (!_Unwind_GetLanguageSpecificData(context)) return _URC_NO_REASON;
    const _Unwind_Reason_Code r =
        __gxx_personality_v0(1, _UA_SEARCH_PHASE, kCxxExceptionClass, walk.exception, context);
    if (r != _URC_HANDLER_FOUND) return _URC_NO_REASON;
    // A catch clause has a positive switch value; a broken exception specification a negative one,
    // and a call where nothing may throw (a noexcept function) 0: both end in std::terminate.
    walk.handled = walk.header->handlerSwitchValue > 0;
    if (!walk.handled) walk.code = kHandledBySpecification;
    return _URC_END_OF_STACK; // the innermost catching frame decides
}

struct CacheEntry {
    const std::type_info* type;
    std::uintptr_t address;
    std::vector<std::uintptr_t> frames;
    bool handled;
    int code;
};

std::mutex cacheLock;
std::deque<CacheEntry> cache;

} // namespace

bool WillExceptionBeHandled(void* thrown, std::type_info* type, std::uintptr_t exceptionAddress,
                            bool treatAsHandled, int& resultCode) {
    Walk walk{};
    walk.exception = reinterpret_cast<_Unwind_Exception*>(thrown) - 1;
    walk.header = reinterpret_cast<ExceptionHeader*>(reinterpret_cast<char*>(walk.exception) -
                                                     offsetof(ExceptionHeader, unwindHeader));
    walk.search = false;
    _Unwind_Backtrace(frame, &walk);

    bool found = false;
    {
        std::lock_guard lock(cacheLock);
        for (const CacheEntry& e : cache)
            if (e.type == type && e.address == exceptionAddress && e.frames == walk.frames) {
                walk.handled = e.handled;
                walk.code = e.code;
                found = true;
                break;
            }
    }
    if (!found) {
        // The header gets the type the personality routines match against; the throw that
        // follows sets it up again.
        abi::__cxa_init_primary_exception(thrown, type, nullptr);
        walk.exception->exception_class = kCxxExceptionClass;
        walk.search = true;
        _Unwind_Backtrace(frame, &walk);
        std::lock_guard lock(cacheLock);
        if (cache.size() >= kHandledCacheSize) cache.pop_front();
        cache.push_back({type, exceptionAddress, walk.frames, walk.handled, walk.code});
    }
    resultCode = walk.code;
    return treatAsHandled || walk.handled;
}

int HandledCacheEntries() {
    std::lock_guard lock(cacheLock);
    return static_cast<int>(cache.size());
}

bool HandledCacheHolds(std::uintptr_t exceptionAddress) {
    std::lock_guard lock(cacheLock);
    for (const CacheEntry& e : cache)
        if (e.address == exceptionAddress) return true;
    return false;
}

void ClearHandledCache() {
    std::lock_guard lock(cacheLock);
    cache.clear();
}

} // namespace quorvel::crash
