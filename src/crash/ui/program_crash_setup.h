#pragma once
// The crash library in the program: active when the program file carries its data block, with the
// report steps, the dialogs (shown in this process for errors of the user interface's thread that
// its event loop caught, by a process of their own for faults), the screenshot, the screen's
// description and the freeze watchdog's main-window lookup.
#include <functional>
#include <string>

#include "platform/messages/window_messages.h"

namespace quorvel::crash {

// Activates the library from the data block of `programFile` (empty: this program). False when
// there is no block or it is not active; the program then runs without the library.
// `programVersion` ("1.40.0.0") is what the reports and the log's version checks name.
bool ActivateProgramCrashLibrary(std::function<platform::WindowHandle()> mainWindowLookup,
                                 const std::string& programFile = {},
                                 const std::string& programVersion = {});

// Tracks every thread start from here on, before the library is activated: the threads that Qt
// starts inside the application object's constructor (its X event queue, its D-Bus connection)
// then have their starter's stack in the reports too. Called first thing in main(); the library's
// activation takes the tracking over, and a program whose library stays inactive stops it.
void TrackThreadsFromStart();

// Deactivates at the program's end (whether or not it was active).
class ProgramCrashLibrary {
public:
    ProgramCrashLibrary(std::function<platform::WindowHandle()> mainWindowLookup,
                        const std::string& programVersion);
    ~ProgramCrashLibrary();
    ProgramCrashLibrary(const ProgramCrashLibrary&) = delete;
    ProgramCrashLibrary& operator=(const ProgramCrashLibrary&) = delete;
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace quorvel::crash
