#pragma once
// The display's pointer and keyboard, taken back from the program before a crash dialog shows.
// A menu holds both while it is open (its grabs): a fault inside its loop stops the thread that
// would let them go, and no key or click would reach the dialog (a window of another process) or
// any other program on the display until the program ended.

namespace quorvel::crash {

// Remembers this program's connection to the display and the user interface's thread. Called on
// that thread once the application object is there; without an X display only the thread is
// remembered.
void RememberDisplayConnection();

// Lets go of the program's grabs and ends its menu loop, from the thread that handles an error
// raised elsewhere than on the user interface's thread. That thread is asked to end the loop as
// when the user turns to another program; when it does not do so at once (a fault stopped it, or
// it is frozen), the grabs are let go on the program's connection to the display and its open
// menus are taken off the screen: they would stand above the dialog and every other program's
// windows, and take the clicks meant for them. A frozen thread closes its menus itself once it
// answers again; `interfaceStopped` says it will not run again.
void ReleaseProgramInput(bool interfaceStopped);

// The same on the user interface's thread itself (an error its event loop caught): the menu loop
// ends and the grabs go before the dialog is shown there.
void ReleaseProgramInputHere();

// True when `threadId` is the user interface's thread.
bool IsInterfaceThread(int threadId);

} // namespace quorvel::crash
