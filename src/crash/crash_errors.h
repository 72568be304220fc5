#pragma once

// The crash library's own error state: the last failure of its output and sending channels (for
// the dialogs and the report), and the report of a failure of the library itself.

#include "crash/crash_activation.h"
#include "crash/crash_events.h"
#include "crash/crash_options.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel::crash {

// Stores the failure and writes "[WARNING] - Code: <name> - Address: <8 hex> - Message: "<text>""
// to the debugger output.
void SetLibraryError(TZidezoVerErrorCode code, std::string message);
void ClearLibraryError();
// "[<channel>] <message of the current exception>", or "General '<channel>' error." for a thrown
// value that is not a std::exception. Call it inside a catch block.
void SetLibraryErrorFromException(TZidezoVerErrorCode code, std::string_view channel);
LibraryFailure LastLibraryError();
// The enumeration name ("eeShowError").
std::string_view ErrorCodeName(TZidezoVerErrorCode code);

// Shows a library failure in a message box while the send-progress dialog is open (the report
// side sets it); codes 5 to 9 only.
void SetSendProgressNotifier(std::function<void(const std::string& message)> notifier);

// Where the debugger output goes (stderr by default, only when a debugger is attached or inside
// the development environment); tests capture it.
using DebugOutput = std::function<void(const std::string& line)>;
void SetDebugOutput(DebugOutput output);
void OutputDebugText(const std::string& line);
bool DebuggerAttached();

// A failure of the library itself (a start-up step, a step of the flow). Call it inside a catch
// block; `section` names the step. Writes the ".log" report next to the program (or in the
// library's data folder) when inside the development environment or under a debugger. Gives the
// path of the report written, or "".
std::string InternalErrorReport(std::string_view section);
// The call stack of the calling thread, one line per entry.
std::string InternalCallStackText();
// Writes the report also without a debugger (a host's choice; tests use it).
void SetInternalReportsAlways(bool always);
bool ForceInternalReports();
// The folder the report is written to instead of the program's (tests give a temporary one);
// empty: the program's.
void SetInternalReportFolder(std::string folder);
// True while the internal-error report runs.
bool InsideInternalErrorReport();

// Called with the file of each internal-error report written: the program asks the user whether
// to mail it (none: nothing is asked).
void SetInternalReportOffer(std::function<void(const std::string& file)> offer);
// Where an internal-error report is mailed to, and the mail's subject (naming the library's
// version).
inline constexpr const char* kInternalBugAddress = "crash-report@localhost"; // a placeholder
std::string InternalBugSubject();
// Mails the file with the desktop's mail program (xdg-email, with the file attached). False (with
// the reason in `error`) when that program could not be started or reports a failure.
bool MailInternalErrorReport(const std::string& file, std::string* error = nullptr);

// Thrown to end a step silently (the counterpart of the runtime's silent abort): never reported.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

} // namespace quorvel::crash
