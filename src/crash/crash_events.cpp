/*
 * Carries the events of the handling flow to their receivers and passes errors on to
 * HandleCapturedException. A raise first calls the entry of another module's copy, then runs a
 * snapshot of this module's handlers that was taken under the lock, so no handler runs while
 * listenersLock is held. The stored current exception is kept per thread: StoreCurrentException
 * has to run on the same thread before ExceptionManager can use it in place of a foreign object.
 * Thread exclusions have a lock of their own and are checked in ExceptionManager, not in
 * HandleErrorNow.
 */
#include "crash/crash_events.h"

#include "crash/crash_activation.h"
#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/crash_threads.h"
#include "crash/modules.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <dlfcn.h>

namespace quorvel::crash {

namespace {

// Not recursive: a thread that already holds it must not call AddListener, RemoveListener or a
// raise function.
std::mutex listenersLock;
std::vector<std::pair<int, TZidezoVerListener>> listeners; // oldest first
int nextListenerId = 1;
GlobalHandlers globalHandlers;
ForeignEntryLookup foreignLookup;

std::mutex exclusionLock;
std::vector<pid_t> excludedThreads;

std::mutex currentLock;
// While this is false, currentError and currentAddress may still hold an older error and must not
// be used.
thread_local bool haveCurrent = false;
thread_local CapturedError currentError;
thread_local std::uintptr_t currentAddress = 0;

// The other module's copy of the entry, when the error's module is not this one and carries one.
template <class Entry>
Entry* foreignEntry(std::uintptr_t module, const TZidezoExceptionRecord* record, const char* name) {
    // Asked without the dynamic loader's locks, which the faulted thread may hold.
    if (!module && record) module = LoaderFreeModuleStart(record->ErrorAddress);
    // An address that lies in no known module gives 0 and ends here too. This module is left out
    // because its own handlers are called directly by the raise functions.
    if (!module || module == ThisModuleHandle()) return nullptr;
    ForeignEntryLookup lookup;
    {
        // The lookup is copied and then called with the lock released, so it may itself register
        // listeners or replace the lookup.
        std::lock_guard guard(listenersLock);
        lookup = foreignLookup;
    }
    return lookup ? reinterpret_cast<Entry*>(lookup(module, name)) : nullptr;
}

// The handlers of one event: the listeners from the newest to the oldest, then the global one.
template <class Handler>
std::vector<Handler> handlersOf(Handler TZidezoVerListener::*member,
                                Handler GlobalHandlers::*global) {
    // Handlers are copied so that one of them can add or remove listeners while the event runs. A
    // listener removed during a raise is still called if it was in the copy, and one added
    // meanwhile waits for the next event.
    std::vector<Handler> out;
    std::lock_guard guard(listenersLock);
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        if (it->second.*member) out.push_back(it->second.*member);
    if (globalHandlers.*global) out.push_back(globalHandlers.*global);
    return out;
}

// The exported entries of another module's copy take the record and the in/out flag.
using FlagEntry = void(TZidezoExceptionRecord*, bool*);
using ActionEntry = void(TZidezoExceptionRecord*, int, bool*);
using ErrorEntry = void(TZidezoExceptionRecord*, TZidezoVerErrorCode, bool*);
using ListEntry = void(TZidezoExceptionRecord*, std::vector<std::string>*);
using PasswordEntry = void(std::string*);

void raiseList(TZidezoExceptionRecord& record, std::vector<std::string>& list, const char* name,
               StringListRequestEvent TZidezoVerListener::*member,
               StringListRequestEvent GlobalHandlers::*global) {
    // Module 0 lets foreignEntry find the module from the record's error address.
    if (auto* entry = foreignEntry<ListEntry>(0, &record, name)) entry(&record, &list);
    for (const auto& handler : handlersOf(member, global))
        handler(record, list);
}

} // namespace

int AddListener(TZidezoVerListener listener) {
    std::lock_guard guard(listenersLock);
    listeners.emplace_back(nextListenerId, std::move(listener));
    // Ids count up from 1 and are not given out again, even after ClearListeners, so a stale id
    // cannot remove a later listener.
    return nextListenerId++;
}

void RemoveListener(int id) {
    std::lock_guard guard(listenersLock);
    // An unknown or already removed id changes nothing.
    std::erase_if(listeners, [id](const auto& item) { return item.first == id; });
}

void ClearListeners() {
    std::lock_guard guard(listenersLock);
    listeners.clear();
}

GlobalHandlers& GlobalEventHandlers() {
    return globalHandlers;
}

void SetForeignEntryLookup(ForeignEntryLookup lookup) {
    std::lock_guard guard(listenersLock);
    // An empty function turns forwarding off.
    foreignLookup = std::move(lookup);
}

void RaiseExceptionNotify(TZidezoExceptionRecord& record, bool caught, bool& handle) {
    const char* name =
        caught ? "ZidezoVer_HandledExceptionNotifyEvent" : "ZidezoVer_ExceptionNotifyEvent";
    if (auto* entry = foreignEntry<FlagEntry>(0, &record, name)) entry(&record, &handle);
    const auto member = caught ? &TZidezoVerListener::OnHandledExceptionNotify
                               : &TZidezoVerListener::OnExceptionNotify;
    const auto global =
        caught ? &GlobalHandlers::HandledExceptionNotify : &GlobalHandlers::ExceptionNotify;
    // The loop does not look at the flag: if the newest listener sets it to false and an older one
    // sets it back to true, the flow sees true. A handler that throws ends the loop, so the ones
    // after it are not called.
    for (const auto& handler : handlersOf(member, global))
        handler(record, handle);
}

// The flow raises action 0 before the dialog, where clearing `execute` skips it, and action 1
// afterwards with the same flag, which is also false when showing the dialog failed.
void RaiseActionNotify(TZidezoExceptionRecord& record, int action, bool& execute) {
    if (auto* entry = foreignEntry<ActionEntry>(0, &record, "ZidezoVer_ExceptionActionNotifyEvent"))
        entry(&record, action, &execute);
    for (const auto& handler : handlersOf(&TZidezoVerListener::OnExceptionActionNotify,
                                          &GlobalHandlers::ExceptionActionNotify))
        handler(record, action, execute);
}

void RaiseErrorNotify(TZidezoExceptionRecord& record, TZidezoVerErrorCode code, bool& retry) {
    if (auto* entry = foreignEntry<ErrorEntry>(0, &record, "ZidezoVer_ExceptionErrorNotifyEvent"))
        entry(&record, code, &retry);
    for (const auto& handler : handlersOf(&TZidezoVerListener::OnExceptionErrorNotify,
                                          &GlobalHandlers::ExceptionErrorNotify))
        handler(record, code, retry);
}

void RaisePasswordRequest(std::string& password, std::uintptr_t module) {
    // Forwarded only to a module the caller names.
    if (module) {
        // There is no record here, so foreignEntry could not work out a module from an error
        // address.
        if (auto* entry =
                foreignEntry<PasswordEntry>(module, nullptr, "ZidezoVer_PasswordRequestEventEx"))
            entry(&password);
    }
    for (const auto& handler :
         handlersOf(&TZidezoVerListener::OnPasswordRequest, &GlobalHandlers::PasswordRequest))
        handler(password);
    // Cut only after the last handler has run, so handlers see the full text: 300 characters
    // become 255.
    if (password.size() > 255) password.resize(255);
}

void RaiseCustomDataRequest(TZidezoExceptionRecord& record, std::vector<std::string>& list) {
    // Custom data starts empty. The attached files and web fields requests keep the caller's
    // entries, which handlers can extend or remove.
    list.clear();
    raiseList(record, list, "ZidezoVer_CustomDataRequestEventEx",
              &TZidezoVerListener::OnCustomDataRequest, &GlobalHandlers::CustomDataRequest);
}

void RaiseAttachedFilesRequest(TZidezoExceptionRecord& record, std::vector<std::string>& list) {
    raiseList(record, list, "ZidezoVer_AttachedFilesRequestEvent",
              &TZidezoVerListener::OnAttachedFilesRequest, &GlobalHandlers::AttachedFilesRequest);
}

void RaiseCustomWebFieldsRequest(TZidezoExceptionRecord& record, std::vector<std::string>& list) {
    raiseList(record, list, "ZidezoVer_CustomWebFieldsRequestEvent",
              &TZidezoVerListener::OnCustomWebFieldsRequest,
              &GlobalHandlers::CustomWebFieldsRequest);
}

void RaiseCustomButtonClick(TZidezoExceptionRecord& record, bool& close) {
    if (auto* entry = foreignEntry<FlagEntry>(0, &record, "ZidezoVer_CustomButtonClickEvent"))
        entry(&record, &close);
    for (const auto& handler :
         handlersOf(&TZidezoVerListener::OnCustomButtonClick, &GlobalHandlers::CustomButtonClick))
        handler(record, close);
}

TZidezoModuleOptionsEx* CurrentOptionsOrNull() {
    return ModuleOptions();
}

TZidezoModuleOptionsEx& CurrentZidezoVerOptions() {
    if (TZidezoModuleOptionsEx* options = ModuleOptions()) return *options;
    throw std::logic_error("\r\nCannot use 'CurrentZidezoVerOptions' function in module \"" +
                           GetAppFileName() +
                           "\" without activate ZidezoVer.\r\nTo activate ZidezoVer use the new "
                           "IDE \"Project/ZidezoVer Options...\" menu.");
}

void SetCatchingEnabled(bool enabled) {
    Library().CatchingEnabled = enabled;
}
bool CatchingEnabled() {
    return Library().CatchingEnabled;
}

bool IsThreadCaptured(pid_t thread) {
    std::lock_guard guard(exclusionLock);
    return std::find(excludedThreads.begin(), excludedThreads.end(), thread) ==
           excludedThreads.end();
}

void ExcludeThread(pid_t thread, bool excluded) {
    std::lock_guard guard(exclusionLock);
    // Erasing first keeps at most one entry per thread, so a thread excluded twice is captured
    // again after a single call with false.
    std::erase(excludedThreads, thread);
    if (excluded) excludedThreads.push_back(thread);
}

void StoreCurrentException(const CapturedError& error, std::uintptr_t address) {
    // A copy, so the caller's object may go away before ExceptionManager uses it.
    currentError = error;
    currentAddress = address;
    haveCurrent = true;
}

void ClearCurrentException() {
    haveCurrent = false;
}

// True means the error is passed on to whoever comes next; false means the library dealt with it.
bool ExceptionManager(const CapturedError& error, std::uintptr_t address, int displayMode,
                      std::uintptr_t module) {
    if (!CatchingEnabled() || !IsThreadCaptured(gettid())) return true;
    const CapturedError* object = &error;
    if (!error.managedByRuntime) {
        if (!haveCurrent) return true; // a foreign object and nothing stored: passed on
        object = &currentError;
        // The address is replaced together with the object, since the caller's belongs to the
        // foreign one.
        address = currentAddress;
    }
    ThreadExceptionState& state = CurrentThreadState();
    // A position saved earlier is kept. HandleCapturedException falls back on it when neither the
    // call nor the raise path gives a stack pointer, and zeroes it after the flow.
    if (!state.savedStackPointer)
        state.savedStackPointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    CapturedCall call;
    call.error = object;
    call.address = address;
    call.displayMode = displayMode;
    (void)module;
    return HandleCapturedException(call);
}

bool HandleErrorNow(const CapturedError& error, std::uintptr_t address) {
    if (!Library().LibraryActive) return false;
    ThreadExceptionState& state = CurrentThreadState();
    // Without a saved position, a context or record still in the state would belong to another
    // error, and the flow would put it in this report; both are dropped.
    if (!state.savedStackPointer) {
        state.savedStackPointer = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        state.context = {};
        state.haveRecord = false;
    }
    CapturedCall call;
    // Borrowed, not copied: the flow is over before this call returns, and a background send takes
    // its own copy.
    call.error = &error;
    call.address = address;
    HandleCapturedException(call);
    // The answer of HandleCapturedException is dropped, so true does not tell whether a report was
    // made.
    return true;
}

} // namespace quorvel::crash
