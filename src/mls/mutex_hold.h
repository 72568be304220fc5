#pragma once

// Holds a mutex for a scope when it can be had within a time-out; a null mutex is never held.

#include "platform/sync/mutex.h"

namespace quorvel {

class TMutexHold {
public:
    TMutexHold(platform::Mutex* m, platform::TimeoutMs timeout)
        : mutex_(m), held_(m && platform::WaitForSingle(*m, timeout).Acquired()) {}
    ~TMutexHold() {
        if (held_) mutex_->Release();
    }
    TMutexHold(const TMutexHold&) = delete;
    TMutexHold& operator=(const TMutexHold&) = delete;
    bool held() const { return held_; }

private:
    platform::Mutex* mutex_;
    bool held_;
};

} // namespace quorvel
