/*
 * Computes digests, checksums, a keyed block cipher and Base64 in memory. The parts build on each
 * other: a pass phrase goes through the MD5 code, its digest becomes the four words of a cipher
 * key, the block routines use that key on 8 bytes at a time, and the buffer routines chain those
 * blocks over longer data. The state shared between threads is the program-wide key, which is
 * copied in and out under a mutex, so the cipher work itself runs without a lock.
 */
#include "crash/crash_codecs.h"

#include <cstring>
#include <mutex>

namespace quorvel::crash {

namespace {

// --- MD5 -------------------------------------------------------------------------------------

constexpr std::uint32_t kMd5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kMd5Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Needs s from 1 to 31, since a shift by 32 is undefined for a 32-bit value. The shift table holds
// 4 to 23.
std::uint32_t rotateLeft(std::uint32_t v, int s) {
    return (v << s) | (v >> (32 - s));
}

// Reads exactly 64 bytes and mixes them into the state, so the caller must pass whole blocks;
// MD5Digest pads the end of its input for this.
void md5Block(std::uint32_t state[4], const std::uint8_t* block) {
    std::uint32_t m[16];
    // Built byte by byte, so neither the host's byte order nor the alignment of the block matters:
    // 01 02 03 04 gives 0x04030201.
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
               std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        // Each round of 16 steps visits all 16 words in its own order. The second starts with 1,
        // 6, 11, 0, since for i = 16 the index is 81 % 16 = 1; the third starts with 5, 8 and the
        // last with 0, 7.
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The order matters: d is saved before c overwrites it, c takes the old b, and the new b
        // still needs the old a, which is therefore replaced last.
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + rotateLeft(a + f + kMd5Sines[i] + m[g], kMd5Shifts[i]);
        a = next;
    }
    // Added to the old state rather than stored over it, so the result depends on all the blocks
    // before this one.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// --- block cipher --------------------------------------------------------------------------

constexpr std::uint32_t kDelta = 0x9E3779B9u;

std::uint32_t readBigEndian(const std::uint8_t* p) {
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 as a plain int
    // would reach the sign bit.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void writeBigEndian(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// The round function: the three terms are added, not XORed.
std::uint32_t roundF(std::uint32_t v, std::uint32_t s, std::uint32_t ka, std::uint32_t kb) {
    // The sums wrap modulo 2^32, and deciphering relies on it: subtracting the same round value
    // restores the word exactly.
    return (v << 4) + (v ^ ka) + ((v >> 5) ^ s) + kb;
}

// Guards programKey. It is held just for the copy of the key, not while data is enciphered.
std::mutex keyMutex;
CipherKey programKey = CipherKeyFromPassPhrase("");

// --- Base64 --------------------------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::uint8_t base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return std::uint8_t(c - 'A');
    if (c >= 'a' && c <= 'z') return std::uint8_t(c - 'a' + 26);
    if (c >= '0' && c <= '9') return std::uint8_t(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 255;
}

} // namespace

Md5 MD5Digest(const void* bytes, std::size_t length) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::size_t full = length / 64;
    for (std::size_t i = 0; i < full; ++i)
        md5Block(state, data + 64 * i);

    // The tail, the 0x80 marker, zeros and the bit length (little-endian) in one or two blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = length % 64;
    // An empty input may come with a null pointer, which memcpy must not get even for zero bytes.
    if (rest) std::memcpy(tail, data + 64 * full, rest);
    tail[rest] = 0x80;
    // The marker takes 1 byte and the bit length 8, so a rest of 55 bytes just fits in one block
    // (55 + 1 + 8 = 64), while 56 needs a second one.
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 8 + i] = std::uint8_t(bits >> (8 * i));
    md5Block(state, tail);
    if (tailLength == 128) md5Block(state, tail + 64);

    Md5 digest;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = std::uint8_t(state[i] >> (8 * j));
    return digest;
}

