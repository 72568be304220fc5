#pragma once

// Notification events of the handling flow, the listeners that receive them, the exported entries
// and ExceptionManager, the entry through which hooks and hosts hand an error to the library.
//
// An event goes first to the copy of the library in the module where the error happened when that
// is another module with its own copy (through its exported entry), then to the listeners of this
// module from the newest to the oldest, then to the global handler variable. Every receiver sees
// the same in/out flag, so a listener that clears it stops what follows.

#include "crash/crash_handling.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::crash {

class TZidezoModuleOptions;
class TZidezoModuleOptionsEx;

enum class TZidezoVerErrorCode : std::uint8_t {
    eeNone,
    eeShowError,
    eeLogError,
    eeEmailMAPIError,
    eeEmailShellError,
    eeEmailSMTPError,
    eeWebHTTPError,
    eeWebHTTPSError,
    eeWebFTPError,
    eeWebTrakerError,
};

// The events and their handler types.
using ExceptionNotifyEvent = std::function<void(TZidezoExceptionRecord&, bool& handle)>;
using ExceptionActionNotifyEvent =
    std::function<void(TZidezoExceptionRecord&, int action, bool& execute)>;
using ExceptionErrorNotifyEvent =
    std::function<void(TZidezoExceptionRecord&, TZidezoVerErrorCode, bool& retry)>;
using PasswordRequestEvent = std::function<void(std::string& password)>;
using StringListRequestEvent =
    std::function<void(TZidezoExceptionRecord&, std::vector<std::string>&)>;
using CustomButtonClickEvent = std::function<void(TZidezoExceptionRecord&, bool& close)>;

// One listener: an optional handler per event.
struct TZidezoVerListener {
    ExceptionNotifyEvent OnExceptionNotify;
    ExceptionNotifyEvent OnHandledExceptionNotify;
    ExceptionActionNotifyEvent OnExceptionActionNotify;
    ExceptionErrorNotifyEvent OnExceptionErrorNotify;
    PasswordRequestEvent OnPasswordRequest;
    StringListRequestEvent OnCustomDataRequest;
    StringListRequestEvent OnAttachedFilesRequest;
    StringListRequestEvent OnCustomWebFieldsRequest;
    CustomButtonClickEvent OnCustomButtonClick;
};

// Registers a listener (the library's interface for a host); gives an id for removal.
int AddListener(TZidezoVerListener listener);
void RemoveListener(int id);
void ClearListeners();

// The global handler variables; empty unless a host sets them. Activation clears the exception,
// action and error handlers.
struct GlobalHandlers {
    ExceptionNotifyEvent ExceptionNotify;
    ExceptionNotifyEvent HandledExceptionNotify;
    ExceptionActionNotifyEvent ExceptionActionNotify;
    ExceptionErrorNotifyEvent ExceptionErrorNotify;
    PasswordRequestEvent PasswordRequest;
    StringListRequestEvent CustomDataRequest;
    StringListRequestEvent AttachedFilesRequest;
    StringListRequestEvent CustomWebFieldsRequest;
    CustomButtonClickEvent CustomButtonClick;
};
GlobalHandlers& GlobalEventHandlers();

// Forwarding to another module's copy of the library: given the module's load address and the
// export's name, gives the entry when that module carries a compatible copy. Null by default:
// this program has one module with the library.
using ForeignEntryLookup = std::function<void*(std::uintptr_t module, const char* exportName)>;
void SetForeignEntryLookup(ForeignEntryLookup lookup);

// Raising the events (the flow calls these). `module`: the module to forward to, 0 for the one
// holding the error address.
void RaiseExceptionNotify(TZidezoExceptionRecord& record, bool caught, bool& handle);
void RaiseActionNotify(TZidezoExceptionRecord& record, int action, bool& execute);
void RaiseErrorNotify(TZidezoExceptionRecord& record, TZidezoVerErrorCode code, bool& retry);
void RaisePasswordRequest(std::string& password, std::uintptr_t module);
void RaiseCustomDataRequest(TZidezoExceptionRecord& record, std::vector<std::string>& list);
void RaiseAttachedFilesRequest(TZidezoExceptionRecord& record, std::vector<std::string>& list);
void RaiseCustomWebFieldsRequest(TZidezoExceptionRecord& record, std::vector<std::string>& list);
void RaiseCustomButtonClick(TZidezoExceptionRecord& record, bool& close);

// The options of this module; throws std::logic_error with the activation text when the library
// is not active.
TZidezoModuleOptionsEx& CurrentZidezoVerOptions();
// The same, or null when the library is not active.
TZidezoModuleOptionsEx* CurrentOptionsOrNull();

void SetCatchingEnabled(bool enabled);
bool CatchingEnabled();
// True unless the thread is in the exclusion list.
bool IsThreadCaptured(pid_t thread);
void ExcludeThread(pid_t thread, bool excluded);

// The current exception (stored by the raise path): used when a host hands in a foreign object.
void StoreCurrentException(const CapturedError& error, std::uintptr_t address);
void ClearCurrentException();

// Hands an error to the library: under the handling lock; a foreign object (not managed by the
// runtime) is replaced by the stored current exception, or gives true at once without one.
bool ExceptionManager(const CapturedError& error, std::uintptr_t address, int displayMode,
                      std::uintptr_t module);
// Handles an error now, from the caller's position; true when it ran.
bool HandleErrorNow(const CapturedError& error, std::uintptr_t address);

// The library's last failure of its own output and sending channels.
struct LibraryFailure {
    TZidezoVerErrorCode code = TZidezoVerErrorCode::eeNone;
    std::string message;
};

} // namespace quorvel::crash
