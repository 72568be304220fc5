/*
 * Checks the conversion of double samples to output bytes by comparing whole buffers with expected
 * contents. One helper converts a single sample into a buffer pre-filled with a marker byte, and
 * the layout tests compare what it returns; rounding is tested directly on the scaling function.
 * The last test calls the writer itself, to cover spaced samples and format codes it must refuse.
 */
#include "audio/sample_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace quorvel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The stride equals the sample size, so the sample fills the buffer exactly; a byte left unwritten
// keeps 0xAA and shows up in the caller's comparison. EXPECT_TRUE is used because gtest's ASSERT
// macros need a function returning void.
std::vector<std::uint8_t> convert(double x, std::int32_t format) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(OutputSampleBytes(format)), 0xAA);
    EXPECT_TRUE(WriteOutputSamples(&x, 1, out.data(), format, out.size()));
    return out;
}

// The bytes of an integer v in each integer format, written out by hand.
TEST(SampleConversion, IntegerLayouts) {
    struct Case {
        std::int32_t format;
        double x; // v / scale
        std::vector<std::uint8_t> bytes;
    };
    // Negative values are two's complement: -2 in 16 bits is 0xFFFE, stored FF FE big-endian and
    // FE FF little-endian. The scale is symmetric, so -1.0 gives -32767 (0x8001, stored 01 80) and
    // -32768 is not reached even by -infinity. NaN becomes 0.
    const Case cases[] = {
        {kOutputInt16BigEndian, 0x1234 / 32767.0, {0x12, 0x34}},
        {kOutputInt16BigEndian, -2 / 32767.0, {0xFF, 0xFE}},
        {kOutputInt16, 0x1234 / 32767.0, {0x34, 0x12}},
        {kOutputInt16, -2 / 32767.0, {0xFE, 0xFF}},
        {kOutputInt24BigEndian, 0x123456 / 8388607.0, {0x12, 0x34, 0x56}},
        {kOutputInt24, 0x123456 / 8388607.0, {0x56, 0x34, 0x12}},
        {kOutputInt24, -1 / 8388607.0, {0xFF, 0xFF, 0xFF}},
        {kOutputInt32, 0x12345678 / 2147483647.0, {0x78, 0x56, 0x34, 0x12}},
        {kOutputInt32BigEndian, 0x12345678 / 2147483647.0, {0x12, 0x34, 0x56, 0x78}},
        {kOutputInt32BigEndian, -2 / 2147483647.0, {0xFF, 0xFF, 0xFF, 0xFE}},
        // Full scale and beyond: clipped to ±scale, never failing.
        {kOutputInt16, 1.0, {0xFF, 0x7F}},
        {kOutputInt16, -1.0, {0x01, 0x80}},
        {kOutputInt16, 1.7, {0xFF, 0x7F}},
        {kOutputInt16, -kInf, {0x01, 0x80}},
        {kOutputInt24, 2.0, {0xFF, 0xFF, 0x7F}},
        {kOutputInt24, -2.0, {0x01, 0x00, 0x80}},
        {kOutputInt32, 1.5, {0xFF, 0xFF, 0xFF, 0x7F}},
        {kOutputInt32, -1.0, {0x01, 0x00, 0x00, 0x80}},
        {kOutputInt32, kNaN, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.x, c.format), c.bytes) << c.format << " " << c.x;
}

TEST(SampleConversion, RoundingIsToNearestWithTiesToEven) {
    struct Case {
        double product; // x · scale
        std::int32_t v;
    };
    // Rounding halves away from zero would turn 0.5 into 1 and 2.5 into 3; the values beside 0.5
    // show that only exact ties go to the even neighbour.
    const Case cases[] = {{0.5, 0},  {1.5, 2},  {2.5, 2},    {-0.5, 0},   {-1.5, -2},
                          {0.49, 0}, {0.51, 1}, {-0.51, -1}, {100.5, 100}};
    // 32768 is a power of two, so dividing and multiplying by it loses no bits and a tie such as
    // 2.5 reaches the rounding step intact.
    for (const Case& c : cases)
        EXPECT_EQ(ScaleSample(c.product / 32768.0, 32768.0), c.v) << c.product; // exact products
}

TEST(SampleConversion, FloatLayoutsCarryTheSample) {
    const double x = 0.1234567890123;
    const auto f = convert(x, kOutputFloat32);
    float single;
    // Copying the bytes avoids alignment and aliasing trouble, and reads the sample in the host's
    // byte order.
    std::memcpy(&single, f.data(), 4);
    EXPECT_EQ(single, static_cast<float>(x));
    const auto d = convert(-x, kOutputFloat64);
    double value;
    std::memcpy(&value, d.data(), 8);
    EXPECT_EQ(value, -x);
    // Non-finite samples become zero bytes in the float formats; the integer formats instead clip
    // infinity to full scale.
    EXPECT_EQ(convert(kNaN, kOutputFloat64), std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(convert(kInf, kOutputFloat32), std::vector<std::uint8_t>(4, 0));
}

TEST(SampleConversion, StrideAndUnknownCodes) {
    const double in[3] = {0x0102 / 32767.0, 0x0304 / 32767.0, 0x0506 / 32767.0};
    std::vector<std::uint8_t> out(12, 0xAA);
    // A stride of 4 with 2-byte samples leaves two bytes after each sample, which must still hold
    // 0xAA, including after the last one.
    ASSERT_TRUE(WriteOutputSamples(in, 3, out.data(), kOutputInt16, 4));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x02, 0x01, 0xAA, 0xAA, 0x04, 0x03, 0xAA, 0xAA, 0x06,
                                              0x05, 0xAA, 0xAA}));
    // -1 and 8 lie just outside the valid codes 0 to 7. A refused code must return false, write
    // nothing and report a size of 0.
    for (const std::int32_t code : {-1, 8, 100}) {
        std::vector<std::uint8_t> untouched(8, 0xAA);
        EXPECT_FALSE(WriteOutputSamples(in, 1, untouched.data(), code, 8));
        EXPECT_EQ(untouched, std::vector<std::uint8_t>(8, 0xAA));
        EXPECT_EQ(OutputSampleBytes(code), 0);
    }
    // Indexed by the numeric format code, so renumbering formats of different sizes fails here.
    const int bytes[] = {2, 3, 4, 4, 8, 2, 3, 4};
    for (std::int32_t code = 0; code < 8; ++code)
        EXPECT_EQ(OutputSampleBytes(code), bytes[code]);
}

} // namespace
} // namespace quorvel