// Each byte enters at the top of the register and is shifted out bit by bit. "A" gives 0x58E5, an
// empty text 0. The loop variable is unsigned so that bytes from 0x80 on are not sign-extended.
std::uint16_t Crc16Text(std::string_view text) {
    std::uint16_t crc = 0;
    for (unsigned char c : text) {
        crc ^= std::uint16_t(c << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// The digest stores its state words little-endian and they are read big-endian here, so each key
// word is the state word with its bytes reversed: state 0x11223344 gives 0x44332211. Keep both
// orders, or existing data can no longer be deciphered.
CipherKey CipherKeyFromPassPhrase(std::string_view passPhrase) {
    const Md5 digest = MD5Digest(passPhrase.data(), passPhrase.size());
    CipherKey key;
    for (int i = 0; i < 4; ++i)
        key[i] = readBigEndian(digest.data() + 4 * i);
    return key;
}

// The digest is made before the lock is taken, so other threads wait only for the copy.
void SetCipherKeyFromPassPhrase(std::string_view passPhrase) {
    const CipherKey key = CipherKeyFromPassPhrase(passPhrase);
    std::lock_guard lock(keyMutex);
    programKey = key;
}

CipherKey CurrentCipherKey() {
    std::lock_guard lock(keyMutex);
    return programKey;
}

// Works in place on exactly 8 bytes. Each half is changed with the other half's newest value, so
// the two updates cannot be swapped.
void EncipherBlock(std::uint8_t* block, const CipherKey& key) {
    std::uint32_t v0 = readBigEndian(block), v1 = readBigEndian(block + 4);
    std::uint32_t s = 0;
    for (int i = 0; i < 32; ++i) {
        s += kDelta;
        v0 += roundF(v1, s, key[0], key[1]);
        v1 += roundF(v0, s, key[2], key[3]);
    }
    writeBigEndian(block, v0);
    writeBigEndian(block + 4, v1);
}

// Undoes EncipherBlock by running its steps backwards: v1 before v0, and s reduced at the end of
// the round instead of raised at its start.
void DecipherBlock(std::uint8_t* block, const CipherKey& key) {
    std::uint32_t v0 = readBigEndian(block), v1 = readBigEndian(block + 4);
    // The value s has after the last enciphering round, 0xC6EF3720 once wrapped to 32 bits.
    std::uint32_t s = kDelta * 32u;
    for (int i = 0; i < 32; ++i) {
        v1 -= roundF(v0, s, key[2], key[3]);
        v0 -= roundF(v1, s, key[0], key[1]);
        s -= kDelta;
    }
    writeBigEndian(block, v0);
    writeBigEndian(block + 4, v1);
}

void EncipherBlock(std::uint8_t* block) {
    EncipherBlock(block, CurrentCipherKey());
}
void DecipherBlock(std::uint8_t* block) {
    DecipherBlock(block, CurrentCipherKey());
}

// Takes the key once, so a key change by another thread cannot split the buffer between two keys.
void TEADecryptBuffer(const std::uint8_t* source, std::uint8_t* destination, std::size_t length) {
    TEADecryptBuffer(source, destination, length, CurrentCipherKey());
}

void TEADecryptBuffer(const std::uint8_t* source, std::uint8_t* destination, std::size_t length,
                      const CipherKey& key) {
    std::uint8_t chain[8];
    std::memset(chain, 0xFF, sizeof chain);
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint8_t block[8];
        std::memcpy(block, source + at, 8);
        std::uint8_t cipher[8];
        std::memcpy(cipher, block, 8); // source and destination may be the same
        DecipherBlock(block, key);
        for (int i = 0; i < 8; ++i)
            destination[at + i] = block[i] ^ chain[i];
        std::memcpy(chain, cipher, 8);
    }
    // 1 to 7 bytes are left. They are XORed with the enciphered chain value, so the length stays
    // the same; 13 bytes are one block and 5 such bytes. Decryption enciphers here too, because
    // both directions need the same mask.
    if (at < length) {
        EncipherBlock(chain, key);
        for (std::size_t i = 0; at + i < length; ++i)
            destination[at + i] = source[at + i] ^ chain[i];
    }
}

void TEAEncryptBuffer(const std::uint8_t* source, std::uint8_t* destination, std::size_t length,
                      const CipherKey& key) {
    std::uint8_t chain[8];
    std::memset(chain, 0xFF, sizeof chain);
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint8_t block[8];
        for (int i = 0; i < 8; ++i)
            block[i] = source[at + i] ^ chain[i];
        // The block is a copy, so source and destination may be the same here as well. The
        // enciphered result becomes the next chain value, as the decryption expects.
        EncipherBlock(block, key);
        std::memcpy(destination + at, block, 8);
        std::memcpy(chain, block, 8);
    }
    if (at < length) {
        EncipherBlock(chain, key);
        for (std::size_t i = 0; at + i < length; ++i)
            destination[at + i] = source[at + i] ^ chain[i];
    }
}

std::string Base64EncodeBuffer(const void* bytes, std::size_t length) {
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    std::string out;
    out.reserve(4 * ((length + 2) / 3));
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t n = length - i < 3 ? length - i : 3;
        // Missing bytes count as zero and their characters become "=": "A" is 0x410000, which
        // gives the indexes 16 and 16, hence "QQ==".
        const std::uint32_t group = std::uint32_t(data[i]) << 16 |
                                    (n > 1 ? std::uint32_t(data[i + 1]) << 8 : 0) |
                                    (n > 2 ? data[i + 2] : 0);
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += n > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[group & 63] : '=';
    }
    return out;
}

std::string Base64EncodeText(std::string_view text) {
    return Base64EncodeBuffer(text.data(), text.size());
}

std::string Base64DecodeText(std::string_view text) {
    const std::size_t length = text.size();
    if (length == 0 || length % 4 != 0) return {};
    // Three bytes for each group of four characters, less one for each "=" at the end: "QQ=="
    // gives 3 - 2 = 1.
    std::size_t size = length / 4 * 3;
    if (text[length - 2] == '=')
        size -= 2;
    else if (text[length - 1] == '=')
        size -= 1;
    std::string out(size, '.');
    const std::size_t groups = length / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const char* c = text.data() + 4 * g;
        // Only the last group is searched for "="; in an earlier group it counts as a character
        // outside the alphabet.
        int usable = 4;
        if (g + 1 == groups)
            for (int i = 0; i < 4; ++i)
                if (c[i] == '=') {
                    usable = i;
                    break;
                }
        // A character outside the alphabet counts as 255 before the shifts are masked to a byte.
        const unsigned v0 = base64Value(c[0]), v1 = base64Value(c[1]), v2 = base64Value(c[2]),
                       v3 = base64Value(c[3]);
        const unsigned decoded[3] = {(v0 << 2 | v1 >> 4) & 0xFF, (v1 << 4 | v2 >> 2) & 0xFF,
                                     (v2 << 6 | v3) & 0xFF};
        // A group with n usable characters yields n - 1 bytes, since each byte needs bits from two
        // neighbouring characters. "QQ==" has two, so one byte is written: 16 << 2 | 16 >> 4 = 65,
        // "A".
        for (int j = 0; j < usable - 1; ++j)
            if (3 * g + j < size) out[3 * g + j] = char(decoded[j]);
    }
    return out;
}

} // namespace quorvel::crash
