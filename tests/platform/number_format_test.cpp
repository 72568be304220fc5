/*
 * Pins the platform layer's number formatting, rounding and parsing by comparing exact texts and
 * values. Formatting is checked twice, against a tab-separated oracle file and against
 * hand-written rows; rounding and parsing have tables of their own, and a closing loop sends
 * values out through FloatToStr and back in through StrToFloatDef. Two rounding rules live side by
 * side: the formatter takes exact halves away from zero, while Round and RoundToDecimals take them
 * to the even neighbour. The locale test changes process-wide state and must put it back before it
 * ends.
 */
#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The bulk of the cases: every format against texts that tests/oracles/number_format_cases.py
// derives from the format rules with Python's decimal arithmetic on the exact binary values.
TEST(NumberFormatTest, MatchesDecimalOracle) {
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/number_format_cases.txt");
    // ASSERT ends the test here; the loop below would just read nothing from a failed stream.
    ASSERT_TRUE(in) << "missing oracle output";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, bitsText, expected;
        int precision = 0, digits = 0;
        // Only the kind is read up to a tab; the next three fields come through >>, which skips
        // tabs by itself. The one tab left before the expected text has to be dropped by
        // ignore(1), or getline would make it part of that text.
        std::getline(fields, kind, '\t');
        fields >> precision >> digits >> bitsText;
        fields.ignore(1);
        std::getline(fields, expected);
        // The value travels as the 16 hex digits of its bits, so no decimal parsing can shift it:
        // 3FF0000000000000 is exactly 1.0. stoull throws on a line without hex digits, which fails
        // the test.
        const double value = std::bit_cast<double>(std::stoull(bitsText, nullptr, 16));
        // Any kind other than F, N or G is run as Exponent.
        const FloatFormat format = kind == "F"   ? FloatFormat::Fixed
                                   : kind == "N" ? FloatFormat::Number
                                   : kind == "G" ? FloatFormat::General
                                                 : FloatFormat::Exponent;
        EXPECT_EQ(FloatToStrF(value, format, precision, digits), expected)
            << kind << " p=" << precision << " d=" << digits << " value=" << value;
        ++cases;
    }
    // A loop over an empty or cut-off file would pass without checking much, so the number of
    // lines read is tested too.
    EXPECT_GT(cases, 1000);
}

// precision counts significant digits. digits counts decimals for Fixed and Number, but the least
// number of exponent digits for Exponent and General: -1.5e-7 with digits 2 ends in E-07.
struct FormatCase {
    double value;
    FloatFormat format;
    int precision;
    int digits;
    const char* expected;
};

