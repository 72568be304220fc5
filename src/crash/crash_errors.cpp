/*
 * Keeps the library's last failure and writes reports about errors inside the library itself. A
 * failure is stored, written as a debug line and, for the sending codes, passed to the progress
 * notifier. An internal report is made inside a catch block: it rethrows the current exception to
 * identify it, gathers the surroundings and the call stack, writes a text file and offers that
 * file to a callback, and a separate function can mail it. Callbacks and the last failure share
 * one lock, which is released before a callback runs.
 */
#include "crash/crash_errors.h"

#include "crash/address_resolution.h"
#include "crash/crash_services.h"
#include "crash/modules.h"
#include "crash/smtp_client.h"
#include "crash/stack_walk.h"
#include "crash/sys_services.h"
#include "platform/date_time.h"
#include "platform/paths.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <cerrno>

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

// Guards the last failure, the three callbacks and the report folder. It is not recursive, so no
// callback may be called while it is held.
std::mutex stateLock;
LibraryFailure lastFailure;
std::function<void(const std::string&)> sendProgressNotifier;
DebugOutput debugOutput;
// The two flags are atomic so that they can be read without stateLock.
std::atomic<bool> insideReport{false};
std::atomic<bool> reportsAlways{false};
std::function<void(const std::string&)> internalReportOffer;
std::string internalReportFolder;

// Indexed by the numeric value of the error code, so the order must follow the enumeration;
// SetLibraryError depends on the same numbers.
constexpr std::string_view kCodeNames[] = {
    "eeNone",           "eeShowError",       "eeLogError",
    "eeEmailMAPIError", "eeEmailShellError", "eeEmailSMTPError",
    "eeWebHTTPError",   "eeWebHTTPSError",   "eeWebFTPError",
    "eeWebTrakerError"};

// Pads to 8 digits but does not cut: 0x401000 gives "00401000", and a 64-bit address takes up to
// 16 digits, which the buffer holds.
std::string hex8(std::uintptr_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%08llX", static_cast<unsigned long long>(value));
    return buffer;
}

// Must be called while an exception is being handled, because a bare throw without one ends the
// program. The flag tells an exception with an empty message from one of a foreign type.
std::string currentExceptionMessage(bool& isException) {
    isException = false;
    try {
        throw;
    } catch (const std::exception& e) {
        isException = true;
        return e.what();
    } catch (...) {
        return {};
    }
}

} // namespace

std::string_view ErrorCodeName(TZidezoVerErrorCode code) {
    const auto i = static_cast<std::size_t>(code);
    // A code beyond the table is named like the first entry instead of reading past the end.
    return i < std::size(kCodeNames) ? kCodeNames[i] : "eeNone";
}

// Linux gives the process id of the tracer in this file, 0 when there is none. An unreadable file
// counts as no debugger.
bool DebuggerAttached() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return false;
    char line[256];
    int tracer = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "TracerPid: %d", &tracer) == 1) break;
    std::fclose(status);
    return tracer != 0;
}

void SetDebugOutput(DebugOutput output) {
    std::lock_guard guard(stateLock);
    debugOutput = std::move(output);
}

// The callback is copied under the lock and called after it, so it may itself call SetDebugOutput
// or report a failure without a deadlock. When set, it replaces the output to stderr.
void OutputDebugText(const std::string& line) {
    DebugOutput output;
    {
        std::lock_guard guard(stateLock);
        output = debugOutput;
    }
    if (output) return output(line);
    // Debugger output is only seen under a debugger; elsewhere it would clutter the terminal.
    if (DebuggerAttached()) std::fprintf(stderr, "%s\n", line.c_str());
}

void SetSendProgressNotifier(std::function<void(const std::string&)> notifier) {
    std::lock_guard guard(stateLock);
    sendProgressNotifier = std::move(notifier);
}

// Stores the failure before telling anyone, so a callback that asks for LastLibraryError normally
// finds this one.
void SetLibraryError(TZidezoVerErrorCode code, std::string message) {
    std::function<void(const std::string&)> notifier;
    {
        std::lock_guard guard(stateLock);
        lastFailure = {code, message};
        notifier = sendProgressNotifier;
    }
    OutputDebugText("[WARNING] - Code: " + std::string(ErrorCodeName(code)) + " - Address: " +
                    hex8(LastExceptionAddress()) + " - Message: \"" + message + "\"");
    const auto n = static_cast<int>(code);
    // By the name table, 5 to 9 run from eeEmailSMTPError to eeWebTrakerError. Other codes are
    // stored and logged but do not reach the notifier.
    if (notifier && n >= 5 && n <= 9) notifier(message);
}

