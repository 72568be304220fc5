// The ASIO sample conversions against numpy (tests/oracles/asio_samples.py): the driver's input
// conversion of every supported type, and the device layer's packing of doubles with saturation.

#include "audio/asio_samples.h"
#include "platform/audio/audio_test_helpers.h"
#include "platform/audio/device_samples.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace quorvel {
namespace {

// Bytes per sample, indexed by the format code that ConvertAsioInput takes and, in the packing
// test, by the same number cast to SampleLayout. Codes 0 to 2 are little-endian integers, 3 and 4
// float and double, 5 to 7 big-endian integers; the order must match on both sides and in the
// oracle.
constexpr int kBytes[8] = {2, 3, 4, 4, 8, 2, 3, 4};

// Builds one block of 300 samples per code, sends all blocks to the oracle in one file, then
// compares its doubles with ConvertAsioInput's, exactly and without tolerance.
TEST(AsioSamples, InputConversionOfEveryTypeMatchesNumpy) {
    test::TempDir dir;
    std::mt19937 random(23);
    std::string raw;
    std::vector<std::vector<std::uint8_t>> blocks(8);
    for (std::int32_t code = 0; code < 8; ++code) {
        const int n = 300;
        auto& b = blocks[static_cast<std::size_t>(code)];
        b.resize(static_cast<std::size_t>(n * kBytes[code]));
        for (auto& x : b)
            x = static_cast<std::uint8_t>(random());
        // Random bytes could form a NaN, which compares unequal even to itself and would fail the
        // exact check below.
        if (code == 3 || code == 4) { // floats: numbers only, from doubles in range
            for (int i = 0; i < n; ++i) {
                const double v = std::uniform_real_distribution<double>(-1.5, 1.5)(random);
                if (code == 3) {
                    const float f = static_cast<float>(v);
                    std::memcpy(b.data() + i * 4, &f, 4);
                } else {
                    std::memcpy(b.data() + i * 8, &v, 8);
                }
            }
        }
        // The extremes of each integer type lead the block.
        if (code != 3 && code != 4) {
            // Sample 0 is all ones, which is -1 in either byte order. Sample 1 is the most
            // negative value: only its top byte is 0x80. With three bytes, that is index 3 + 2 = 5
            // for little-endian code 1 and index 3 + 0 = 3 for big-endian code 6.
            std::fill_n(b.begin(), kBytes[code], std::uint8_t{0xFF});
            const bool big = code >= 5;
            std::fill_n(b.begin() + kBytes[code], kBytes[code], std::uint8_t{0});
            b[static_cast<std::size_t>(kBytes[code] + (big ? 0 : kBytes[code] - 1))] = 0x80;
        }
        // Each block is preceded by its code and sample count as two 32-bit integers, since sample
        // widths differ between blocks.
        std::int32_t head[2] = {code, n};
        raw.append(reinterpret_cast<const char*>(head), 8);
        raw.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    {
        // The inner scope closes the stream, so the whole file is written before the oracle opens
        // it.
        std::ofstream out(dir / "raw.bin", std::ios::binary);
        out << raw;
    }
    ASSERT_TRUE(test::runOracle(
        "asio_samples.py", {"decode", (dir / "raw.bin").string(), (dir / "expected.bin").string()},
        dir / "oracle.log"))
        << test::readFile(dir / "oracle.log");
    const std::vector<double> expected = test::readDoubles(dir / "expected.bin");
    // The expected doubles of all codes follow one another in a single run; this is where the
    // current code's part begins.
    std::size_t at = 0;
    for (std::int32_t code = 0; code < 8; ++code) {
        const auto& b = blocks[static_cast<std::size_t>(code)];
        const std::int32_t n = static_cast<std::int32_t>(b.size()) / kBytes[code];
        std::vector<double> got(static_cast<std::size_t>(n));
        ASSERT_TRUE(ConvertAsioInput(b.data(), n, code, got.data()));
        for (std::int32_t i = 0; i < n; ++i)
            ASSERT_EQ(got[static_cast<std::size_t>(i)], expected[at + static_cast<std::size_t>(i)])
                << "code " << code << " sample " << i;
        at += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(at, expected.size());
    // Code 8 is one past the last, and must be refused before the null output is touched.
    EXPECT_FALSE(ConvertAsioInput(blocks[0].data(), 1, 8, nullptr));
}

TEST(AsioSamples, TheDocumentedEdgeValues) {
    const std::uint8_t min24[3] = {0x00, 0x00, 0x80};
    const std::uint8_t max24[3] = {0xFF, 0xFF, 0x7F};
    const std::uint8_t be16[2] = {0xFF, 0xFE};
    double v = 0;
    ConvertAsioInput(min24, 1, 1, &v);
    // 24-bit samples are scaled as the top three bytes of a 32-bit one: -8388608 * 256 =
    // -2147483648, and below 8388607 * 256 = 2147483392.
    EXPECT_EQ(v, -2147483648.0 * kAsioInt32Scale);
    ConvertAsioInput(max24, 1, 1, &v);
    EXPECT_EQ(v, 2147483392.0 * kAsioInt32Scale);
    ConvertAsioInput(be16, 1, 5, &v);
    // 0xFFFE is -2 with the high byte first; read in the wrong order it would be -257.
    EXPECT_EQ(v, -2 * kAsioInt16Scale);
}

TEST(DeviceSamples, PackingWithSaturationMatchesNumpy) {
    test::TempDir dir;
    std::vector<double> x{0.0,      1.0,      -1.0, 1.5,   -1.5,
                          0.5,      -0.25,    1e-9, -1e-9, std::numeric_limits<double>::quiet_NaN(),
                          0.999999, -0.999999};
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i)
        x.push_back(std::uniform_real_distribution<double>(-1.2, 1.2)(random));
    test::writeDoubles(dir / "x.bin", x);
    ASSERT_TRUE(test::runOracle("asio_samples.py",
                                {"encode", (dir / "x.bin").string(), (dir / "packed.bin").string()},
                                dir / "oracle.log"))
        << test::readFile(dir / "oracle.log");
    const std::string expected = test::readFile(dir / "packed.bin");
    std::size_t at = 0;
    for (int code = 0; code < 8; ++code) {
        const auto layout = static_cast<platform::SampleLayout>(code);
        std::vector<std::uint8_t> got(x.size() * static_cast<std::size_t>(kBytes[code]));
        platform::EncodeDeviceSamples(x.data(), 1, static_cast<std::int32_t>(x.size()), layout,
                                      got.data());
        // Comparing bytes, not values, also lets the NaN input be checked in the float layouts.
        ASSERT_EQ(std::memcmp(got.data(), expected.data() + at, got.size()), 0)
            << "layout " << code;
        at += got.size();
        // And back: every packed integer decodes to a double that packs to the same bytes.
        std::vector<double> back(x.size());
        platform::DecodeDeviceSamples(got.data(), static_cast<std::int32_t>(x.size()), layout,
                                      back.data(), 1);
        std::vector<std::uint8_t> again(got.size());
        platform::EncodeDeviceSamples(back.data(), 1, static_cast<std::int32_t>(x.size()), layout,
                                      again.data());
        EXPECT_EQ(again, got) << "layout " << code;
    }
    // 212 samples at 30 bytes over the eight layouts make 6360 bytes; surplus oracle output fails
    // here.
    EXPECT_EQ(at, expected.size());
}

} // namespace
} // namespace quorvel
