#pragma once

// Text is UTF-8 in memory; the 8-bit text of binary files and language files is Windows-1252.
// These convert at that boundary.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::platform {

// Every byte maps to a character; the five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control characters of the same value, so the conversion is lossless.
std::string Cp1252ToUtf8(std::string_view text);

// Characters without a Windows-1252 byte become `replacement`; malformed UTF-8 bytes too.
std::string Utf8ToCp1252(std::string_view text, char replacement = '?');

// Length of the valid UTF-8 sequence that starts at `pos` (1 for ASCII); 0 when the bytes there
// are not one (overlong forms, surrogates and values beyond U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);
bool IsValidUtf8(std::string_view text);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// Number of characters (code points) of a UTF-8 text, and its first `count` characters.
std::size_t Utf8Length(std::string_view text);
std::string Utf8Left(std::string_view text, std::size_t count);

// Case-insensitive comparison for ASCII letters (section, key and extension matching).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

// The texts one after another, built in one allocation by appending. Also the way to put a
// literal before a temporary: GCC 12 misreads the inlined insert of `"x" + f()` as a copy of more
// than 2^63 bytes and warns.
template <typename... Parts>
std::string Concat(const Parts&... parts) {
    const std::string_view views[] = {std::string_view(parts)...};
    std::size_t size = 0;
    for (const std::string_view v : views)
        size += v.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view v : views)
        text.append(v);
    return text;
}

} // namespace quorvel::platform
