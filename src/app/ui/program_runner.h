#pragma once

// The program's run on Qt: the module start-up, the entry with its splash and question, the
// main window with the message loop, and the module shut-down.

#include "app/program_start.h"

class QApplication;

namespace quorvel {

// The entry's window steps on Qt. `app` must outlive the hooks.
ProgramStartHooks QtProgramStartHooks(QApplication& app);

// Runs the whole program; the exit code of the process.
int RunQuorvel(QApplication& app);

} // namespace quorvel
