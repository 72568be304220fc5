/*
 * Turns doubles into text and text into numbers, and rounds doubles, with results that do not
 * depend on the locale. Formatting runs in two stages: toDecimal rounds the value once into sign,
 * digits and exponent, and a layout function then places the separators, zeros and exponent
 * without rounding again. FloatToStrF picks the layout, and the other formatting functions go
 * through it. The parsers take the whole trimmed text or nothing, and leave the caller's value
 * untouched when they return false. Nothing here keeps state between calls.
 */
#include "platform/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace quorvel::platform {

namespace {

constexpr int kMaxPrecision = 18;
constexpr int kMaxDigits = 18;
constexpr int kMaxExponentDigits = 4;
// Asks for every decimal the value has: general and exponent forms round by precision alone.
constexpr long long kAllDecimals = 9999;

// A decimal rounding of a double: value = 0.d1d2d3... * 10^exponent. `digits` has no trailing
// zeros and is empty for zero.
struct Decimal {
    // Stays false when the value rounds to zero, so no minus sign is printed before a bare zero.
    bool negative = false;
    // When positive, the number of digits before the separator: 1200 is digits 12 with exponent 4,
    // and 0.05 is digit 5 with exponent -1.
    int exponent = 0;
    std::string digits;
};

// Significant digits of a positive finite value in scientific form with `precision` decimals
// after the first digit; returns the exponent in Decimal's convention.
int scientificDigits(double magnitude, int precision, std::string& digits) {
    // 767 significant digits are the most any double needs, so 800 is exact.
    std::array<char, 1024> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                      std::chars_format::scientific, precision);
    const std::string_view text(buffer.data(),
                                static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = text.find('e');
    digits.clear();
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') digits.push_back(text[i]);
    }
    int exponent = 0;
    // from_chars accepts a leading minus but no plus, so a plus is stepped over by hand.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                    exponent);
    // to_chars puts the point after the first digit and Decimal puts it before, hence the one
    // more: 1.5e+00 becomes 0.15 * 10^1.
    return exponent + 1;
}

// Rounds |value| once, halves away from zero, keeping at most `precision` significant digits and
// no digit below 10^-decimals. Only the exact digit after the last kept one decides, so a
// rendering with spare digits is enough unless rounding to those spare digits carried into it.
Decimal toDecimal(double value, int precision, long long decimals) {
    Decimal result;
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) return result;

    constexpr int kSpareDigits = 40;
    std::string digits;
    int exponent = scientificDigits(magnitude, kSpareDigits, digits);
    // Number of leading digits to keep. For 1234.565 with two decimals the exponent is 4, so six
    // digits stay unless precision is smaller. Zero means that only a round-up can leave a digit;
    // a negative count means the value is below a tenth of the last decimal place.
    long long wanted = std::min<long long>(precision, exponent + decimals);
    // Only zeros after the deciding digit may mean that the short rendering was itself rounded up,
    // say from 4999... to 5000..., which would turn a value just under a half into a half. The
    // exact rendering settles it. The carry may also have raised the exponent, so the count is
    // worked out again.
    if (wanted >= 0 &&
        digits.find_first_not_of('0', static_cast<std::size_t>(wanted) + 1) == std::string::npos) {
        exponent = scientificDigits(magnitude, 800, digits);
        wanted = std::min<long long>(precision, exponent + decimals);
    }
    if (wanted < 0) return result;
    const auto kept = static_cast<std::size_t>(wanted);

    std::string out = digits.substr(0, kept);
    // The index is in range, as at most 18 digits are kept and at least 41 were rendered. With
    // none kept, 0.006 at two decimals is decided by its 6 and becomes 0.01, while 0.004 becomes
    // zero.
    if (digits[kept] >= '5') {
        std::size_t i = out.size();
        while (i > 0 && out[i - 1] == '9') {
            out[--i] = '0';
        }
        // Every kept digit was a 9, or none was kept, so the number gains a place: 9.996 at three
        // digits goes from 999 to 1000 with exponent 2, and the zeros are then stripped to leave
        // 1, which stands for 10.
        if (i == 0) {
            out.insert(out.begin(), '1');
            ++exponent;
        } else {
            ++out[i - 1];
        }
    }
    const std::size_t last = out.find_last_not_of('0');
    if (last == std::string::npos) return result;
    out.resize(last + 1);
    result.negative = std::signbit(value);
    result.exponent = exponent;
    result.digits = std::move(out);
    return result;
}

