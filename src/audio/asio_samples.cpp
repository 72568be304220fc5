/*
 * Turns a driver's raw input samples into doubles and translates between ASIO sample types, format
 * codes, names and bit widths. One constant table answers the type, code and name lookups; a type
 * it lacks gives a null row, which the callers turn into -1 or an empty string. ConvertAsioInput
 * takes the sample size from OutputSampleBytes, steps through the block and has sample() read each
 * value bytewise, so the input needs no alignment.
 */
#include "audio/asio_samples.h"

#include "audio/sample_conversion.h"

#include <array>
#include <bit>
#include <cstring>

namespace quorvel {

namespace {

struct TypeName {
    std::int32_t type;
    const char* name;
    std::int32_t format; // -1: not converted
};

// Types with format -1 are known by name but not converted, so AsioSampleTypeName can still name a
// type that AsioSampleTypeToFormat turns down.
constexpr std::array<TypeName, 18> kTypes{{
    {16, "Int16LSB", 0},
    {17, "Int24LSB", 1},
    {18, "Int32LSB", 2},
    {19, "Float32LSB", 3},
    {20, "Float64LSB", 4},
    {0, "Int16MSB", 5},
    {1, "Int24MSB", 6},
    {2, "Int32MSB", 7},
    {3, "Float32MSB", -1},
    {4, "Float64MSB", -1},
    {8, "Int32MSB16", -1},
    {9, "Int32MSB18", -1},
    {10, "Int32MSB20", -1},
    {11, "Int32MSB24", -1},
    {24, "Int32LSB16", -1},
    {25, "Int32LSB18", -1},
    {26, "Int32LSB20", -1},
    {27, "Int32LSB24", -1},
}};

const TypeName* findType(std::int32_t type) {
    for (const TypeName& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

std::int32_t be16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
}
std::int32_t le16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] << 8 | p[0]));
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 |
           std::uint32_t{p[0]} << 24;
}

double sample(const std::uint8_t* p, std::int32_t format) {
    switch (format) {
    case 0:
        return le16(p) * kAsioInt16Scale;
    case 1:
        // The three bytes go into the upper 24 bits so that the cast carries the sign: FF FF 7F
        // becomes 0x7FFFFF00, or 2147483392, and scales to about 0.99999988.
        return static_cast<std::int32_t>(std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 |
                                         std::uint32_t{p[2]} << 24) *
               kAsioInt32Scale;
    case 2:
        return static_cast<std::int32_t>(le32(p)) * kAsioInt32Scale;
    case 3:
        return std::bit_cast<float>(le32(p));
    case 4: {
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
    case 5:
        return be16(p) * kAsioInt16Scale;
    case 6:
        return static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                         std::uint32_t{p[2]} << 8) *
               kAsioInt32Scale;
    // Code 7 lands here, as would any code outside 0 to 6, so the caller must have ruled out
    // unknown codes first.
    default:
        return static_cast<std::int32_t>(be32(p)) * kAsioInt32Scale;
    }
}

} // namespace

std::int32_t AsioSampleTypeToFormat(std::int32_t type) {
    const TypeName* t = findType(type);
    return t ? t->format : -1;
}

std::int32_t AsioFormatToSampleType(std::int32_t format) {
    // Without the test for format >= 0, a format of -1 would match the first unconverted row and
    // return type 3.
    for (const TypeName& t : kTypes)
        if (t.format == format && format >= 0) return t.type;
    return -1;
}

std::string AsioSampleTypeName(std::int32_t type) {
    const TypeName* t = findType(type);
    return t ? t->name : "";
}

std::int32_t AsioFormatBits(std::int32_t format) {
    static constexpr std::array<std::int32_t, 8> kBits{16, 24, 32, 32, 64, 16, 24, 32};
    return format >= 0 && format < 8 ? kBits[static_cast<std::size_t>(format)] : 0;
}

bool ConvertAsioInput(const std::uint8_t* in, std::int32_t n, std::int32_t format, double* out) {
    const int bytes = OutputSampleBytes(format);
    if (bytes == 0) return false;
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = sample(in + i * bytes, format);
    return true;
}

} // namespace quorvel
