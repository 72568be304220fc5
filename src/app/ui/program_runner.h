#pragma once

// The program's run on Qt: the module start-up, the entry with its splash and question, the
// main window with the message loop, and the module shut-down.

#include "app/program_start.h"

#include <QStringList>

#include <memory>
#include <string>

class QApplication;
class QSocketNotifier;

namespace quorvel {

// The entry's window steps on Qt. `app` must outlive the hooks.
ProgramStartHooks QtProgramStartHooks(QApplication& app);

// The measurement file named on the command line: the first argument after the program's own
// that is not an option; empty when there is none.
std::string CommandLineFile(const QStringList& arguments);

// Watches for the system's end of the session (SIGTERM, SIGHUP, see app/session_end.h) on the UI
// thread: open dialogs give way and the main window closes as after Exit, without its question.
// Null when the signals cannot be taken.
std::unique_ptr<QSocketNotifier> WatchSessionEnd();

// Watches for the end of the display (the X server went away): the program then keeps what a
// session end keeps and ends with status 0, instead of the platform's exit. Installed once.
void WatchDisplayLoss();

// Runs the whole program; the exit code of the process.
int RunQuorvel(QApplication& app);

} // namespace quorvel
