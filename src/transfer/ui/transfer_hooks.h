#pragma once

// What the transfer-function display asks of the rest of the program that it cannot reach
// itself (the measurement windows sit in tiers above it). The application fills these at start;
// an empty one means "not available" and the display goes without it.

#include <cstdint>
#include <functional>

namespace quorvel {

struct TransferHooks {
    // The pink MLS signal's own correction is switched on.
    std::function<bool()> pinkCorrectionOn;
    // Bits per input sample of the running audio driver (0: none runs).
    std::function<std::int32_t()> inputResolution;
};

TransferHooks& TransferDisplayHooks();

} // namespace quorvel
