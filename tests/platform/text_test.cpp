/*
 * Checks the conversions between Windows-1252 and UTF-8, the UTF-8 sequence rules, and the helpers
 * for length, case and joining. The upper half of the code page is compared with a table read from
 * the test data folder, and each byte is also converted back, so both directions have to agree.
 * Input that is malformed or has no Windows-1252 byte comes from fixed cases, written as hex
 * escapes that do not depend on the encoding of the source.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace quorvel::platform {
namespace {

// Two hex digits make one byte: "c281" gives C2 81. Comparing i + 1 with the size drops an odd
// last digit and also copes with an empty text.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(TextTest, Windows1252AgreesWithPythonsCodec) {
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/text/cp1252.txt");
    ASSERT_TRUE(in);
    int defined = 0, undefinedBytes = 0;
    std::string byteHex, utf8Hex;
    // A row is a byte in hex, then its UTF-8 bytes in hex or the word "undefined".
    while (in >> byteHex >> utf8Hex) {
        const char byte = static_cast<char>(std::stoi(byteHex, nullptr, 16));
        const std::string utf8 = Cp1252ToUtf8(std::string(1, byte));
        if (utf8Hex == "undefined") {
            // Kept losslessly as the C1 control of the same value.
            EXPECT_EQ(utf8, fromHex("c2" + byteHex)) << byteHex;
            ++undefinedBytes;
        } else {
            EXPECT_EQ(utf8, fromHex(utf8Hex)) << byteHex;
            ++defined;
        }
        EXPECT_EQ(Utf8ToCp1252(utf8), std::string(1, byte)) << byteHex;
    }
    // Without this count a table cut short would pass, as the loop would just run fewer times.
    EXPECT_EQ(defined + undefinedBytes, 128);
    for (int b = 0; b < 0x80; ++b) {
        // Built from a count and a character, the string keeps the zero byte of b = 0.
        const std::string ascii(1, static_cast<char>(b));
        EXPECT_EQ(Cp1252ToUtf8(ascii), ascii);
        EXPECT_EQ(Utf8ToCp1252(ascii), ascii);
    }
}

TEST(TextTest, Utf8WithoutWindows1252ByteOrMalformedIsReplaced) {
    struct Case {
        std::string utf8;
        std::string expected;
    };
    const Case cases[] = {
        {"\xE2\x88\x9E", "?"},                // infinity sign: no Windows-1252 byte
        {"a\xF0\x9F\x8E\xB5z", "a?z"},        // a 4-byte character
        {"\xC0\x80", "??"},                   // overlong NUL
        {"\xED\xA0\x80", "???"},              // a surrogate
        {"\xF4\x90\x80\x80", "????"},         // beyond U+10FFFF
        {"\xC3", "?"},                        // cut short
        {"x\x80y", "x?y"},                    // stray continuation byte
        {"\xC3\xA4\xE2\x82\xAC", "\xE4\x80"}, // a-umlaut and euro
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.expected) << c.utf8;
    EXPECT_EQ(Utf8ToCp1252("\xE2\x88\x9E", '_'), "_");
}

TEST(TextTest, SequenceLengthsAndValidity) {
    struct Case {
        std::string text;
        std::size_t length;
    };
    const Case cases[] = {{"A", 1},
                          {"\xC3\xA4", 2},
                          {"\xE2\x82\xAC", 3},
                          {"\xF0\x9F\x8E\xB5", 4},
                          {"\xC1\xBF", 0},
                          {"\xE0\x9F\xBF", 0},
                          {"\xED\xBF\xBF", 0},
                          {"\xF4\x90\x80\x80", 0},
                          {"\xF8\x88\x80\x80\x80", 0},
                          {"\xE2\x82", 0},
                          {"\x80", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8SequenceLength(c.text, 0), c.length) << c.text;
        EXPECT_EQ(IsValidUtf8(c.text), c.length == c.text.size()) << c.text;
    }
    // An offset at the end of the text starts no sequence, so the length is 0, as for malformed
    // bytes.
    EXPECT_EQ(Utf8SequenceLength("A", 1), 0u);
    EXPECT_TRUE(IsValidUtf8(""));
}

TEST(TextTest, CharacterCountsAndCaseFolding) {
    // The literal is split because a hex escape takes in each hex digit that follows: the "e"
    // would join \x9F.
    EXPECT_EQ(Utf8Length("Gr\xC3\xB6\xC3\x9F"
                         "e"),
              5u);
    // The limit counts characters, not bytes: three characters are four bytes here.
    EXPECT_EQ(Utf8Left("Gr\xC3\xB6\xC3\x9F"
                       "e",
                       3),
              "Gr\xC3\xB6");
    EXPECT_EQ(Utf8Left("abc", 10), "abc");
    EXPECT_EQ(Utf8Left("abc", 0), "");
    EXPECT_TRUE(EqualsIgnoreCase("Allgemein", "ALLGEMEIN"));
    EXPECT_FALSE(EqualsIgnoreCase("Allgemein", "Allgemeine"));
    EXPECT_FALSE(EqualsIgnoreCase("\xC3\xA4", "\xC3\x84")) << "only ASCII letters fold";
    EXPECT_EQ(ToLowerAscii("ZORSettings140.INI"), "zorsettings140.ini");
    EXPECT_EQ(ToUpperAscii("a.qld"), "A.QLD");
}

TEST(TextTest, ConcatJoinsLiteralsStringsAndTemporaries) {
    const std::string name = "Trace";
    const std::string joined = Concat(" ", name, std::string(" #"), std::to_string(12), "");
    EXPECT_EQ(joined, " Trace #12");
    EXPECT_EQ(Concat("", std::string_view()), "");
}

} // namespace
} // namespace quorvel::platform
