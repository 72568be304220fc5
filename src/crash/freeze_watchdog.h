#pragma once

// The freeze watchdog: a thread that pings the main window every 350 ms. When the window has not
// answered for FreezeSeconds (counted in failed pings of 50 ms), the main thread's registers are
// read and an EFrozenApplication error with text 156 goes through the handling flow as if raised
// where the main thread stands. The main thread is stopped only for the moment its context is
// copied (a signal whose handler records it); the report is built while it runs on.

#include "platform/messages/window_messages.h"

#include <functional>

namespace quorvel::crash {

// How the watchdog finds the program's main window (the ui sets it); none: the watchdog waits.
using MainWindowLookup = std::function<platform::WindowHandle()>;
void SetMainWindowLookup(MainWindowLookup lookup);

// How the watchdog pings the window; by default WM_NULL with SendMessageTimeout and 50 ms. True
// when the window answered.
using WindowPing = std::function<bool(platform::WindowHandle)>;
void SetWindowPing(WindowPing ping);

// Starts the watchdog when the library is active, FreezeWatch is set and none runs yet.
void StartFreezeWatchdog();
// Asks the watchdog to end and waits for it.
void StopFreezeWatchdog();
bool FreezeWatchdogRunning();
// Freeze reports made since start (for tests and the report).
int FreezeReportCount();

} // namespace quorvel::crash
