#pragma once

// What a played sample becomes at the virtual card's reference input when a driver plays it at
// one resolution and records it at another: the driver writes x·(2^(b-1) - 1) rounded, the device
// takes the integer at 2^(b-1) and records the reference at the input's resolution the same way;
// the driver reads it at 2^(b-1) - 1 (24-bit samples in the top three bytes of 32).

#include <algorithm>
#include <cmath>

namespace quorvel::test {

inline double throughTheCard(double x, int outBits, int inBits) {
    const double outScale = std::ldexp(1.0, outBits - 1);
    const double inScale = std::ldexp(1.0, inBits - 1);
    double v = std::clamp(std::nearbyint(x * (outScale - 1)), -(outScale - 1), outScale - 1);
    if (std::isnan(x)) v = 0;
    const double device = v / outScale;
    const double u = std::clamp(std::nearbyint(device * inScale), -inScale, inScale - 1);
    return inBits == 24 ? u * 256 / 2147483647.0 : u / (inScale - 1);
}

} // namespace quorvel::test
