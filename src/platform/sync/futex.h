#pragma once

// The sleeping primitive of the kernel objects: a thread sleeps on a 32-bit word until it changes
// or a deadline passes, and a wake needs no lock, so that the audio thread may wake a waiter
// without ever blocking. Internal to this folder.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvel::platform::detail {

// Sleeps while `word` holds `expected`, until woken or `deadline` (steady clock) passes; may
// return early (spurious wake-ups), so callers check their condition again.
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected,
               std::optional<std::chrono::steady_clock::time_point> deadline);

// Wakes up to `count` threads sleeping on `word`.
void FutexWake(std::atomic<std::uint32_t>& word, int count);

} // namespace quorvel::platform::detail