// Cases stated with the program's own formats, and the boundaries that matter to its texts.
TEST(NumberFormatTest, StatedExamplesAndBoundaries) {
    // The rows expect one single rounding, at the coarser of the two places that precision and
    // digits ask for. 2.345 with 3 digits and 1 decimal is rounded at the tenths to 2.3; going
    // through 2.35 first would end at 2.4. 1.4 with 1 digit and 2 decimals is rounded at the units
    // to 1 and then padded to 1.00. Whether the integer part still fits the precision is decided
    // after rounding: 999.96 becomes 1000, four digits against three, hence 1E3.
    const FormatCase cases[] = {
        {2.345, FloatFormat::Fixed, 3, 1, "2.3"}, // stated example
        {1.4, FloatFormat::Fixed, 1, 2, "1.00"},  // stated example: 1 digit, 2 decimals
        {1000.0, FloatFormat::Number, 4, 1, "1,000.0"},
        {1.01, FloatFormat::Number, 4, 3, "1.010"},
        {-20000.0, FloatFormat::Fixed, 3, 0, "-2E4"}, // too many integer digits: exponent form
        {-200.0, FloatFormat::Fixed, 4, 2, "-200.00"},
        {99.99, FloatFormat::Number, 4, 2, "99.99"},
        {99.996, FloatFormat::Number, 4, 2, "100.00"}, // rounding carries into a new digit
        {999.96, FloatFormat::Number, 3, 1, "1E3"},    // ... and past the precision
        {0.96, FloatFormat::Fixed, 1, 1, "1.0"},
        {0.006, FloatFormat::Fixed, 15, 2, "0.01"},
        {0.004, FloatFormat::Fixed, 15, 2, "0.00"},
        {-0.001, FloatFormat::Fixed, 15, 2, "0.00"}, // no "-0.00"
        {0.125, FloatFormat::Fixed, 15, 2, "0.13"},  // exact half: away from zero
        {-0.125, FloatFormat::Fixed, 15, 2, "-0.13"},
        {2.675, FloatFormat::Fixed, 15, 2, "2.67"}, // stored just below the half
        {1234567.891, FloatFormat::Number, 15, 2, "1,234,567.89"},
        {-1234.5, FloatFormat::Number, 6, 1, "-1,234.5"},
        {123.0, FloatFormat::Number, 3, 0, "123"},
        {1.5e7, FloatFormat::Fixed, 6, 2, "1.5E07"}, // fall-back keeps digits as exponent digits
        {0.1, FloatFormat::General, 15, 0, "0.1"},
        {0.1, FloatFormat::General, 18, 0, "0.100000000000000006"},
        {1e15, FloatFormat::General, 15, 0, "1E15"},
        {123456789012345.0, FloatFormat::General, 15, 0, "123456789012345"},
        {0.0001, FloatFormat::General, 15, 0, "0.0001"},
        {0.00009, FloatFormat::General, 15, 0, "9E-5"},
        {-1.5e-7, FloatFormat::General, 15, 2, "-1.5E-07"},
        {0.0, FloatFormat::General, 15, 0, "0"},
        {-0.0, FloatFormat::Fixed, 4, 2, "0.00"},
        {1234.5, FloatFormat::Exponent, 4, 2, "1.235E+03"},
        {0.0, FloatFormat::Exponent, 4, 2, "0.000E+00"},
        {-0.00123, FloatFormat::Exponent, 2, 3, "-1.2E-003"},
        {7.0, FloatFormat::Exponent, 1, 0, "7E+0"},
        {kNaN, FloatFormat::Fixed, 4, 2, "NAN"},
        {kInf, FloatFormat::Number, 4, 2, "INF"},
        {-kInf, FloatFormat::General, 15, 0, "-INF"},
        {1.0, FloatFormat::Fixed, 0, -3, "1"}, // precision taken as 1, digits as 0
        {1.0, FloatFormat::Fixed, 30, 30, "1.000000000000000000"}, // both capped at 18
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.expected)
            << c.value << " p=" << c.precision << " d=" << c.digits;
    }
    EXPECT_EQ(FloatToStr(1.0 / 3.0), "0.333333333333333");
    // Precision limits where rounding happens, not the length of the text: ten digits appear here
    // although it is 6.
    EXPECT_EQ(FormatFixed(1000.0, 6, 6), "1000.000000");
    EXPECT_EQ(FormatNumber(12345.678, 6, 2), "12,345.70"); // 6 digits, then 2 decimals
}

// Values whose decisive digit lies far beyond the 40 spare digits: only an exact expansion
// tells these apart (the first is a hair below a half, the second a hair above).
TEST(NumberFormatTest, DecidesNearHalvesOnTheExactValue) {
    // This is 0.49999999999999994. Rounding it to 15 digits first would give 0.5, and then 1.
    const double belowHalf = std::nextafter(0.5, 0.0);
    EXPECT_EQ(FormatFixed(belowHalf, 15, 0), "0");
    EXPECT_EQ(FormatFixed(0.5, 15, 0), "1");
    const double justAbove = std::nextafter(2.5, 3.0);
    EXPECT_EQ(FormatFixed(justAbove, 15, 0), "3");
    // The smallest positive double has no digit within 18 decimals, so Fixed shows zeros, while
    // General counts from the first significant digit and shows 18 of them.
    EXPECT_EQ(FormatFixed(5e-324, 1, 18), "0.000000000000000000");
    EXPECT_EQ(FloatToStrF(5e-324, FloatFormat::General, 18, 0), "4.94065645841246544E-324");
}

// Streams and C formatting follow the global locales; the number texts must not.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte value 3, not the character '3': groups of three. With this facet in effect, 1234.5
    // would come out as 1.234,5.
    std::string do_grouping() const override { return "\3"; }
};

TEST(NumberFormatTest, IgnoresTheProcessLocale) {
    // A locale built from a facet has no name, so it can't be relied on to set the C locale as
    // well; that is done separately below.
    const std::locale savedGlobal = std::locale::global(
        std::locale(std::locale::classic(), new CommaDecimal)); // the locale owns the facet
    // Copied into a string because the next setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(FormatNumber(1234.5, 6, 1), "1,234.5");
    EXPECT_EQ(FloatToStrF(1.5e-7, FloatFormat::General, 15, 0), "1.5E-7");
    double parsed = 0;
    EXPECT_TRUE(TryStrToFloat("1.25", parsed));
    EXPECT_EQ(parsed, 1.25);
    EXPECT_FALSE(TryStrToFloat("1,25", parsed));
    // Both locales belong to the whole process and would leak into later tests. The checks above
    // are EXPECTs, which carry on after a failure, so a failed one still gets here.
    std::setlocale(LC_ALL, savedC.c_str());
    std::locale::global(savedGlobal);
    if (!german) std::cout << "(no German C locale installed; checked the C++ locale only)\n";
}