void appendExponent(std::string& text, int exponent, bool plusSign, int minDigits) {
    text.push_back('E');
    if (exponent < 0) {
        text.push_back('-');
    } else if (plusSign) {
        text.push_back('+');
    }
    const std::string number = std::to_string(std::abs(exponent));
    if (static_cast<int>(number.size()) < minDigits) {
        text.append(static_cast<std::size_t>(minDigits) - number.size(), '0');
    }
    text += number;
}

std::string formatGeneral(const Decimal& d, int precision, int exponentDigits) {
    if (d.digits.empty()) return "0";
    std::string text = d.negative ? "-" : "";
    const int count = static_cast<int>(d.digits.size());
    if (d.exponent > precision || d.exponent < -3) {
        text.push_back(d.digits[0]);
        if (count > 1) {
            text.push_back(kDecimalSeparator);
            text.append(d.digits, 1);
        }
        appendExponent(text, d.exponent - 1, false, exponentDigits);
    } else if (d.exponent <= 0) {
        text.push_back('0');
        text.push_back(kDecimalSeparator);
        text.append(static_cast<std::size_t>(-d.exponent), '0');
        text += d.digits;
    } else if (count <= d.exponent) {
        text += d.digits;
        text.append(static_cast<std::size_t>(d.exponent - count), '0');
    } else {
        text.append(d.digits, 0, static_cast<std::size_t>(d.exponent));
        text.push_back(kDecimalSeparator);
        text.append(d.digits, static_cast<std::size_t>(d.exponent));
    }
    return text;
}

// Here precision counts all mantissa digits, the first included, and missing ones are filled with
// zeros: 1.5 at precision 3 has the mantissa digits 150.
std::string formatExponent(const Decimal& d, int precision, int exponentDigits) {
    std::string text = d.negative ? "-" : "";
    const std::string digits = d.digits.empty() ? "0" : d.digits;
    text.push_back(digits[0]);
    if (precision > 1) {
        text.push_back(kDecimalSeparator);
        std::string rest = digits.substr(1);
        rest.resize(static_cast<std::size_t>(precision - 1), '0');
        text += rest;
    }
    appendExponent(text, d.digits.empty() ? 0 : d.exponent - 1, true, exponentDigits);
    return text;
}

// Expects digits without a sign, since it counts places from the right end: 1234567 splits into 1,
// 234 and 567.
std::string groupThousands(const std::string& integerPart) {
    std::string grouped;
    const std::size_t n = integerPart.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) grouped.push_back(kThousandSeparator);
        grouped.push_back(integerPart[i]);
    }
    return grouped;
}

std::string formatFixed(const Decimal& d, int decimals, bool thousands) {
    const int count = static_cast<int>(d.digits.size());
    std::string integerPart;
    std::string fraction;
    if (d.exponent > 0) {
        integerPart = d.digits.substr(0, static_cast<std::size_t>(std::min(count, d.exponent)));
        // Puts back the trailing zeros that toDecimal stripped, such as the two in 1200.
        integerPart.append(static_cast<std::size_t>(std::max(0, d.exponent - count)), '0');
        if (count > d.exponent) fraction = d.digits.substr(static_cast<std::size_t>(d.exponent));
    } else {
        integerPart = "0";
        if (count > 0)
            fraction = std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
    }
    std::string text = d.negative && count > 0 ? "-" : "";
    text += thousands ? groupThousands(integerPart) : integerPart;
    if (decimals > 0) {
        // This only ever pads: toDecimal was given the same number of decimals and kept nothing
        // beyond them.
        fraction.resize(static_cast<std::size_t>(decimals), '0');
        text.push_back(kDecimalSeparator);
        text += fraction;
    }
    return text;
}

// From 2^52 on every double is an integer.
constexpr double kNoFractionFrom = 4503599627370496.0;

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, because floor makes
// the fraction non-negative for negative values too.
double roundHalfEven(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= kNoFractionFrom) return value;
    const double below = std::floor(value);
    const double fraction = value - below; // exact for |value| < 2^52
    if (fraction > 0.5) return below + 1.0;
    if (fraction < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// Out-of-range precision and digits are clamped, not refused. In the Fixed and Number forms digits
// is the count of decimals; in the General and Exponent forms it is the least number of exponent
// digits, at most 4.
std::string FloatToStrF(double value, FloatFormat format, int precision, int digits) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    precision = std::clamp(precision, 1, kMaxPrecision);
    digits = std::clamp(digits, 0, kMaxDigits);
    const int exponentDigits = std::min(digits, kMaxExponentDigits);
    switch (format) {
    case FloatFormat::General:
        return formatGeneral(toDecimal(value, precision, kAllDecimals), precision, exponentDigits);
    case FloatFormat::Exponent:
        return formatExponent(toDecimal(value, precision, kAllDecimals), precision, exponentDigits);
    case FloatFormat::Fixed:
    case FloatFormat::Number: {
        const Decimal d = toDecimal(value, precision, digits);
        // Tested after rounding, which can add a place. An integer part longer than precision
        // falls back to the general form: 12345.6 at precision 3 with two decimals has the
        // mantissa digits 123 and ends in E04.
        if (d.exponent > precision) return formatGeneral(d, precision, exponentDigits);
        return formatFixed(d, digits, format == FloatFormat::Number);
    }
    }
    return {};
}

