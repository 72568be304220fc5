/*
 * Converts samples between doubles and packed device bytes, singly or in strided runs. A table
 * gives each layout's width and byte order. The float layouts branch off first, as their bit count
 * of 0 would make the integer path shift by 32; the integer layouts share rounding and saturation
 * on the way out and sign extension on the way in.
 */
#include "platform/audio/device_samples.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace quorvel::platform {

namespace {

struct LayoutInfo {
    int bytes;
    int bits; // integer bits; 0 for floats
    bool bigEndian;
};

// Indexed by the enumerator's value, so the rows must keep the order of SampleLayout.
constexpr std::array<LayoutInfo, 8> kLayouts{{
    {2, 16, false},
    {3, 24, false},
    {4, 32, false},
    {4, 0, false},
    {8, 0, false},
    {2, 16, true},
    {3, 24, true},
    {4, 32, true},
}};

const LayoutInfo& info(SampleLayout layout) {
    return kLayouts[static_cast<std::size_t>(layout)];
}

std::int32_t toInteger(double x, int bits) noexcept {
    // A NaN would fail both range checks below and reach the cast, which is undefined for it.
    if (std::isnan(x)) return 0;
    const double scale = std::ldexp(1.0, bits - 1);
    const double v = std::nearbyint(x * scale);
    // Clamped while still a double, since casting an out-of-range value is undefined. At 16 bits
    // 1.0 scales to 32768 and becomes 32767, while -1.0 fits as -32768.
    if (v >= scale - 1.0) return static_cast<std::int32_t>(scale - 1.0);
    if (v <= -scale) return static_cast<std::int32_t>(-scale);
    return static_cast<std::int32_t>(v);
}

void putBytes(std::uint32_t bits, int bytes, bool bigEndian, std::uint8_t* out) noexcept {
    for (int i = 0; i < bytes; ++i) {
        // Takes the lowest byte first; for 24 bits the top byte, mere sign extension after the
        // clamp, is dropped.
        const auto b = static_cast<std::uint8_t>(bits >> (8 * i));
        out[bigEndian ? bytes - 1 - i : i] = b;
    }
}

std::uint32_t getBytes(const std::uint8_t* in, int bytes, bool bigEndian) noexcept {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(in[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

} // namespace

int SampleLayoutBytes(SampleLayout layout) {
    return info(layout).bytes;
}

void EncodeDeviceSample(double x, SampleLayout layout, std::uint8_t* out) noexcept {
    const LayoutInfo& l = info(layout);
    if (layout == SampleLayout::Float32LSB) {
        const float f = std::isnan(x) ? 0.0f : static_cast<float>(x);
        putBytes(std::bit_cast<std::uint32_t>(f), 4, false, out);
        return;
    }
    if (layout == SampleLayout::Float64LSB) {
        const double d = std::isnan(x) ? 0.0 : x;
        std::memcpy(out, &d, 8); // the machine is little-endian
        return;
    }
    putBytes(static_cast<std::uint32_t>(toInteger(x, l.bits)), l.bytes, l.bigEndian, out);
}

double DecodeDeviceSample(const std::uint8_t* in, SampleLayout layout) noexcept {
    const LayoutInfo& l = info(layout);
    if (layout == SampleLayout::Float32LSB) return std::bit_cast<float>(getBytes(in, 4, false));
    if (layout == SampleLayout::Float64LSB) {
        double d = 0.0;
        std::memcpy(&d, in, 8);
        return d;
    }
    // Sign-extend by placing the sample in the top bits of a 32-bit word.
    const std::uint32_t raw = getBytes(in, l.bytes, l.bigEndian) << (32 - l.bits);
    // The signed shift copies the sign bit down: 24-bit FF FF FF becomes 0xFFFFFF00, then -1, and
    // decodes to -2^-23.
    const auto v = static_cast<std::int32_t>(raw) >> (32 - l.bits);
    return std::ldexp(static_cast<double>(v), 1 - l.bits);
}

void EncodeDeviceSamples(const double* in, std::size_t stride, std::int32_t n, SampleLayout layout,
                         std::uint8_t* out) noexcept {
    const int bytes = info(layout).bytes;
    for (std::int32_t i = 0; i < n; ++i)
        EncodeDeviceSample(in[static_cast<std::size_t>(i) * stride], layout, out + i * bytes);
}

void DecodeDeviceSamples(const std::uint8_t* in, std::int32_t n, SampleLayout layout, double* out,
                         std::size_t stride) noexcept {
    const int bytes = info(layout).bytes;
    for (std::int32_t i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i) * stride] = DecodeDeviceSample(in + i * bytes, layout);
}

} // namespace quorvel::platform
