/*
 * Turns doubles into the byte layouts of output devices. The format code selects a row of one
 * constant table; WriteOutputSamples looks it up once, then either scales, rounds and clips each
 * sample to an integer stored byte by byte, or copies the bytes of a float. The size and scale
 * queries read the same table, so they agree with what is written.
 */
#include "audio/sample_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quorvel {

namespace {

struct Layout {
    int bytes;
    double scale; // 0: float
    bool bigEndian;
};

// The format code is the row index, so the rows must keep the order of the codes.
constexpr std::array<Layout, 8> kLayouts = {{
    {2, 32767.0, false},
    {3, 8388607.0, false},
    {4, 2147483647.0, false},
    {4, 0.0, false},
    {8, 0.0, false},
    {2, 32767.0, true},
    {3, 8388607.0, true},
    {4, 2147483647.0, true},
}};

const Layout* layoutOf(std::int32_t format) {
    if (format < 0 || format >= static_cast<std::int32_t>(kLayouts.size())) return nullptr;
    return &kLayouts[static_cast<std::size_t>(format)];
}

void putInteger(std::uint8_t* out, std::int32_t v, int bytes, bool bigEndian) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < bytes; ++b) {
        // With 3 bytes the shifts run 16, 8, 0 for big-endian and 0, 8, 16 for little-endian.
        const int shift = 8 * (bigEndian ? bytes - 1 - b : b);
        out[b] = static_cast<std::uint8_t>(u >> shift);
    }
}

} // namespace

int OutputSampleBytes(std::int32_t format) {
    const Layout* l = layoutOf(format);
    return l ? l->bytes : 0;
}

double OutputSampleScale(std::int32_t format) {
    const Layout* l = layoutOf(format);
    return l ? l->scale : 0.0;
}

std::int32_t ScaleSample(double x, double scale) {
    // Clamping would let not-a-number through, and converting that to an integer is undefined.
    if (std::isnan(x)) return 0;
    // Clamping before the cast keeps the value inside int32 range: 1.5 at scale 32767 gives
    // 49150.5, rounds to 49150 and is clipped to 32767.
    return static_cast<std::int32_t>(std::clamp(std::nearbyint(x * scale), -scale, scale));
}

bool WriteOutputSamples(const double* in, std::int32_t n, std::uint8_t* out, std::int32_t format,
                        std::size_t stride) {
    const Layout* l = layoutOf(format);
    if (!l) return false;
    for (std::int32_t i = 0; i < n; ++i, out += stride) {
        const double x = in[i];
        if (l->scale > 0.0) {
            putInteger(out, ScaleSample(x, l->scale), l->bytes, l->bigEndian);
        } else if (!std::isfinite(x)) {
            std::memset(out, 0, static_cast<std::size_t>(l->bytes));
        } else if (l->bytes == 4) {
            const float value = static_cast<float>(x);
            std::memcpy(out, &value, sizeof value);
        } else {
            std::memcpy(out, &x, sizeof x);
        }
    }
    return true;
}

} // namespace quorvel
