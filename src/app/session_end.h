#pragma once

// The end of the session the system asks for: SIGTERM (a shut-down, a desktop logging out, a
// plain `kill`) and SIGHUP (the terminal or the session went away). The program then ends as Exit
// ends it, without Exit's question: the settings, the quick traces and the toolbar layouts are
// written as usual. The signal handler only notes the request and wakes the UI thread through a
// pipe; everything else runs there.

namespace quorvel {

// Takes SIGTERM and SIGHUP from now on. True when ready (also when it already was).
bool InstallSessionEndReceiver();
// Gives the two signals their previous actions back; a request already noted stays noted.
void RemoveSessionEndReceiver();
// The descriptor that becomes readable when a request arrived; -1 when not installed.
int SessionEndDescriptor();
// Empties the pipe; the signal of the first request, 0 when none has come.
int TakeSessionEndRequests();
// The signal of the first request (SIGTERM or SIGHUP), 0 while the session goes on.
int SessionEndSignal();
// Forgets a request (tests).
void ResetSessionEndRequest();

// The display went away under the program (the X server ended): the session is over, and
// nothing may wait for the display any more. Noted on the UI thread, which then ends the program.
void NoteDisplayLost();
bool DisplayLost();

} // namespace quorvel