void ClearLibraryError() {
    std::lock_guard guard(stateLock);
    lastFailure = {};
}

// For use in a catch block. With the channel "SMTP" and the message "timeout" the text is "[SMTP]
// timeout"; an exception not derived from std::exception gives "General 'SMTP' error."
void SetLibraryErrorFromException(TZidezoVerErrorCode code, std::string_view channel) {
    bool isException = false;
    const std::string message = currentExceptionMessage(isException);
    if (isException)
        SetLibraryError(code, "[" + std::string(channel) + "] " + message);
    else
        SetLibraryError(code, "General '" + std::string(channel) + "' error.");
}

LibraryFailure LastLibraryError() {
    std::lock_guard guard(stateLock);
    return lastFailure;
}

void SetInternalReportsAlways(bool always) {
    reportsAlways = always;
}
bool ForceInternalReports() {
    return reportsAlways.load();
}

void SetInternalReportFolder(std::string folder) {
    std::lock_guard guard(stateLock);
    internalReportFolder = std::move(folder);
}

bool InsideInternalErrorReport() {
    return insideReport.load();
}

namespace {

// One entry: index, address, the module's load address and file, and, where the line is known,
// unit, class, procedure, line and the line's distance from the procedure's first line.
std::string callStackLine(int index, std::uintptr_t address, std::uintptr_t moduleBase,
                          const std::string& moduleName, const LocationRecord* where) {
    char head[128];
    // The mask keeps the index at two hexadecimal digits, so entry 256 shows as 00 again.
    std::snprintf(head, sizeof head, "%02X $%08llX - [%08llX] ", index & 0xFF,
                  static_cast<unsigned long long>(address),
                  static_cast<unsigned long long>(moduleBase));
    std::string line = head + moduleName;
    if (where && where->kind == kLocationLine)
        line += " - " + where->unitName + " - " + where->className + " - " + where->procedureName +
                " - " + std::to_string(where->line) + "[" + std::to_string(where->lineOffset) + "]";
    return line;
}

// The walk without resolving: the return addresses and their modules only.
std::vector<std::string> unresolvedCallStack() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    std::vector<std::string> lines;
    // Frame 0 is this function itself. Skipping it and passing i - 1 makes the numbering start at
    // 00. At most 63 entries result.
    for (int i = 1; i < count; ++i) { // from the caller on
        // Asked without the dynamic loader's locks, which a faulted thread may hold.
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        std::uintptr_t start = 0;
        std::string file;
        LoaderFreeModuleAt(address, start, file);
        lines.push_back(callStackLine(i - 1, address, start, file, nullptr));
    }
    return lines;
}

} // namespace

std::string InternalCallStackText() {
    std::vector<std::string> lines;
    try {
        const TZidezoStackList stack = CurrentCallStack(kAllLocationKinds, 0);
        int index = 0;
        for (const LocationRecord& entry : stack)
            lines.push_back(
                callStackLine(index++, entry.address, entry.module ? entry.module->loadAddress : 0,
                              entry.module ? entry.module->name : std::string(), &entry));
    } catch (...) {
        // Drops a half-made list, so that the plain walk below replaces it as a whole.
        lines.clear();
    }
    if (lines.empty()) lines = unresolvedCallStack();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Aligns the later entries with the first, which follows the 12 characters of "Call Stack:
        // " in the report.
        if (i) out += std::string(12, ' ');
        out += lines[i] + "\r\n";
    }
    return out;
}

