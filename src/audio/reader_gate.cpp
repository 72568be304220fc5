#include "audio/reader_gate.h"

#include <thread>

namespace quorvel {

bool ReaderGate::Close(std::chrono::milliseconds patience) noexcept {
    open_.store(false, std::memory_order_seq_cst);
    // A reader inside only copies memory, so the wait is short; it still has a limit, so that a
    // stuck reader cannot hold up the driver's end.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int spins = 0;
    while (readers_.load(std::memory_order_acquire) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (++spins < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace quorvel
