#pragma once

// The sample layouts the device-API layers hand to their drivers, between the doubles of the
// sound devices (full scale 1.0) and the bytes of the drivers' buffers. Integers are scaled by a
// power of two (2^15, 2^23, 2^31), so that a sample a driver wrote comes back from a device loop
// as the very same integer; doubles beyond full scale saturate at the largest integer of that
// sign. Floats are stored as they are; a value that is no number becomes silence.

#include <cstddef>
#include <cstdint>

namespace quorvel::platform {

enum class SampleLayout : std::int32_t {
    Int16LSB,
    Int24LSB,
    Int32LSB,
    Float32LSB,
    Float64LSB,
    Int16MSB,
    Int24MSB,
    Int32MSB,
};

// Bytes of one sample.
int SampleLayoutBytes(SampleLayout layout);

// One sample of `layout` at `out` from a device double.
void EncodeDeviceSample(double x, SampleLayout layout, std::uint8_t* out) noexcept;
// The device double of the sample at `in`.
double DecodeDeviceSample(const std::uint8_t* in, SampleLayout layout) noexcept;

// n samples, `stride` doubles apart in `in` (an interleaved channel), packed into `out`.
void EncodeDeviceSamples(const double* in, std::size_t stride, std::int32_t n, SampleLayout layout,
                         std::uint8_t* out) noexcept;
// n packed samples into every `stride`-th double of `out`.
void DecodeDeviceSamples(const std::uint8_t* in, std::int32_t n, SampleLayout layout, double* out,
                         std::size_t stride) noexcept;

} // namespace quorvel::platform
