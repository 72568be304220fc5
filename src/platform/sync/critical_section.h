#pragma once

// A recursive lock without time-out for short sections of code (the generator's parameters, the
// error log). Unlike Mutex it cannot be waited on together with other objects. TryEnter and Leave
// never block, so the audio thread may use them.

#include <atomic>
#include <cstdint>
#include <thread>

namespace quorvel::platform {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    // Enters only when that needs no waiting; true when entered.
    bool TryEnter();
    // Leaves one level; a thread that has not entered changes nothing and gets false.
    bool Leave();

private:
    // 0 free, 1 held, 2 held with threads asleep in Enter.
    std::atomic<std::uint32_t> state_{0};
    std::atomic<std::thread::id> owner_{};
    unsigned count_ = 0; // changed by the owner only
};

// Holds a critical section for the lifetime of the guard.
class CriticalSectionGuard {
public:
    explicit CriticalSectionGuard(CriticalSection& section) : section_(section) {
        section_.Enter();
    }
    ~CriticalSectionGuard() { section_.Leave(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

private:
    CriticalSection& section_;
};

} // namespace quorvel::platform
