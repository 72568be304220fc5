#pragma once

// The layouts in which the drivers hand samples to devices, by output format code:
//
//   0  16-bit signed, little-endian          scale 32767
//   1  24-bit signed, 3 bytes little-endian  scale 8388607
//   2  32-bit signed, little-endian          scale 2147483647
//   3  32-bit float                          the sample as it is
//   4  64-bit float                          the sample as it is
//   5  16-bit signed, big-endian             scale 32767
//   6  24-bit signed, 3 bytes big-endian     scale 8388607
//   7  32-bit signed, big-endian             scale 2147483647
//
// Integer samples are x · scale rounded to the nearest integer (ties to even). A sample beyond
// full scale is clipped to ±scale instead of failing, so that an output never stalls on one
// loud sample. A value that is no number is played as silence, and so is an infinite one in the
// float formats.

#include <cstddef>
#include <cstdint>

namespace quorvel {

inline constexpr std::int32_t kOutputInt16 = 0;
inline constexpr std::int32_t kOutputInt24 = 1;
inline constexpr std::int32_t kOutputInt32 = 2;
inline constexpr std::int32_t kOutputFloat32 = 3;
inline constexpr std::int32_t kOutputFloat64 = 4;
inline constexpr std::int32_t kOutputInt16BigEndian = 5;
inline constexpr std::int32_t kOutputInt24BigEndian = 6;
inline constexpr std::int32_t kOutputInt32BigEndian = 7;

// Bytes of one sample; 0 for a code outside 0-7.
int OutputSampleBytes(std::int32_t format);
// The integer scale of the format (32767, 8388607, 2147483647); 0 for the float formats and
// unknown codes.
double OutputSampleScale(std::int32_t format);

// x · scale rounded half to even and clipped to ±scale (infinities too); 0 for not-a-number.
std::int32_t ScaleSample(double x, double scale);

// Writes n samples into `out`, `stride` bytes from one to the next (at least the sample's
// size). False, with nothing written, for an unknown format code.
bool WriteOutputSamples(const double* in, std::int32_t n, std::uint8_t* out, std::int32_t format,
                        std::size_t stride);

} // namespace quorvel
