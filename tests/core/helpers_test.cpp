/*
 * Tests a set of small routines for memory blocks, units, sample bytes, display texts, wave
 * headers and folder lookup. Fixed examples sit beside cases read from data files, whose expected
 * results were worked out separately from the C++ code. Failures of some routines show only in the
 * error log, so those tests use a fixture that points the log at a temporary folder and reads it
 * back. The log folder and the registry file are settings of the whole process, so the tests that
 * change them set them back to empty at the end.
 */
#include "core/helpers.h"

#include "core/error_log.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <new>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Takes the bit pattern of a double in hex, so that an argument arrives exactly and no decimal
// conversion can shift it across a rounding limit: "3FF0000000000000" gives 1.0.
double fromBits(const std::string& hex) {
    return std::bit_cast<double>(std::stoull(hex, nullptr, 16));
}

// An empty field between two tabs is kept, but one after the last tab is not: "a\t\tb" gives three
// fields, "a\t" only one.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

// Reports go to a log file of the test's own.
class HelpersLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartErrorLog();
        SetErrorLogFolder(dir.path().string());
    }
    // Runs while dir still exists, so that no later report is aimed at this test's folder.
    void TearDown() override { SetErrorLogFolder(""); }
    std::string logText() const { return test::readFile(dir / kErrorLogFileName); }
    test::TempDir dir;
};

TEST(HelpersTest, ZeroedBlocks) {
    // The sizes lie on both sides of a 64-byte step, where rounding up to an alignment could go
    // wrong.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                    std::size_t{1000}, std::size_t{1} << 20}) {
        std::uint8_t* block = nullptr;
        GetMemZeroed(block, bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kZeroedBlockAlignment, 0u);
        bool allZero = true;
        for (std::size_t i = 0; i < bytes; ++i)
            allZero = allZero && block[i] == 0;
        EXPECT_TRUE(allZero) << bytes;
        block[bytes - 1] = 0xAB; // writable to its last byte
        FreeMemAndNil(block);
        EXPECT_EQ(block, nullptr);
        FreeMemAndNil(block); // a second call is harmless
        EXPECT_EQ(block, nullptr);
    }
    // The size is given in bytes, not elements: 128 bytes hold 16 doubles, and index 15 is the
    // last.
    double* samples = nullptr;
    GetMemZeroed(samples, 16 * sizeof(double));
    EXPECT_EQ(samples[15], 0.0);
    FreeMemAndNil(samples);

    // Zero bytes is a valid request that leaves the pointer null.
    void* nothing = nullptr;
    GetMemZeroed(nothing, 0);
    EXPECT_EQ(nothing, nullptr);
    FreeMemAndNil(nothing);
    EXPECT_EQ(nothing, nullptr);

    // Nothing can be stored through a pointer to const, so the zeros must come from the routine
    // itself.
    const float* readOnly = nullptr;
    GetMemZeroed(readOnly, 4 * sizeof(float));
    EXPECT_EQ(readOnly[3], 0.0f);
    FreeMemAndNil(readOnly);
    EXPECT_EQ(readOnly, nullptr);

    // Rounding the largest size up would wrap round to a tiny block; the request has to throw
    // instead and leave the pointer null.
    char* tooLarge = nullptr;
    EXPECT_THROW(GetMemZeroed(tooLarge, std::numeric_limits<std::size_t>::max()), std::bad_alloc);
    EXPECT_EQ(tooLarge, nullptr);
}