TEST(NumberFormatTest, RoundGoesHalfToEven) {
    // Several rows catch the shortcut of adding 0.5 and cutting off: 0.49999999999999994 + 0.5 is
    // rounded to 1.0 in double arithmetic, and 4503599627370497 + 0.5 to 4503599627370498. Values
    // beyond 64 bits stop at the nearest limit and NaN gives 0, where a plain cast would be
    // undefined.
    const struct {
        double value;
        std::int64_t expected;
    } cases[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {62.5, 62}, // stated example
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {2.4999999999999996, 2},
        {0.49999999999999994, 0},
        {-7.51, -8},
        {4503599627370497.0, 4503599627370497},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
        {kNaN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Round(c.value), c.expected) << c.value;
    }
}

TEST(NumberFormatTest, RoundToDecimals) {
    // Results are compared exactly, so each must be the very double its literal denotes. Near
    // 123456789012345.67 neighbouring doubles lie 1/64 apart, wider than four decimals, so the
    // value has to come back unchanged.
    const struct {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {1234.5678, 2, 1234.57}, {0.125, 2, 0.12}, // exact half: even neighbour
        {0.375, 2, 0.38},        {-0.125, 2, -0.12},
        {99.99996, 4, 100.0},    {12345.65, 1, 12345.6},
        {2.5, 0, 2.0},           {7.25, -1, 7.0}, // a negative count is taken as 0
        {1e300, 4, 1e300},       {123456789012345.67, 4, 123456789012345.67},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToDecimals(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals;
    }
    // NaN is unequal to itself, so EXPECT_EQ can't be used here.
    EXPECT_TRUE(std::isnan(RoundToDecimals(kNaN, 2)));
    EXPECT_EQ(RoundToDecimals(-kInf, 2), -kInf);
}

TEST(NumberFormatTest, ParsesIntegersWithDefaults) {
    // Outer blanks are dropped and the rest must be a number to its last character. One sign may
    // stand before the $ or 0x prefix, so -$10 is -16. 2147483648, one past the 32-bit maximum, is
    // refused rather than wrapped.
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"42", true, 42},
        {" -17 ", true, -17},
        {"+8", true, 8},
        {"$FF", true, 255},
        {"0x10", true, 16},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
        {"2147483648", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"12abc", false, 0},
        {"1.5", false, 0},
        {"1,000", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
        {"0x", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        // No row has 99 as its value, so getting 99 proves that the default was used.
        EXPECT_EQ(StrToIntDef(c.text, 99), c.ok ? c.value : 99) << c.text;
    }
    std::int64_t wide = 0;
    // The magnitude 9223372036854775808 doesn't fit a positive 64-bit integer, so reading the
    // digits first and negating afterwards would overflow.
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", wide));
    EXPECT_EQ(wide, std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", wide));
    EXPECT_EQ(StrToInt64Def("x", -5), -5);
}

TEST(NumberFormatTest, ParsesFloatsWithDefaults) {
    // Digits on one side of the point are enough, but an exponent needs digits both before and
    // after its e. Overflow such as 1e999 is a failure, not infinity.
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.25", true, 1.25},
        {" -3.5e2 ", true, -350.0},
        {"+.5", true, 0.5},
        {"7.", true, 7.0},
        {"1E-3", true, 0.001},
        {"1,5", false, 0},
        {"1.2.3", false, 0},
        {"", false, 0},
        {"e5", false, 0},
        {"1e", false, 0},
        {"1e999", false, 0},
        {"-1e309", false, 0},
        {"+-2", false, 0},
        {"0x1p3", false, 0},
        {"1e308", true, 1e308},
        // What the formatter writes for values that are none is no number to read back.
        {"inf", false, 0},
        {"-INF", false, 0},
        {"NaN", false, 0},
        {"-nan", false, 0},
        {"infinity", false, 0},
    };
    for (const auto& c : cases) {
        double value = 0;
        EXPECT_EQ(TryStrToFloat(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(StrToFloatDef(c.text, -1.0), c.ok ? c.value : -1.0) << c.text;
    }
    // What the general form writes (15 digits) reads back to within its precision.
    for (double v : {0.1, -1234.5678, 1e-7, 6.02214076e23, 1.0 / 3.0}) {
        // Fifteen digits leave a relative error of at most 5e-15, half of what is allowed here.
        // The default 0.0 lies outside the tolerance of every v, so a failed parse shows up.
        EXPECT_NEAR(StrToFloatDef(FloatToStr(v), 0.0), v, std::fabs(v) * 1e-14) << v;
    }
}

} // namespace
} // namespace quorvel::platform
