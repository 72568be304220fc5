#pragma once

// Small codecs of the crash library: the MD5 digest, the 16-bit identifier CRC, the block cipher
// that protects names in module data blocks and protected log entries, and Base64.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::crash {

using Md5 = std::array<std::uint8_t, 16>;

// The MD5 message digest.
Md5 MD5Digest(const void* bytes, std::size_t length);

// CRC with polynomial 0x1021, initial value 0, most significant bit first, no final XOR, over the
// text's bytes. Callers format it as 4 hexadecimal digits.
std::uint16_t Crc16Text(std::string_view text);

// The cipher key: four 32-bit words.
using CipherKey = std::array<std::uint32_t, 4>;

// The key derived from a pass phrase: its MD5 digest read as four big-endian words.
CipherKey CipherKeyFromPassPhrase(std::string_view passPhrase);

// Sets the program-wide key that the block routines below use.
void SetCipherKeyFromPassPhrase(std::string_view passPhrase);
CipherKey CurrentCipherKey();

// One 8-byte block (two big-endian words) with the given key, or with the program-wide key.
void EncipherBlock(std::uint8_t* block, const CipherKey& key);
void DecipherBlock(std::uint8_t* block, const CipherKey& key);
void EncipherBlock(std::uint8_t* block);
void DecipherBlock(std::uint8_t* block);

// Chained decryption of a buffer of any length with the program-wide key: each full block is
// deciphered and XORed with the previous cipher block (0xFF bytes before the first); a final
// partial block is XORed with the enciphered chain value. Source and destination may be the same.
void TEADecryptBuffer(const std::uint8_t* source, std::uint8_t* destination, std::size_t length);
void TEADecryptBuffer(const std::uint8_t* source, std::uint8_t* destination, std::size_t length,
                      const CipherKey& key);
// Its counterpart, for the tool that writes module data blocks.
void TEAEncryptBuffer(const std::uint8_t* source, std::uint8_t* destination, std::size_t length,
                      const CipherKey& key);

// Standard Base64 (no line breaks, "=" padding).
std::string Base64EncodeBuffer(const void* bytes, std::size_t length);
std::string Base64EncodeText(std::string_view text);
// An input whose length is 0 or not a multiple of 4 gives an empty result. Characters outside the
// alphabet are not rejected; the last group stops at its first "=".
std::string Base64DecodeText(std::string_view text);

} // namespace quorvel::crash
