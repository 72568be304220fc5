/*
 * Polls the count every millisecond against a steady-clock deadline, so a leaving callback never
 * has to wake a waiter.
 */
#include "platform/audio/callback_gate.h"

#include "platform/log.h"

#include <chrono>
#include <string>
#include <thread>

namespace quorvel::platform {

bool CallbackGate::WaitUntilEmpty(std::uint32_t limitMs, std::string_view what) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (Inside() > 0) {
        // Checked only after the count, so a limit of 0 still succeeds when nothing is inside.
        if (std::chrono::steady_clock::now() >= deadline) {
            LogLine("TO " + std::string(what) + ": the audio callback has not returned after " +
                    std::to_string(limitMs) + " ms; going on without it");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace quorvel::platform
