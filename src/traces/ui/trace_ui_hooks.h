#pragma once

// Installs the trace layer's window steps (TraceUi): the information dialog, the program's
// file-open dialog, the save dialog, the project file picker and the recent-file lists. The main
// window installs them at start-up and removes them at shut-down.

#include "traces/trace_environment.h"

#include <functional>
#include <string>

namespace quorvel {

// `addRecentFile` enters a file into one of the main window's recent-file lists (empty: none).
void InstallTraceUiHooks(std::function<void(RecentFileList, const std::string&)> addRecentFile);
// Removes every step but ShowMessage.
void RemoveTraceUiHooks();

// The save dialog's filter in Qt's form: "a|*.X|b|*.Y" becomes "a (*.X);;b (*.Y)".
std::string QtFilterOf(const std::string& filter);

} // namespace quorvel