TEST_F(HelpersLogTest, VirtualBlocks) {
    double* block = nullptr;
    // 4194304 bytes are 524288 doubles, so index 524287 below touches the very end of the block.
    ASSERT_TRUE(AllocVirtual(block, 4194304, "Pos 2"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0.0);
    EXPECT_EQ(block[524287], 0.0);
    block[524287] = 1.5;
    EXPECT_TRUE(FreeVirtual(block, "Windowing"));
    EXPECT_EQ(block, nullptr);
    EXPECT_TRUE(FreeVirtual(block, "Windowing")); // null: nothing to do
    // Success is silent: only failures write to the log.
    EXPECT_EQ(logText(), "");
}

TEST_F(HelpersLogTest, VirtualBlockFailuresAreLogged) {
    // Starts from a pointer that is not null, to show that a failed request sets it to null rather
    // than leaving the old value.
    char* block = reinterpret_cast<char*>(1);
    // Unlike GetMemZeroed, this routine counts a request for zero bytes as a failure and logs it.
    EXPECT_FALSE(AllocVirtual(block, 0, "FFT Buffer"));
    EXPECT_EQ(block, nullptr);
    // 1 << 62 is the 4611686018427387904 looked for in the log below, far more than a process can
    // map.
    EXPECT_FALSE(AllocVirtual(block, std::size_t{1} << 62, "Pos 7"));
    EXPECT_EQ(block, nullptr);

    int onStack = 0;
    int* notOurs = &onStack;
    // An address that never came from AllocVirtual is refused and logged, but the caller's pointer
    // is still set to null, so a second call would find nothing to do.
    EXPECT_FALSE(FreeVirtual(notOurs, "Smoothing"));
    EXPECT_EQ(notOurs, nullptr);

    const std::string log = logText();
    EXPECT_NE(log.find("FFT Buffer, 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Pos 7, 4611686018427387904"), std::string::npos) << log;
    EXPECT_NE(log.find("Memory Free failed Invalid argument, Smoothing, "), std::string::npos)
        << log;
}

TEST(HelpersTest, UnitsAndPowers) {
    EXPECT_EQ(PowerOf(0, 5), 1.0);
    // The exponent is the first argument and the base the second: (-2, 10) is 10 to the power -2,
    // and (0.5, 9) is the square root of 9.
    EXPECT_DOUBLE_EQ(PowerOf(-2, 10), 0.01);
    EXPECT_DOUBLE_EQ(PowerOf(10, 2), 1024.0);
    EXPECT_DOUBLE_EQ(PowerOf(0.5, 9), 3.0);
    EXPECT_EQ(PowerOf(0, -3), 1.0); // exponent 0 does not look at the base
    // A negative base gives NaN even for a whole exponent, where plain multiplication would give
    // 9.
    EXPECT_TRUE(std::isnan(PowerOf(2, -3)));

    EXPECT_DOUBLE_EQ(MetresToFeet(0.3048), 1.0);
    EXPECT_DOUBLE_EQ(MetresToFeet(100.0), 328.0839895013123);
    EXPECT_DOUBLE_EQ(CelsiusToFahrenheit(100.0), 212.0);
    // -40 is the point where both scales show the same number.
    EXPECT_DOUBLE_EQ(CelsiusToFahrenheit(-40.0), -40.0);
    EXPECT_DOUBLE_EQ(FahrenheitToCelsius(212.0), 100.0);
    EXPECT_DOUBLE_EQ(FahrenheitToCelsius(CelsiusToFahrenheit(21.5)), 21.5);
}

TEST(HelpersTest, ProcessorClock) {
    const std::uint64_t before = ReadTimeStampCounter();
    const std::uint64_t after = ReadTimeStampCounter();
    // Two reads in a row may return the same count, so equality has to pass.
    EXPECT_GE(after, before);
    const double mhz = MeasureCpuMHz();
    // Only plausibility: any processor from 1 MHz to 100 GHz, however loaded the machine.
    EXPECT_GT(mhz, 1.0);
    EXPECT_LT(mhz, 100000.0);
}

// A sample is stored as 24-bit two's complement with the low byte first: 0x123456 becomes 56 34
// 12, and -0x7FFFFF, which is 0x800001 in 24 bits, becomes 01 00 80.
TEST_F(HelpersLogTest, ThreeByteSamples) {
    const struct {
        std::int32_t value;
        std::uint8_t bytes[3];
    } cases[] = {
        {-1, {0xFF, 0xFF, 0xFF}}, {0x7FFFFF, {0xFF, 0xFF, 0x7F}}, {-0x7FFFFF, {0x01, 0x00, 0x80}},
        {0, {0x00, 0x00, 0x00}},  {0x123456, {0x56, 0x34, 0x12}}, {-2, {0xFE, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        // The 0xAA filling makes a byte that was not written stand out.
        std::uint8_t out[3] = {0xAA, 0xAA, 0xAA};
        EXPECT_TRUE(writeas3Bit(out, c.value)) << c.value;
        EXPECT_EQ(out[0], c.bytes[0]) << c.value;
        EXPECT_EQ(out[1], c.bytes[1]) << c.value;
        EXPECT_EQ(out[2], c.bytes[2]) << c.value;
    }
    EXPECT_EQ(logText(), "");

    // The accepted range is symmetric, -0x7FFFFF to 0x7FFFFF. So -0x800000 is refused although 24
    // bits could hold it. The smallest int32 is tried because its absolute value does not fit in
    // an int32.
    for (const std::int32_t tooLarge :
         {0x800000, -0x800000, std::numeric_limits<std::int32_t>::min(),
          std::numeric_limits<std::int32_t>::max()}) {
        std::uint8_t out[3] = {0xAA, 0xAA, 0xAA};
        EXPECT_FALSE(writeas3Bit(out, tooLarge)) << tooLarge;
        EXPECT_EQ(out[0], 0xAA); // nothing stored
        EXPECT_EQ(out[1], 0xAA);
        EXPECT_EQ(out[2], 0xAA);
    }
    const std::string log = logText();
    EXPECT_NE(log.find("Input too large in writeas3Bit"), std::string::npos) << log;

    // A run of failures logs only now and then.
    std::uint8_t out[3];
    for (int i = 0; i < 1000; ++i)
        writeas3Bit(out, 0x800000);
    // Each report ends in one line feed, so this counts reports. The limit of 12 includes what the
    // four refused values above have logged.
    std::size_t lines = 0;
    for (const char c : logText())
        lines += c == '\n';
    EXPECT_LE(lines, 12u);
}

// The texts against tests/oracles/helper_texts.py, which spells out each routine's branches
// on top of decimal arithmetic.
TEST(HelpersTest, TextsMatchTheOracle) {
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/helper_texts.txt");
    ASSERT_TRUE(in) << "missing oracle output";
    std::string line;
    int cases = 0;
    // Each row holds a routine's code, its arguments and, as the last field, the expected text.
    // Doubles are given as bit patterns, counts and microseconds as decimal integers.
    while (std::getline(in, line)) {
        const std::vector<std::string> f = splitTabs(line);
        // The shortest row has a code, one argument and the expected text; the check also keeps
        // the indexing below inside the vector.
        ASSERT_GE(f.size(), 3u) << line;
        const std::string& expected = f.back();
        if (f[0] == "FF") {
            EXPECT_EQ(FormatFrequency(std::stoi(f[1]), fromBits(f[2])), expected) << line;
        } else if (f[0] == "FS") {
            EXPECT_EQ(FormatFrequencyShort(fromBits(f[1])), expected) << line;
        } else if (f[0] == "FM") {
            EXPECT_EQ(FormatMicroseconds(std::stoll(f[1])), expected) << line;
        } else if (f[0] == "FL") {
            EXPECT_EQ(FormatFreqMagPhaseLine(fromBits(f[1]), fromBits(f[2]), fromBits(f[3])),
                      expected)
                << line;
        } else if (f[0] == "F3") {
            EXPECT_EQ(
                FormatThreeValues(f[1] == "1", ',', fromBits(f[2]), fromBits(f[3]), fromBits(f[4])),
                expected)
                << line;
        } else {
            ADD_FAILURE() << "unknown case " << line;
        }
        ++cases;
    }
    // Without a minimum, an empty or cut-off data file would pass with nothing compared.
    EXPECT_GT(cases, 150);
}

// The examples given with the routines.
TEST(HelpersTest, StatedTextExamples) {
    EXPECT_EQ(FormatFrequency(1, 1000.0), "1,000.0Hz");
    // Exactly 1000 is still shown in Hz, with a comma for the thousands; the change to kHz comes
    // above it.
    EXPECT_EQ(FormatFrequency(1, 1010.0), "1.010kHz");
    EXPECT_EQ(FormatFrequencyShort(850.0), "850 Hz");
    // The short form keeps three digits in kHz: 1.50 and 12.5.
    EXPECT_EQ(FormatFrequencyShort(1500.0), "1.50 kHz");
    EXPECT_EQ(FormatFrequencyShort(12500.0), "12.5 kHz");
    EXPECT_EQ(FormatMicroseconds(-1500), "-1.500ms"); // |t| decides
    EXPECT_EQ(FormatMicroseconds(850), "850us");
    EXPECT_EQ(FormatThreeValues(true, ',', 1000.0, -3.25, 45.0), "1000.00,-3.25,45.00");
    EXPECT_EQ(FormatThreeValues(true, ';', 1.0, 2.0, 3.0), "1.00;2.00;3.00");
    // Without the separated form the values are padded into columns, and the separator passed in
    // does not appear.
    EXPECT_EQ(FormatThreeValues(false, ',', 1000.0, -3.25, 45.0), "1000.00  -3.25    45.00");
    // Arguments are phase in radians, magnitude, frequency, but the line shows them in the
    // opposite order with the phase in whole degrees. Decimals shrink as the number grows, as in
    // 1000.00 and 20.0000. A minus sign takes the place of one of the two blanks before the phase.
    EXPECT_EQ(FormatFreqMagPhaseLine(-std::numbers::pi / 2, -3.25, 1000.0), "1000.00  -3.250 -90");
    EXPECT_EQ(FormatFreqMagPhaseLine(std::numbers::pi / 4, 12.5, 20.0), "20.0000  12.50  45");
    // A phase a hair below 0 rounds to 0 and keeps the two blanks of the column.
    EXPECT_EQ(FormatFreqMagPhaseLine(-0.001, 5.0, 100.0), "100.000  5.000  0");
}

TEST(HelpersTest, ShortenLeft) {
    EXPECT_EQ(ShortenLeft("0123456789", 5), "...456789"); // "..." and the last n + 1
    EXPECT_EQ(ShortenLeft("0123456789", 10), "0123456789");
    // Ten characters are over the limit of 9, but the last n + 1 are all ten, so the result is the
    // whole text behind the dots and longer than the input.
    EXPECT_EQ(ShortenLeft("0123456789", 9), "...0123456789");
    EXPECT_EQ(ShortenLeft("", 0), "");
    EXPECT_EQ(ShortenLeft("ab", 0), "...b");
    EXPECT_EQ(ShortenLeft("ab", -4), "...b"); // a negative count counts as 0
    // Characters, not bytes: "ü" and "€" are one character each.
    EXPECT_EQ(ShortenLeft("Grüße aus Köln €", 5), "...Köln €");
    // Texts are cut to 255 characters.
    const std::string longText(300, 'x');
    EXPECT_EQ(ShortenLeft(longText, 400).size(), 255u);
    // The limit is compared with all 300 characters, so the dots appear; "..." and the last 281
    // would make 284, and the cut to 255 leaves 252 after the dots.
    EXPECT_EQ(ShortenLeft(longText, 280), "..." + std::string(252, 'x'));
}

std::string hexOf(const std::array<std::uint8_t, kWaveHeaderSize>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : bytes) {
        // High half first and in lower case, as the golden file has it, because the two are
        // compared as text.
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

// Headers written by Python's wave module and packed with struct (tests/oracles/wave_headers.py).
TEST(HelpersTest, WaveHeaderMatchesGoldenBytes) {
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/wave_headers.txt");
    ASSERT_TRUE(in) << "missing golden headers";
    int rate = 0, channels = 0, bits = 0;
    long long frames = 0, extra = 0;
    std::string hex;
    int cases = 0;
    // Reading stops at the first row that does not parse as well as at the end of the file; the
    // count of 6 after the loop tells the two apart.
    while (in >> rate >> frames >> channels >> bits >> extra >> hex) {
        const auto header = BuildWaveHeader(rate, frames, channels, bits, extra);
        // Has to be an ASSERT, since the next line dereferences the header.
        ASSERT_TRUE(header.has_value()) << rate << " " << frames << " " << channels;
        EXPECT_EQ(hexOf(*header), hex) << rate << " " << frames << " " << channels << " " << bits;
        ++cases;
    }
    EXPECT_EQ(cases, 6);
}

TEST(HelpersTest, WriteWaveHeaderWritesTheFile) {
    test::TempDir dir;
    const std::string path = (dir / "mono.wav").string();
    test::writeFile(path, std::string(100, 'z')); // an existing file is truncated
    ASSERT_TRUE(WriteWaveHeader(path, 48000, 1000, 1, 16, 0));
    const std::string bytes = test::readFile(path);
    // Shows that the 100 old bytes are gone, and guards the fixed offsets read below.
    ASSERT_EQ(bytes.size(), kWaveHeaderSize);
    // Reads a little-endian number. Each char goes through uint8_t first, because a signed char of
    // 0x80 or more would be sign-extended and spoil the higher bytes.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(bytes[at])) |
               std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
               std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // 1000 mono frames of 2 bytes are 2000 data bytes, and the RIFF size adds the 36 header bytes
    // that follow its own field.
    EXPECT_EQ(u32(4), 2036u);              // RIFF size
    EXPECT_EQ(u32(28), 96000u);            // byte rate
    EXPECT_EQ(std::uint8_t(bytes[32]), 2); // block align
    EXPECT_EQ(u32(40), 2000u);             // data size

    EXPECT_FALSE(WriteWaveHeader((dir / "missing" / "x.wav").string(), 48000, 1, 1, 16, 0));
    // The values are checked before the file is opened, so a refused header leaves no empty file
    // behind.
    EXPECT_FALSE(WriteWaveHeader((dir / "bad.wav").string(), 48000, 1, 0, 16, 0));
    EXPECT_FALSE(std::ifstream((dir / "bad.wav").string()).good()) << "nothing created";
}

TEST(HelpersTest, WaveHeaderRefusesWhatDoesNotFit) {
    // The size limits are tight: 0x7FFFFFEE frames of 2 bytes are 0xFFFFFFDC, which still fits in
    // 32 bits, but the 36 header bytes bring the RIFF size to 0x100000000. One frame less is
    // accepted below.
    const struct {
        std::int32_t rate;
        std::int64_t frames;
        std::int32_t channels, bits;
        std::int64_t extra;
    } refused[] = {
        {48000, 10, 0, 16, 0},           // no channel
        {48000, 10, 1, 0, 0},            // no bits
        {48000, 10, 1, 4, 0},            // block align 0
        {48000, 10, 2, 0x40000, 0},      // channels * bits reaches 0x80000
        {48000, 10, 1, 100000, 0},       // bits per sample beyond 16 bits
        {0, 10, 1, 16, 0},               // no rate
        {48000, -1, 1, 16, 0},           // negative frames
        {48000, 10, 1, 16, -1},          // negative extra bytes
        {48000, 0x80000000LL, 1, 16, 0}, // data size beyond 32 bits
        {48000, 0x7FFFFFEELL, 1, 16, 0}, // RIFF size beyond 32 bits
        {0x7FFFFFFF, 1, 2, 16, 0},       // byte rate beyond 32 bits
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(BuildWaveHeader(c.rate, c.frames, c.channels, c.bits, c.extra).has_value())
            << c.rate << " " << c.frames << " " << c.channels << " " << c.bits << " " << c.extra;
    }
    // The largest sizes that still fit.
    EXPECT_TRUE(BuildWaveHeader(48000, 0x7FFFFFED, 1, 16, 1).has_value());
    // 0x7FFF channels of 16 bits make a block of 0xFFFE bytes, the largest even size a 16-bit
    // field can hold; one more channel would need 0x10000.
    EXPECT_TRUE(BuildWaveHeader(48000, 1, 0x7FFF, 16, 0).has_value());
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Runs against a registry file in a temporary folder, so the answers do not depend on the real
// user's settings.
TEST(FolderLookupTest, ReadFromTheSettingsStoreOrEmpty) {
    test::TempDir dir;
    platform::SetRegistryFile((dir / "registry.txt").string());
    // A value that is not in the store gives an empty text rather than an error.
    EXPECT_EQ(GetLocalAppDataDir(), "");
    EXPECT_EQ(GetCommonFilesDir(), "");
    {
        // The inner block ends this object's life before the lookup, which then has to find the
        // value in the store itself.
        platform::Registry user;
        ASSERT_TRUE(user.OpenKey(
            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell folders", true));
        ASSERT_TRUE(user.WriteString("Local AppData", "/home/user/appdata"));
    }
    EXPECT_EQ(GetLocalAppDataDir(), "/home/user/appdata");
    EXPECT_EQ(GetCommonFilesDir(), "") << "the machine store is always absent";
    // Takes the process off this test's registry file, so that later tests do not read the value
    // written here.
    platform::SetRegistryFile("");
}

} // namespace
} // namespace quorvel
