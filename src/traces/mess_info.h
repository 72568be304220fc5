#pragma once

// The measurement header that heads every measurement file, and the curve point of grid curves.
// Only the members that code uses so far are here; the header grows member by member.

#include <cstddef>
#include <cstdint>

namespace quorvel {

// One point of a grid curve: frequency in Hz, linear magnitude (negative marks an invalid
// point), phase in radians.
struct TTracePoint {
    double freq = 0.0;
    double mag = 0.0;
    double phase = 0.0;
};
static_assert(sizeof(TTracePoint) == 24, "a curve point is three packed doubles");

// One point of a band-list curve (data type 8), ordered by rising frequency in arrays. Its file
// form is 37 packed bytes in this member order, written by explicit serialisers.
struct TTransferPoint {
    double coherence = 0.0;
    std::uint8_t valid = 0;
    std::int32_t count = 0; // averaging count
    double freq = 0.0;      // Hz
    double magDb = -200.0;  // -200: no value
    double phase = 0.0;     // radians
};
inline constexpr std::size_t kTransferPointFileSize = 37;

// Size of the packed header in files, and the offset of its flags dword there.
inline constexpr std::size_t kMessInfoSize = 1886;
inline constexpr std::size_t kMessInfoFlagsOffset = 1878;

// The measurement header in memory. Its file form is a packed little-endian record of
// kMessInfoSize bytes, written and read by explicit serialisers (never a copy of this struct).
struct TMessInfo {
    // Number of samples, bins or points the writer had (file offset 529).
    std::int32_t Count = 0;
    // Sample rate in Hz (file offset 533).
    std::int32_t SampleRate = 0;
    // What follows the header: 0 time signal, 1 spectrum bins, 2 smoothed curve, 8 band list ...;
    // -1 empty (file offset 1833).
    std::int32_t DataType = 0;
    // Curves are drawn and evaluated from this frequency in Hz upwards (file offset 1837).
    double LowerFrequencyLimit = 0.0;
    // Bits 0-1 the curve's weight (0 to 3), bit 2 set when the curve has no usable phase. At
    // kMessInfoFlagsOffset in the file.
    std::uint32_t Flags = 0;
};

} // namespace quorvel
