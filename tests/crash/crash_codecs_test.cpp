/*
 * Compares the crash library's MD5, CRC-16, Base64 and TEA code with fixed values and with a
 * Python script. In the random test the same bytes go two ways: through the library into a list of
 * expected answers, and as hex words into a case file that the script answers line by line. The
 * two lists are then compared by index, so their order has to match. The cipher also has a
 * program-wide key, which one test sets and replaces again before it ends.
 */
#include "crash/crash_codecs.h"

#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace quorvel::crash {
namespace {

// Three chars hold two digits and the terminating NUL. Digits are lower case, as in the digests
// below, and zero bytes give an empty string.
std::string hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}
std::string hex(std::string_view t) {
    return hex(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
}
// Case lines are split at spaces, so an empty field is written as "-" to keep its place.
std::string word(const std::string& h) {
    return h.empty() ? "-" : h;
}

TEST(CrashCodecs, PublishedCheckValues) {
    const Md5 abc = MD5Digest("abc", 3);
    EXPECT_EQ(hex(abc.data(), abc.size()), "900150983cd24fb0d6963f7d28e17f72");
    const Md5 empty = MD5Digest("", 0);
    EXPECT_EQ(hex(empty.data(), empty.size()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Crc16Text("123456789"), 0x31C3);
    // No input leaves the CRC at its starting value of 0.
    EXPECT_EQ(Crc16Text(""), 0);
    EXPECT_EQ(Base64EncodeText("Man"), "TWFu");
    EXPECT_EQ(Base64EncodeText("Ma"), "TWE=");
    EXPECT_EQ(Base64EncodeText("M"), "TQ==");
}

TEST(CrashCodecs, Base64DecodingRules) {
    struct Case {
        const char* in;
        std::string out;
    } cases[] = {
        {"", ""},      {"TWFu", "Man"}, {"TWE=", "Ma"},
        {"TQ==", "M"}, {"TWFuT", ""},   {"TWF", ""}, // lengths that are not a multiple of 4
        {"TQ=A", "M"},                               // the length counts the second-to-last "="
        {"Q===", "."},                               // nothing decodable: the pre-filled "." stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64DecodeText(c.in), c.out) << c.in;
}

TEST(CrashCodecs, ProgramWideKeyAndChaining) {
    // Zero bytes change nothing; a round trip through the tool's encryption gives the input back
    // for every tail length, also in place.
    SetCipherKeyFromPassPhrase("pass phrase");
    EXPECT_EQ(CurrentCipherKey(), CipherKeyFromPassPhrase("pass phrase"));
    std::uint8_t untouched = 0x5A;
    // The overload without a key argument uses the program-wide key.
    TEADecryptBuffer(&untouched, &untouched, 0);
    EXPECT_EQ(untouched, 0x5A);

    const CipherKey key = CurrentCipherKey();
    // TEA works on groups of 8 bytes, so 1 to 25 covers each tail length from 0 to 7 and up to
    // three whole groups.
    for (std::size_t n = 1; n <= 25; ++n) {
        std::vector<std::uint8_t> plain(n), buffer(n);
        for (std::size_t i = 0; i < n; ++i)
            plain[i] = std::uint8_t(i * 37 + n);
        // Encrypts with the key passed in, while the decryption below takes the program-wide one,
        // so the round trip also proves that both are the same.
        TEAEncryptBuffer(plain.data(), buffer.data(), n, key);
        EXPECT_NE(buffer, plain);
        TEADecryptBuffer(buffer.data(), buffer.data(), n);
        EXPECT_EQ(buffer, plain) << n;
    }
    // The key outlives the test, so the one set above is replaced.
    SetCipherKeyFromPassPhrase("");
}

TEST(CrashCodecs, AgreeWithPythonOnRandomInput) {
    test::TempDir dir;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(12137);
    std::vector<std::string> cases, expected;
    const auto bytes = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s)
            c = char(random());
        return s;
    };
    // Lengths around the MD5 padding limits (55/56/64) and the Base64 and cipher groups.
    for (std::size_t n : {0, 1, 2, 3, 7, 8, 9, 55, 56, 63, 64, 65, 119, 120, 1000}) {
        const std::string data = bytes(n);
        cases.push_back("md5 " + word(hex(data)));
        const Md5 d = MD5Digest(data.data(), n);
        expected.push_back(hex(d.data(), d.size()));
        cases.push_back("b64 " + word(hex(data)));
        expected.push_back(Base64EncodeBuffer(data.data(), n));
        cases.push_back("crc " + word(hex(data)));
        // Four digits and the NUL. "%04X" keeps leading zeros, and its digits are upper case,
        // unlike those of hex().
        char crc[5];
        std::snprintf(crc, sizeof crc, "%04X", Crc16Text(data));
        expected.push_back(crc);
        // Phrase lengths run from 0 to 12: n = 64 gives 12, and n = 65 gives an empty phrase with
        // 65 bytes of data.
        const std::string phrase = bytes(n % 13);
        cases.push_back("tea " + word(hex(phrase)) + " " + word(hex(data)));
        std::string plain(n, '\0');
        TEADecryptBuffer(reinterpret_cast<const std::uint8_t*>(data.data()),
                         reinterpret_cast<std::uint8_t*>(plain.data()), n,
                         CipherKeyFromPassPhrase(phrase));
        expected.push_back(hex(plain));
    }
    // Decoding: valid encodings and texts with characters outside the alphabet.
    for (std::size_t n : {4, 8, 12, 16}) {
        // The length is always one short of a multiple of 3 (2, 5, 11 and 14 bytes), so each text
        // ends in a single "=".
        std::string text = Base64EncodeBuffer(bytes(n).data(), n - 1 - n % 3);
        cases.push_back("b64d " + hex(text));
        expected.push_back(hex(Base64DecodeText(text)));
        text[1] = '*';
        // The second character of the last group, so the padding stays. In the four-character text
        // this is index 1 again, and "~" replaces the "*".
        text[text.size() - 3] = '~';
        cases.push_back("b64d " + hex(text));
        expected.push_back(hex(Base64DecodeText(text)));
    }

    const auto in = dir.path() / "cases.txt", out = dir.path() / "answers.txt";
    {
        // The inner scope closes the file, and so flushes it, before the script reads it.
        std::ofstream f(in);
        for (const auto& c : cases)
            f << c << "\n";
    }
    ASSERT_TRUE(
        test::runOracle("crash_codecs.py", {in.string(), out.string()}, dir.path() / "log"));
    const auto answers = test::readLines(out);
    // Has to stop the test on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(answers.size(), expected.size());
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], expected[i]) << cases[i];
}

} // namespace
} // namespace quorvel::crash
