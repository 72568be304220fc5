#pragma once

// Delivers window messages, sent messages and synchronised calls through the Qt event loop.

namespace quorvel::platform {

// main() calls it on the UI thread right after creating the QApplication. It marks the calling
// thread as the UI thread; from then on whatever is queued for the UI thread, from any thread,
// wakes the Qt event loop with a queued call that drains the queue there, in every event loop of
// the thread (modal dialogs included). It is removed with the application object. False when no
// application object exists or the caller is not its thread.
bool InstallQtMessageBridge();

// Stops waking the event loop (messages then wait for a pump). Safe to call when not installed.
void RemoveQtMessageBridge();

} // namespace quorvel::platform
