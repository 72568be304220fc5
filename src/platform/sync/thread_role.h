#pragma once

#include <cstdint>

// Which threads are workers: every Thread while it runs Execute, and the driver and helper
// threads that mark themselves with WorkerThreadMark. A worker takes what it needs of the
// program's settings when it starts and never reads or writes the settings store itself, which
// the UI thread changes without a lock; the store's accessor checks this in builds with
// assertions.

namespace quorvel::platform {

// True on a thread marked as a worker.
bool OnWorkerThread() noexcept;

// Marks the current thread as a worker while it lives (nested marks keep the mark).
class WorkerThreadMark {
public:
    WorkerThreadMark() noexcept;
    ~WorkerThreadMark();
    WorkerThreadMark(const WorkerThreadMark&) = delete;
    WorkerThreadMark& operator=(const WorkerThreadMark&) = delete;

private:
    bool was_;
};

// Which threads are real-time ones: an audio device's callback, while it fills or reads a
// buffer. Such a thread never sleeps in a wait (only a wait with time-out 0 is fit for it); a
// wait that could sleep there is counted, so that tests find one.
bool OnRealTimeThread() noexcept;

// The waits with a time-out other than 0 made on real-time threads since the program started.
std::uint64_t RealTimeWaitFaults() noexcept;

// Marks the current thread as real-time while it lives (nested marks keep the mark).
class RealTimeThreadMark {
public:
    RealTimeThreadMark() noexcept;
    ~RealTimeThreadMark();
    RealTimeThreadMark(const RealTimeThreadMark&) = delete;
    RealTimeThreadMark& operator=(const RealTimeThreadMark&) = delete;

private:
    bool was_;
};

} // namespace quorvel::platform
