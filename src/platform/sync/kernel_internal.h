#pragma once

// Internals shared by the kernel objects of this folder; not for use outside it.

#include <mutex>
#include <vector>

namespace quorvel::platform {
class Mutex;
}

namespace quorvel::platform::detail {

// What the kernel objects know about a thread: the mutexes it owns, so that they can be marked
// abandoned when the thread ends. Its address identifies the thread while it lives.
struct ThreadRecord {
    ThreadRecord() { owned.reserve(16); } // taking a mutex on the audio thread does not allocate
    // Guards `owned`: only its own thread changes it, except when another thread destroys a mutex
    // this one owns; so it is never contended in a sound program.
    std::mutex ownedLock;
    std::vector<Mutex*> owned;
};

// The calling thread's record (created on first use, ended with the thread).
ThreadRecord* CurrentThread();

// Releases every mutex the calling thread still owns, marking each one abandoned, so that the
// next waiter takes it with an "abandoned" result. Runs at thread exit; Thread calls it itself
// right after Execute so that a finished thread never still holds a mutex.
void AbandonOwnedMutexes();

// Implemented with Mutex, which keeps the ownership lists.
void AbandonMutexesOf(ThreadRecord& thread);

} // namespace quorvel::platform::detail