// Call it inside a catch block. Returns the path of the written file, or an empty string when the
// error is not to be reported or the file cannot be written.
std::string InternalErrorReport(std::string_view section) {
    // Clears the flag on each way out, early returns included. It stays set while the offer
    // callback runs.
    struct Flag {
        Flag() { insideReport = true; }
        ~Flag() { insideReport = false; }
    } flag;
    std::string message = "General internal error.";
    std::string className = "Exception";
    // Handlers are tried in order, so the two exceptions that are never reported come before the
    // general one. An exception of any other type keeps the default message and class name.
    try {
        throw;
    } catch (const SilentAbort&) {
        return {}; // a silent abort is never reported
    } catch (const EZidezoSocketError&) {
        return {}; // a failing connection is the network's, not the library's
    } catch (const std::exception& e) {
        message = e.what();
        className = typeid(e).name();
    } catch (...) {
    }
    // Elsewhere no report is made: it takes the IDE, a debugger or SetInternalReportsAlways.
    if (!Library().InsideIDE && !DebuggerAttached() && !ForceInternalReports()) return {};
    const std::uintptr_t address = LastExceptionAddress();
    OutputDebugText("[ERROR] - Section: " + std::string(section) + " - Address: " + hex8(address) +
                    " - Message: \"" + message + "\"");
    std::string dump;
    // The address can be 0 or no longer mapped, so the 32 bytes are read only after a check;
    // otherwise the dump stays empty.
    if (address && IsReadableMemory(reinterpret_cast<const void*>(address), 32)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
        for (int i = 0; i < 32; ++i) {
            char item[8];
            std::snprintf(item, sizeof item, "$%02X ", bytes[i]);
            dump += item;
        }
    }
    const std::string lines[] = {
        "Version   : " + std::to_string(kOptionsStreamVersion),
        "Date      : " + RFC822DateText(platform::Now(), LocalUTCOffsetHours()),
        "OS        : " + SystemVersionName(),
        "RAD       : C++20",
        "Dump      : " + dump,
        "Section   : " + std::string(section),
        "LastExcept: " + LastExceptionClass(),
        "Address   : " + hex8(address),
        "Exception : " + className,
        "Message   : " + message,
        "Call Stack: " + InternalCallStackText(),
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    std::string path = platform::ChangeFileExt(GetAppFileName(), ".log");
    {
        // Just the folder is replaced; the file name still comes from the program.
        std::lock_guard guard(stateLock);
        if (!internalReportFolder.empty())
            path = WithTrailingDelimiter(internalReportFolder) + platform::ExtractFileName(path);
    }
    if (!MakeWritableFilePath(path, true, false)) return {};
    {
        // Truncation means that a new report replaces the previous one at this path.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        // Closed before the test, so that an error in writing out the buffered text is noticed
        // too.
        file.close();
        if (!file) return {};
    }
    std::function<void(const std::string&)> offer;
    {
        std::lock_guard guard(stateLock);
        offer = internalReportOffer;
    }
    if (offer) {
        try {
            offer(path);
        } catch (...) {
            // the question is a courtesy: its failure leaves the file as it is
        }
    }
    return path;
}

void SetInternalReportOffer(std::function<void(const std::string& file)> offer) {
    std::lock_guard guard(stateLock);
    internalReportOffer = std::move(offer);
}

std::string InternalBugSubject() {
    char version[32];
    // Splits the number into three parts: 3007 would give 3, 30 % 10 = 0 and 07, so "3.0.07".
    std::snprintf(version, sizeof version, "%d.%d.%02d", kOptionsStreamVersion / 1000,
                  kOptionsStreamVersion / 100 % 10, kOptionsStreamVersion % 100);
    return std::string("Internal error of the crash library ") + version;
}

bool MailInternalErrorReport(const std::string& file, std::string* error) {
    // Everything the child needs is made before the fork, which is the bare one: the library's
    // fork takes locks that a thread stopped by its fault may hold.
    std::string program = "xdg-email";
    std::string subjectFlag = "--subject";
    std::string subject = InternalBugSubject();
    std::string attachFlag = "--attach";
    std::string attachment = file;
    std::string address = kInternalBugAddress;
    // These pointers lead into the strings above, which must stay alive and unchanged until the
    // child has called execvp.
    char* const argv[] = {program.data(),    subjectFlag.data(), subject.data(), attachFlag.data(),
                          attachment.data(), address.data(),     nullptr};
    const pid_t child = _Fork();
    if (child < 0) {
        if (error) *error = "cannot start xdg-email";
        return false;
    }
    if (child == 0) {
        execvp(argv[0], argv);
        // Reached only when execvp fails. _exit skips the exit handlers and the stdio buffers
        // copied from the parent, which would otherwise be written twice; 127 is the shell's code
        // for a command not found.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (error)
        *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                     ? "xdg-email is not installed"
                     : "xdg-email failed (" + std::to_string(WEXITSTATUS(status)) + ")";
    return false;
}

} // namespace quorvel::crash