// Fifteen digits hide binary noise, so 0.1 + 0.2 shows as 0.3; in exchange, neighbouring doubles
// can give the same text.
std::string FloatToStr(double value) {
    return FloatToStrF(value, FloatFormat::General, 15, 0);
}

// Decimals beyond precision are shown as zeros: 1.23456 with precision 3 and four decimals keeps
// 1.23 and prints the decimals 2300.
std::string FormatFixed(double value, int precision, int decimals) {
    return FloatToStrF(value, FloatFormat::Fixed, precision, decimals);
}

std::string FormatNumber(double value, int precision, int decimals) {
    return FloatToStrF(value, FloatFormat::Number, precision, decimals);
}

// Rounds halves to even and saturates at the ends of the range, infinities included; NaN gives 0.
std::int64_t Round(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = roundHalfEven(value);
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // The largest int64 has no exact double, so the test is against 2^63 itself, which no longer
    // fits. On the negative side -2^63 does fit, hence the strict comparison.
    if (rounded >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

// Rounds the scaled product with halves to even, unlike the formatter, which rounds the exact
// value away from zero: 0.125 at two decimals gives 0.12 here but prints as 0.13. Decimals are
// clamped to 0..22, the powers of ten a double holds exactly. NaN, infinities and values whose
// scaling overflows come back unchanged.
double RoundToDecimals(double value, int decimals) {
    static constexpr std::array<double, 23> kPowers = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double scale = kPowers[static_cast<std::size_t>(std::clamp(decimals, 0, 22))];
    const double scaled = value * scale;
    // Past 2^52 the double has no finer decimals to remove: the value is its own rounding.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= kNoFractionFrom) return value;
    return roundHalfEven(scaled) / scale;
}

// Accepts one sign, then an optional hex prefix, then digits, so -$10 is -16. Hex is a magnitude
// and not a bit pattern: $FFFFFFFFFFFFFFFF is refused, not read as -1.
bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Refuses a lone sign or prefix, and a second sign as in +-5 or $-5.
    if (text.empty() || text[0] == '+' || text[0] == '-') return false;
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        if (magnitude > kMaxPositive + 1) return false;
        // 2^63 has no positive int64 to negate, so the minimum is named directly.
        value = magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude > kMaxPositive) return false;
        value = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

// Parses at 64 bits and then checks the range, so $FFFFFFFF is refused instead of wrapping to -1.
bool TryStrToInt(std::string_view text, std::int32_t& value) {
    std::int64_t wide = 0;
    if (!TryStrToInt64(text, wide) || wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(wide);
    return true;
}

bool TryStrToFloat(std::string_view text, double& value) {
    text = trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Only finite numbers: "INF" and "NAN" are what the formatter writes for values that are
    // none, and a reader that took them back would pass them on as measurements.
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
    double parsed = 0.0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    // Trailing characters and magnitudes outside the range of a double, such as 1e999, both fail.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    value = negative ? -parsed : parsed;
    return true;
}

// The comma is only ever the decimal separator: 1,234 reads as 1.234, while 1,234,567 and 1.234,5
// are refused. Text without a comma may use a point.
bool TryStrToFloatDecimalComma(std::string_view text, double& value) {
    const auto commas = std::count(text.begin(), text.end(), ',');
    if (commas == 0) return TryStrToFloat(text, value);
    if (commas > 1 || text.find('.') != std::string_view::npos) return false;
    std::string dotted(text);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    return TryStrToFloat(dotted, value);
}

// The fallback also covers numbers that do not fit: 3000000000 returns it.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    std::int32_t value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t fallback) {
    std::int64_t value = 0;
    return TryStrToInt64(text, value) ? value : fallback;
}

double StrToFloatDef(std::string_view text, double fallback) {
    double value = 0.0;
    return TryStrToFloat(text, value) ? value : fallback;
}

} // namespace quorvel::platform
