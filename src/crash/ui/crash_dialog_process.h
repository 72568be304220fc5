#pragma once
// The crash dialog shown for one error, in this process when the user interface's thread can
// show it, else in a process of its own (the program started again with the dialog argument).
#include <string>

#include "crash/dialog_process.h"
#include "crash/ui/crash_dialogs.h"

namespace quorvel::crash {

class TZidezoModuleOptions;

// The request for one error: the dialog kind, the options' flags and texts, the message and the
// report.
DialogRequest MakeDialogRequest(const TZidezoModuleOptions& options, int dialogKind,
                                const std::string& message, const std::string& report);

// The dialogs' settings for a request, with the texts of `options`.
CrashDialogSettings DialogSettingsOf(const DialogRequest& request,
                                     const TZidezoModuleOptions& options);

// The dialog in this process (on the user interface's thread only); `forAnotherProcess` when
// this process shows it for a program that faulted.
DialogAnswer ShowDialogHere(const DialogRequest& request, const TZidezoModuleOptions& options,
                            bool forAnotherProcess = false);

// True when the program was started to show one crash dialog.
bool IsCrashDialogProcess(int argc, char** argv);

// The whole life of such a process: shows the dialog of the request in the folder argv[2] and
// writes the answer there. Exit code 0 when the answer was written, 1 otherwise.
int RunCrashDialogProcess(int argc, char** argv);

} // namespace quorvel::crash
