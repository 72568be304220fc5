#pragma once

#include <csignal>

// The end of the session reaches the crash handling. When the desktop ends the program (a log-out,
// a shut-down, a plain `kill`) while an error is being handled, nobody is left to answer a dialog:
// the handling then asks nothing more. A dialog process on the screen is closed, the report goes
// into the log without the user's answer and is not sent, and the program ends as the error ends
// it. The program's own receiver of the session's end (a signal handler) notes it here.

namespace quorvel::crash {

// Notes the end of the session that `signal` asked for. Safe in a signal handler: it sets a flag
// and wakes the waits below.
void NoteSessionEnd(int signal = SIGTERM) noexcept;
// True once the end was noted.
bool SessionEnding() noexcept;
// The signal of the first end noted; 0 before.
int SessionEndingSignal() noexcept;
// A descriptor that becomes readable once the end is noted (for poll); -1 when none could be made.
int SessionEndWakeDescriptor() noexcept;
// Forgets the end (tests).
void ForgetSessionEnd() noexcept;

} // namespace quorvel::crash
