#pragma once

// The program's one error log: "AudioError140.txt" in the data folder, one line per report.
// Every subsystem reports its failures here instead of showing them. Any thread may report.

#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr const char* kErrorLogFileName = "AudioError140.txt";

// Sets the folder of the log (the data folder). Until it is set, reports go to stderr.
void SetErrorLogFolder(const std::string& folder);
std::string ErrorLogFolder();
// The full path of the log file; empty while no folder is set.
std::string ErrorLogPath();

// Appends one line: the message, then ", " + time + " " + date. Never throws, and leaves the
// caller's errno alone. A line that cannot be written goes to stderr instead.
void ReportError(std::string_view message) noexcept;
// The same for a failure of an operating-system call: `systemError` is the errno value that call
// set; when it is not 0, ", " + the code as at least 4 upper-case hex digits + " " + its text
// follows the message. Only the failing call's own code belongs here: errno as it happens to
// stand holds whatever an earlier call, failed or not, left there.
void ReportError(std::string_view message, int systemError) noexcept;

// Number of lines of the log up to the last line that is not blank; -1 when the log is disabled or
// the file does not exist.
int CountErrorLogLines();

// Empties the log under its own lock, so that a line another thread appends meanwhile lands
// either before the clear (and goes) or after it (and stays whole). False when the log is
// disabled, has no folder or the file exists but could not be emptied; a missing file is left
// missing (true).
bool ClearErrorLog();

// Shows the user the errors that are new since the previous start. `offer` is called (outside the
// log's lock) with the previous count and the log path when the log has grown; the ui asks the
// question and shows the details window. Returns 1 when the log has grown, else 0.
using ErrorDetailsOffer = std::function<void(int previousCount, const std::string& logPath)>;
int OfferErrorDetails(int previousCount, const ErrorDetailsOffer& offer);

// Module life cycle: enabled from program start; after shut-down every report is dropped and the
// count is -1. StartErrorLog re-enables (used by tests and by a restart of the module).
void StartErrorLog();
void ShutdownErrorLog();

} // namespace quorvel
