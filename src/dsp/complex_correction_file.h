#pragma once

// The complex correction file: the 1886-byte measurement header (data type 6, measurement mode
// 8, Count = the number of complex values) followed by Count complex values, each a
// little-endian double real part and then imaginary part.
//
// The parser checks the whole file before anything is taken from it: a file of another data
// type is not a correction file; a correction file whose count is not a positive power of two
// (half the length of the signals it corrects), whose values are missing, hold a number that is
// not finite or are all zero as divisors (a division by it would silence every signal) is
// damaged.

#include "core/complex.h"
#include "core/mess_info.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr std::size_t kComplexCorrectionValueSize = 16;
// Largest count a correction file may hold: the half spectrum of 2^24 samples.
inline constexpr std::int32_t kMaxComplexCorrectionCount = 1 << 23;

enum class ComplexCorrectionParse {
    Ok,
    NotACorrection, // the header's data type is not 6 (or the file is shorter than a header)
    Damaged,        // data type 6, but the count or the values do not fit, or no value can divide
};

struct ComplexCorrectionFile {
    TMessInfo header;
    std::vector<TComplex> values;
};

// The file's bytes: `header` with its data type, mode and count set, then the values.
std::string SerializeComplexCorrection(const TMessInfo& header, std::span<const TComplex> values);

// Fills `file` only when the result is Ok.
ComplexCorrectionParse ParseComplexCorrection(std::span<const std::uint8_t> bytes,
                                              ComplexCorrectionFile& file);

} // namespace quorvel
