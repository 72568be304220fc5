#pragma once

// The ASIO driver's sample types: which output format code (sample_conversion.h) stands for an
// ASIO sample type, their names, and the conversion of a driver's input samples to doubles:
//
//   code 0 Int16LSB / 5 Int16MSB   signed 16-bit × 2^-15
//   code 1 Int24LSB / 6 Int24MSB   the three bytes in the top of a signed 32-bit value × k
//   code 2 Int32LSB / 7 Int32MSB   signed 32-bit × k
//   code 3 Float32LSB, 4 Float64LSB the float as it is
//
// with k the double nearest 1/(2^31 - 1).

#include <cstdint>
#include <string>

namespace quorvel {

inline constexpr double kAsioInt32Scale = 4.656612875245797e-10;
inline constexpr double kAsioInt16Scale = 3.0517578125e-05;

// The format code of an ASIO sample type; -1 when the driver does not convert it.
std::int32_t AsioSampleTypeToFormat(std::int32_t type);
// The ASIO sample type of a format code; -1 for another code.
std::int32_t AsioFormatToSampleType(std::int32_t format);
// "Int16LSB" and so on; empty for an unknown type.
std::string AsioSampleTypeName(std::int32_t type);
// 16, 24, 32 or 64; 0 for an unknown code.
std::int32_t AsioFormatBits(std::int32_t format);

// n samples of format `format` (0-7) from `in` into `out`; false, with nothing written, for
// another code.
bool ConvertAsioInput(const std::uint8_t* in, std::int32_t n, std::int32_t format, double* out);

} // namespace quorvel
