#pragma once

// Calls that worker threads run on the UI thread while they wait ("synchronised calls").
// The UI thread serves them from its event loop (through the wake-up hook), from the headless
// message pump, and from every wait it makes on a worker thread, so a worker blocked in
// Synchronize never deadlocks a UI thread that waits for that worker.

#include "platform/sync/waitable_object.h"

#include <functional>

namespace quorvel::platform {

// Marks the calling thread as the UI thread. main() calls it first; tests may call it again.
void SetUiThread();
bool IsUiThread();

// How long a worker waits for the UI thread to take up its call.
inline constexpr TimeoutMs kSynchronizeTimeoutMs = 60000;

// Runs `call` on the UI thread and returns when it has run. On the UI thread itself (or while no
// UI thread is set) it runs at once. An exception thrown by `call` is caught and dropped: it never
// crosses into the other thread. When the UI thread has not taken the call up within `timeout`,
// the call is withdrawn unrun, the time-out is logged and the result is false; a call the UI
// thread has begun is always waited for (it may be a dialog the user is reading).
bool Synchronize(const std::function<void()>& call, TimeoutMs timeout = kSynchronizeTimeoutMs);

// UI thread: runs every pending synchronised call; true when at least one ran.
bool CheckSynchronize();

// Called from the requesting thread whenever a call is queued, so that the UI event loop can wake
// up and call CheckSynchronize. Empty by default (the pump and waits poll instead). Returns the
// hook it replaces.
std::function<void()> SetSynchronizeWakeup(std::function<void()> wake);

} // namespace quorvel::platform
