#include "audio/output_signal.h"

#include <atomic>

namespace quorvel {

namespace {
std::atomic<std::int32_t> gTablePos{0};
} // namespace

std::int32_t OutputTablePos() {
    return gTablePos.load(std::memory_order_relaxed);
}

void SetOutputTablePos(std::int32_t pos) {
    gTablePos.store(pos, std::memory_order_relaxed);
}

} // namespace quorvel
