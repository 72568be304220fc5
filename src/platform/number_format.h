#pragma once

// Number texts as the program shows and writes them: fixed, number (with thousands separators),
// general (shortest) and exponent formats with a count of significant digits (precision) and of
// decimals, integer rounding half to even, and number parsing with defaults.
//
// The decimal separator is always "." and the thousands separator always ","; nothing here reads
// or changes the process locale, so worker threads and exports get the same texts everywhere.
// All routines are pure and safe to call from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::platform {

inline constexpr char kDecimalSeparator = '.';
inline constexpr char kThousandSeparator = ',';

enum class FloatFormat {
    // Shortest text with at most `precision` significant digits, trailing zeros removed. Plain
    // notation while the integer part has at most `precision` digits and the value is at least
    // 0.0001 in magnitude; otherwise scientific ("1.5E-7", "1E20") with at least `digits`
    // exponent digits (0 to 4) and no "+".
    General,
    // "-d.dddE+dd": `precision` significant digits in all, the exponent with its sign and at
    // least `digits` digits (0 to 4).
    Exponent,
    // The value rounded to `precision` significant digits and to `digits` decimals (whichever
    // keeps fewer digits), written with exactly `digits` decimals. When the rounded value's
    // integer part has more digits than `precision`, the General form with `digits` as the
    // minimum exponent digits is written instead ("-2E4" for -20000 with precision 3).
    Fixed,
    // As Fixed, with a thousands separator every three digits of the integer part.
    Number,
};

// The number text of `value`. Rounding is done once, on the exact binary value, with halves
// away from zero (0.125 with two decimals gives "0.13"; 2.675, stored as 2.67499999..., gives
// "2.67"). `precision` is taken in 1..18 and `digits` in 0..18. A result that rounds to zero
// has no minus sign. Not-a-number gives "NAN", infinities "INF" and "-INF".
std::string FloatToStrF(double value, FloatFormat format, int precision, int digits);

// Shorthands: FloatToStr is the General form with 15 significant digits (the program's
// "shortest decimal form"); FormatFixed and FormatNumber name precision and decimals.
std::string FloatToStr(double value);
std::string FormatFixed(double value, int precision, int decimals);
std::string FormatNumber(double value, int precision, int decimals);

// Nearest integer, halves to the even neighbour (2.5 gives 2, 3.5 gives 4, -2.5 gives -2).
// Not-a-number gives 0; values beyond the 64-bit range give its nearest end.
std::int64_t Round(double value);

// The value rounded half to even to a multiple of 10^-decimals (decimals 0..22; negative counts
// are taken as 0), as the double nearest that decimal. Non-finite values come back unchanged.
double RoundToDecimals(double value, int decimals);

// Parsing with "." as the only decimal separator. Blanks around the text are ignored; no
// thousands separators. Integers: optional sign and decimal digits, or "$"/"0x" followed by
// hexadecimal digits; out of range fails. Floats: optional sign, digits with an optional
// fraction and exponent; the result is always finite: out of range, "INF" and "NAN" fail.
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
bool TryStrToFloat(std::string_view text, double& value);
// As TryStrToFloat, where a single comma in a number without a dot is its decimal point, as
// users with German settings type numbers and as such installations wrote them to files.
bool TryStrToFloatDecimalComma(std::string_view text, double& value);
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t fallback);
double StrToFloatDef(std::string_view text, double fallback);

} // namespace quorvel::platform
