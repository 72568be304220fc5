#pragma once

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

} // namespace quorvel::platform
